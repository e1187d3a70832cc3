/*
 * Decodes percent-escapes in one pass shared by a lenient and a strict entry point, which differ
 * only in whether a stray "%" is kept or fails the whole text.
 */
#include "common/percent.h"

namespace kormal {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes `text` into `bytes`; false at the first "%" that starts no escape when `strict`.
bool decode(std::string_view text, bool strict, std::string& bytes) {
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      // Both digits must lie within the text: a "%4" at the end has no second digit and is copied
      // as it is.
      const int high = i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
      const int low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
      if (high >= 0 && low >= 0) {
        // Two hex digits give one byte of any value, zero included: "%2F" is 2 * 16 + 15 = 47.
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
      if (strict) return false;
    }
    bytes += text[i];
  }
  return true;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string bytes;
  decode(text, false, bytes);
  return bytes;
}

std::optional<std::string> percent_decode_strict(std::string_view text) {
  std::string bytes;
  if (!decode(text, true, bytes)) return std::nullopt;
  return bytes;
}

}  // namespace kormal
