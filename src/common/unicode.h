#pragma once

#include <string_view>

namespace kormal {

// Whether `c` is a letter as Unicode defines it (general category Lu, Ll, Lt, Lm or Lo): A-Z and
// a-z, and beyond ASCII the national letters such as Æ, Ø and Å. Marks, digits, symbols and
// punctuation are not letters.
bool is_unicode_letter(char32_t c);

// Whether `c` has Unicode's White_Space property: the ASCII blanks, tab, line feed, vertical tab,
// form feed and carriage return, and beyond ASCII the next line, the no-break spaces, the wide
// spaces, the line and paragraph separators.
bool is_unicode_white_space(char32_t c);

// `text` without Unicode white space at either end; white space inside stays. Trimming stops at a
// byte sequence that is not UTF-8.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace kormal
