#pragma once

namespace kormal {

// Whether `c` is a letter as Unicode defines it (general category Lu, Ll, Lt, Lm or Lo): A-Z and
// a-z, and beyond ASCII the national letters such as Æ, Ø and Å. Marks, digits, symbols and
// punctuation are not letters.
bool is_unicode_letter(char32_t c);

}  // namespace kormal
