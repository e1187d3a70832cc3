#pragma once

#include <string>
#include <string_view>

namespace kormal::api {

// Text from the host for a page that renders it as HTML: &, < and > become entities, so that
// remote output shows as the text it is.
inline std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace kormal::api
