#include "api/home_notice.h"

namespace kormal::api {
namespace {

bool holds_notice(std::string_view line) {
  return line.find(kHomeNotice) != std::string_view::npos;
}

}  // namespace

std::string remove_home_notice(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    const auto next = end == std::string_view::npos ? text.size() : end + 1;
    const auto line = text.substr(start, next - start);
    if (!holds_notice(line)) out += line;
    start = next;
  }
  return out;
}

std::string HomeNoticeFilter::feed(std::string_view text) {
  held_ += text;
  const auto last_feed = held_.rfind('\n');
  std::string out;
  std::string_view rest = held_;
  if (last_feed != std::string::npos) {
    out = remove_home_notice(rest.substr(0, last_feed + 1));
    rest.remove_prefix(last_feed + 1);
  }
  held_ = std::string(rest);
  return out;
}

std::string HomeNoticeFilter::finish() {
  std::string out = remove_home_notice(held_);
  held_.clear();
  return out;
}

}  // namespace kormal::api
