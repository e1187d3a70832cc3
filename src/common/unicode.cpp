/*
 * Trims Unicode white space by decoding whole code points from each end, so multi-byte spaces such
 * as U+3000 are removed as units.
 */
#include "common/unicode.h"

#include "common/utf8.h"

namespace kormal {

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Each end stops at its first non-space or ill-formed character; text made only of spaces becomes
// empty.
std::string_view trim_unicode_space(std::string_view text) {
  while (!text.empty()) {
    const auto first = first_code_point(text);
    if (!first || !is_unicode_white_space(first->value)) break;
    text.remove_prefix(first->length);
  }
  while (!text.empty()) {
    const auto last = last_code_point(text);
    if (!last || !is_unicode_white_space(last->value)) break;
    text.remove_suffix(last->length);
  }
  return text;
}

}  // namespace kormal
