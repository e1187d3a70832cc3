// The helpers that the shell and the engine share (src/common), and the engine's error value.

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

#include "api/remote_error.h"
#include "common/percent.h"
#include "common/system_error.h"
#include "common/unicode.h"
#include "common/utf8.h"

namespace kormal {
namespace {

TEST(Unicode, TrimRemovesWhiteSpaceAtBothEndsOnly) {
  const struct {
    std::string text;
    std::string trimmed;
  } cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"  a b  ", "a b"},
      // the no-break space, the ideographic space, the next line, the line separator
      {"\xC2\xA0x\xE3\x80\x80", "x"},
      {"\xC2\x85x\xE2\x80\xA8", "x"},
      // not white space: the zero-width space and the byte order mark
      {"\xE2\x80\x8Bx\xEF\xBB\xBF", "\xE2\x80\x8Bx\xEF\xBB\xBF"},
      // a national letter at either end stays whole
      {" \xC3\x98 ", "\xC3\x98"},
      // trimming stops at bytes that are not UTF-8
      {" \xC3", "\xC3"},
      {"\x80 ", "\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_space(c.text), c.trimmed) << c.text;
}

TEST(Utf8, FirstAndLastCodePoint) {
  EXPECT_EQ(first_code_point(""), std::nullopt);
  EXPECT_EQ(last_code_point(""), std::nullopt);
  const auto first = first_code_point("\xC3\x98x");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->value, U'\u00D8');
  EXPECT_EQ(first->length, 2u);
  const auto last = last_code_point("x\xF0\x9F\x98\x80");
  ASSERT_TRUE(last);
  EXPECT_EQ(last->value, U'\U0001F600');
  EXPECT_EQ(last->length, 4u);
  for (const char* broken : {"\xC3", "\x98", "\xE2\x82", "\xF0\x9F\x98\x80\x80"})
    EXPECT_EQ(last_code_point(broken), std::nullopt) << broken;
  EXPECT_EQ(first_code_point("\xC0\x80"), std::nullopt);
}

TEST(Percent, DecodeLenientAndStrict) {
  const struct {
    std::string text;
    std::string lenient;
    std::optional<std::string> strict;
  } cases[] = {
      {"", "", ""},
      {"a%20b", "a b", "a b"},
      {"%c3%98%C3%98", "\xC3\x98\xC3\x98", "\xC3\x98\xC3\x98"},
      {"%00", std::string(1, '\0'), std::string(1, '\0')},
      {"100%", "100%", std::nullopt},
      {"%4", "%4", std::nullopt},
      {"%zz%41", "%zzA", std::nullopt},
      {"%%41", "%A", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percent_decode(c.text), c.lenient) << c.text;
    EXPECT_EQ(percent_decode_strict(c.text), c.strict) << c.text;
  }
}

TEST(SystemError, TheSystemsMessageAndTheNumber) {
  EXPECT_EQ(os_error_text(ECONNREFUSED), "Connection refused (os error 111)");
  EXPECT_EQ(os_error_text(-2, "Name or service not known"),
            "Name or service not known (os error -2)");
}

TEST(RemoteError, DisplayTextsAndTheTimeOut) {
  using api::RemoteError;
  EXPECT_EQ(RemoteError::session(-18, "Authentication failed (username/password)").display(),
            "[Session(-18)] Authentication failed (username/password)");
  EXPECT_EQ(RemoteError::system(111, "Connection refused").display(),
            "Connection refused (os error 111)");
  EXPECT_EQ(RemoteError::engine("Not logged in to the host: log in first").display(),
            "Not logged in to the host: log in first");
  EXPECT_EQ(RemoteError::timed_out().display(), "[Session(-9)] Timed out waiting for the host");
  // The time-out is told by its code, whatever the text says.
  EXPECT_TRUE(RemoteError::timed_out().is_timeout());
  EXPECT_TRUE(RemoteError::session(-9, "Timeout waiting for response").is_timeout());
  EXPECT_FALSE(RemoteError::session(-7, "Timed out waiting for the host").is_timeout());
  EXPECT_FALSE(RemoteError::system(-9, "").is_timeout());
  EXPECT_FALSE(RemoteError::engine("Timed out waiting for the host").is_timeout());
}

}  // namespace
}  // namespace kormal
