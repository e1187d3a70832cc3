#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kormal {

// UTF-8 rules shared by everything that turns bytes into text.

// Length of the character that lead byte `lead` starts: 1 to 4, or 0 when it starts none.
int utf8_sequence_length(unsigned char lead);

// Decodes one stream of remote output that arrives in reads of any size. A character cut by a
// read border is held back and joined with its rest from the next read; a byte sequence that is
// not UTF-8 becomes U+FFFD (one per maximal ill-formed part), so no output is ever dropped.
class Utf8StreamDecoder {
 public:
  // The text of every character that `bytes` completes; may be empty.
  std::string feed(std::string_view bytes);
  // The end of the stream: a character left unfinished becomes U+FFFD.
  std::string finish();

 private:
  std::string pending_;  // the started character, at most 3 bytes
};

// Decodes a whole byte string at once; a sequence that is not UTF-8 becomes U+FFFD.
std::string decode_utf8(std::string_view bytes);

// One character of UTF-8 text: its code point and its length in bytes.
struct CodePoint {
  char32_t value = 0;
  std::size_t length = 0;
};

// The first (last) character of `text`; nothing when `text` is empty or does not begin (end) with
// a well-formed character.
std::optional<CodePoint> first_code_point(std::string_view text);
std::optional<CodePoint> last_code_point(std::string_view text);

// The characters of `text` as code points, or nothing when `text` is not well-formed UTF-8.
std::optional<std::u32string> code_points(std::string_view text);

// Offset of the first byte that starts no well-formed character, or nothing when all of `bytes`
// is UTF-8. For text that must be UTF-8 as it stands, such as the release notes.
std::optional<std::size_t> first_invalid_utf8(std::string_view bytes);

}  // namespace kormal
