/*
 * Tests UTF-8 handling: a stream decoder that joins characters cut by read borders and turns
 * ill-formed bytes into U+FFFD, a finder of the first ill-formed byte, a strict conversion to code
 * points, and the Unicode letter test that name checks rely on.
 */
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/unicode.h"
#include "support/stream_reads.h"

namespace kormal {
namespace {

// U+FFFD in UTF-8, the replacement the decoder writes.
const std::string kFffd = "\xEF\xBF\xBD";

// Feeds `reads` one after another and returns everything decoded, plus the end of the stream.
std::string decode_reads(const std::vector<std::string>& reads) {
  return testing::feed_reads<Utf8StreamDecoder>(reads);
}

// Any cut, including one across several reads or around empty reads, yields the character whole.
TEST(Utf8StreamDecoder, JoinsCharactersCutByReadBorders) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::string expected;
  } cases[] = {
      {"ascii", {"ab", "cd"}, "abcd"},
      {"two-byte char cut", {"a\xC3", "\xA9z"}, "a\xC3\xA9z"},
      {"three-byte char cut after one", {"\xE2", "\x82\xAC"}, "\xE2\x82\xAC"},
      {"three-byte char cut after two", {"\xE2\x82", "\xAC!"}, "\xE2\x82\xAC!"},
      {"four-byte char over three reads", {"\xF0\x9F", "\x98", "\x80"}, "\xF0\x9F\x98\x80"},
      {"one byte per read", {"\xC3", "\xA9", "\xC3", "\xA9"}, "\xC3\xA9\xC3\xA9"},
      {"empty reads between", {"\xC3", "", "\xA9"}, "\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_reads(c.reads), c.expected) << c.name;
}

// Each byte of an overlong, surrogate or too-high sequence gets its own U+FFFD (two, three and
// four here), while a cut prefix gets one for all its bytes. In the last case 0x28 cannot continue
// 0xE2, so the lead alone becomes one U+FFFD, "(" passes and the stray 0xA1 becomes another.
TEST(Utf8StreamDecoder, InvalidBytesBecomeReplacementCharacters) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::string expected;
  } cases[] = {
      {"lone continuation", {"a\x80z"}, "a" + kFffd + "z"},
      {"Latin-1 byte", {"caf\xE9!"}, "caf" + kFffd + "!"},
      {"overlong", {"\xC0\xAF"}, kFffd + kFffd},
      {"surrogate", {"\xED\xA0\x80"}, kFffd + kFffd + kFffd},
      {"above U+10FFFF", {"\xF4\x90\x80\x80"}, kFffd + kFffd + kFffd + kFffd},
      {"truncated then ascii", {"\xE2\x82", "x"}, kFffd + "x"},
      {"truncated at the end of the stream", {"ok\xE2\x82"}, "ok" + kFffd},
      {"broken char cut by a border", {"\xE2", "\x28\xA1"}, kFffd + "(" + kFffd},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_reads(c.reads), c.expected) << c.name;
}

// Only the unfinished trailing byte is held back; the next read completes it at once.
TEST(Utf8StreamDecoder, GivesTextAsSoonAsEachReadCompletesIt) {
  Utf8StreamDecoder decoder;
  EXPECT_EQ(decoder.feed("ab\xC3"), "ab");
  EXPECT_EQ(decoder.feed("\xA9"), "\xC3\xA9");
  EXPECT_EQ(decoder.finish(), "");
}

// The offset is that of the lead of the broken sequence, or of a stray byte; a byte order mark and
// an encoded U+FFFD count as valid.
TEST(FirstInvalidUtf8, FindsTheFirstByteOfAnIllFormedCharacter) {
  struct Case {
    std::string bytes;
    std::optional<std::size_t> at;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"plain \xC3\xA4 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD", std::nullopt},
      {"\xEF\xBB\xBF"
       "bom",
       std::nullopt},
      {"ab\x80", 2},             // a continuation byte alone
      {"a\xC0\x80", 1},          // overlong
      {"\xED\xA0\x80", 0},       // a surrogate
      {"x\xF4\x90\x80\x80", 1},  // above U+10FFFF
      {"ok\xE2\x82", 2},         // cut at the end
      {"\xC3(", 0},              // a lead without its continuation
  };
  for (const auto& c : cases) EXPECT_EQ(first_invalid_utf8(c.bytes), c.at) << c.bytes;
}

// Unlike the decoder, any ill-formed input gives no result at all rather than replacements.
TEST(Utf8, CodePoints) {
  EXPECT_EQ(code_points(""), std::u32string());
  EXPECT_EQ(code_points("a\xC3\x98\xE2\x82\xAC\xF0\x9F\x98\x80"), U"a\u00D8\u20AC\U0001F600");
  for (const char* broken : {"\xC3", "a\x80", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80"})
    EXPECT_EQ(code_points(broken), std::nullopt) << broken;
}

// The letters cover upper, lower, title and modifier case and ideographs, the last beyond the
// Basic Multilingual Plane; 0x110000 lies past the end of Unicode.
TEST(Unicode, Letters) {
  // One of each letter category, A-Z in either case, and the national letters of the Nordic
  // code pages.
  for (const char32_t letter :
       {U'A', U'z', U'\u00C6', U'\u00D8', U'\u00C5', U'\u00E6', U'\u00F8', U'\u00E5', U'\u00DF',
        U'\u01C5', U'\u02B0', U'\u4E2D', U'\U00020000'})
    EXPECT_TRUE(is_unicode_letter(letter)) << static_cast<unsigned>(letter);
  // Digits, marks, symbols and punctuation, also those between Latin-1's letters, and what lies
  // beyond Unicode.
  for (const char32_t other :
       {U'0', U'$', U'_', U' ', U'@', U'[', U'`', U'{', U'\u00A0', U'\u00B7', U'\u00D7', U'\u00F7',
        U'\u0301', U'\u0661', U'\u200D', U'\uFF04', U'\U0010FFFF', static_cast<char32_t>(0x110000)})
    EXPECT_FALSE(is_unicode_letter(other)) << static_cast<unsigned>(other);
}

}  // namespace
}  // namespace kormal
