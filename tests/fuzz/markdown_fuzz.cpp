// Any text as release notes: the converter must not crash, must keep valid UTF-8 valid, and must
// give only its own tags, balanced, each attribute value inside its quotes, around escaped text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "api/markdown.h"
#include "common/utf8.h"

namespace {

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// Tags of the converter's own, attribute values between double quotes without '"', '<' or '>',
// no '<', '>' or '"' in the text between tags, and every element closed in order.
bool only_own_markup(std::string_view html) {
  static const std::set<std::string_view> kTags = {
      "p",  "h1", "h2", "h3", "h4", "h5", "h6",     "blockquote", "pre", "code",
      "ul", "ol", "li", "hr", "br", "em", "strong", "a",          "img"};
  std::vector<std::string_view> open;
  std::size_t i = 0;
  while (i < html.size()) {
    const char c = html[i];
    if (c == '>' || c == '"') return false;
    if (c != '<') {
      ++i;
      continue;
    }
    ++i;
    const bool closing = i < html.size() && html[i] == '/';
    if (closing) ++i;
    const std::size_t name_begin = i;
    while (i < html.size() && is_name_char(html[i])) ++i;
    const std::string_view name = html.substr(name_begin, i - name_begin);
    if (!kTags.contains(name)) return false;
    if (closing) {
      if (open.empty() || open.back() != name) return false;
      open.pop_back();
    } else if (name != "hr" && name != "br" && name != "img") {
      open.push_back(name);
    }
    while (i < html.size() && html[i] == ' ') {
      ++i;
      while (i < html.size() && is_name_char(html[i])) ++i;
      if (html.substr(i, 2) != "=\"") return false;
      i += 2;
      while (i < html.size() && html[i] != '"') {
        if (html[i] == '<' || html[i] == '>') return false;
        ++i;
      }
      if (i == html.size()) return false;
      ++i;
    }
    if (i == html.size() || html[i] != '>') return false;
    ++i;
  }
  return open.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view markdown(reinterpret_cast<const char*>(data), size);
  const std::string html = kormal::api::markdown_to_html(markdown);
  if (!kormal::first_invalid_utf8(markdown) && kormal::first_invalid_utf8(html)) std::abort();
  if (!only_own_markup(html)) std::abort();
  return 0;
}
