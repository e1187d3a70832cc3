/*
 * Turns a request URL path into the page path and picks the MIME type of the response.
 * page_mime_type first tries mime_from_signature, which checks a fixed table of byte signatures in
 * order and then sniffs for an HTML tag in any case. It falls back to mime_from_extension, which
 * maps the text after the last dot and gives text/html for anything else.
 */
#include "shell/page_paths.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/percent.h"
#include "common/utf8.h"

namespace kormal::shell {

namespace {

char ascii_upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// upper_prefix must already be in upper case: only `text` is folded, so a lower-case prefix would
// never match a letter.
bool starts_with_ignoring_case(std::string_view text, std::string_view upper_prefix) {
  if (text.size() < upper_prefix.size()) return false;
  for (std::size_t i = 0; i < upper_prefix.size(); ++i)
    if (ascii_upper(text[i]) != upper_prefix[i]) return false;
  return true;
}

// HTML as a content sniffer knows it: after leading white space, one of these tags (any case)
// followed by a blank or ">".
bool looks_like_html(std::string_view content) {
  // Content that is empty or all white space is not HTML.
  const auto start = content.find_first_not_of("\t\n\f\r ");
  if (start == std::string_view::npos) return false;
  const std::string_view text = content.substr(start);
  // The prefixes overlap: "<B" is tried before "<BODY" and "<BR", but "<BODY>" fails "<B" on the
  // following "O" and still matches "<BODY" later.
  static constexpr std::array<std::string_view, 17> tags = {"<!DOCTYPE HTML",
                                                            "<HTML",
                                                            "<HEAD",
                                                            "<SCRIPT",
                                                            "<IFRAME",
                                                            "<H1",
                                                            "<DIV",
                                                            "<FONT",
                                                            "<TABLE",
                                                            "<A",
                                                            "<STYLE",
                                                            "<TITLE",
                                                            "<B",
                                                            "<BODY",
                                                            "<BR",
                                                            "<P",
                                                            "<!--"};
  for (const auto tag : tags) {
    // A tag must be followed by a blank or ">", so content that ends right after the tag, or that
    // starts "<!--x", is not HTML.
    if (!starts_with_ignoring_case(text, tag) || text.size() == tag.size()) continue;
    const char after = text[tag.size()];
    if (after == ' ' || after == '>') return true;
  }
  return false;
}

// A signature matches when `lead` begins the content and `magic` begins at `offset`; the default
// empty lead matches anything.
struct Signature {
  std::size_t offset;
  std::string_view magic;  // the bytes at `offset`
  std::string_view mime;
  std::string_view lead = {};  // bytes required at the start as well
};

using namespace std::string_view_literals;

// Binary signatures that a general file-type detector recognises, checked in this order.
constexpr std::array<Signature, 16> signatures = {{
    {0, "wOFF"sv, "application/font-woff"},
    {0, "wOF2"sv, "application/font-woff"},
    {0, "\x00\x01\x00\x00\x00"sv, "application/font-sfnt"},
    {0, "OTTO"sv, "application/font-sfnt"},
    {0, "\x89PNG\r\n\x1A\n"sv, "image/png"},
    {0, "\xFF\xD8\xFF"sv, "image/jpeg"},
    {0, "GIF87a"sv, "image/gif"},
    {0, "GIF89a"sv, "image/gif"},
    {8, "WEBP"sv, "image/webp", "RIFF"sv},
    {0, "\x00\x00\x01\x00"sv, "image/vnd.microsoft.icon"},
    {0, "%PDF-"sv, "application/pdf"},
    {0, "PK\x03\x04"sv, "application/zip"},
    {0, "\x1F\x8B\x08"sv, "application/gzip"},
    {0, "\x00\x61\x73\x6D"sv, "application/wasm"},
    {4, "ftypisom"sv, "video/mp4"},
    {4, "ftypmp4"sv, "video/mp4"},
}};

}  // namespace

std::string request_page_path(std::string_view url_path) {
  // Example: "/docs/?x=1" is cut to "/docs/", loses its slash to become "/docs", and gives "docs";
  // "/" and "" both give "index.html".
  std::string_view path = url_path.substr(0, url_path.find_first_of("?#"));
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string p = decode_utf8(percent_decode(path));
  if (p.empty()) return "index.html";
  // Only one leading slash goes, so "//a" gives "/a".
  if (p.starts_with('/')) p.erase(0, 1);
  return p;
}

std::string_view mime_from_signature(std::string_view content) {
  // The first signature that matches in table order wins. min(offset, size) keeps substr from
  // throwing on content shorter than the offset, and the empty remainder then fails any magic.
  for (const auto& signature : signatures) {
    if (content.starts_with(signature.lead) &&
        content.substr(std::min(signature.offset, content.size())).starts_with(signature.magic))
      return signature.mime;
  }
  if (looks_like_html(content)) return "text/html";
  return {};
}

std::string_view mime_from_extension(std::string_view p) {
  const auto dot = p.rfind('.');
  // A path with no dot gives text/html. The dot is the last one in the whole path, so
  // "v1.2/readme" yields the extension "2/readme" and also gives text/html.
  if (dot == std::string_view::npos) return "text/html";
  struct Extension {
    std::string_view extension;
    std::string_view mime;
  };
  static constexpr std::array<Extension, 16> extensions = {{
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"bin", "application/octet-stream"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  }};
  // The comparison is exact, so "JS" or "Html" fall through to text/html.
  const std::string_view extension = p.substr(dot + 1);
  for (const auto& entry : extensions)
    if (entry.extension == extension) return entry.mime;
  return "text/html";
}

std::string_view page_mime_type(std::string_view content, std::string_view p) {
  // Example: an SVG that opens with "<!-- x" would otherwise be sniffed as text/html. Only a
  // lower-case ".svg" skips the sniff.
  if (!p.ends_with(".svg")) {
    const auto detected = mime_from_signature(content);
    if (!detected.empty()) return detected;
  }
  return mime_from_extension(p);
}

}  // namespace kormal::shell
