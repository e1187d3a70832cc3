/*
 * Tests three text helpers: a filter that strips the host's "Could not chdir to home directory"
 * line from output arriving in reads of any size, together with its whole-text form
 * remove_home_notice; the IBM i name check and the escape for double-quoted shell text; and HTML
 * escaping. The streaming filter is driven through testing::feed_reads and directly through feed
 * and finish.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/home_notice.h"
#include "api/html_text.h"
#include "api/ibmi_names.h"
#include "support/stream_reads.h"

namespace kormal::api {
namespace {

// One whole notice line with its line feed; the cases below cut it at different offsets to put
// read borders inside it.
const std::string kNotice =
    "Could not chdir to home directory /home/kormal: No such file or directory\n";

std::string filter_reads(const std::vector<std::string>& reads) {
  return testing::feed_reads<HomeNoticeFilter>(reads);
}

// Only a line that begins with the phrase is dropped: the phrase later in a line, or a line
// holding just a start of it such as "Could not", passes unchanged.
TEST(HomeNotice, RemovedLineByLineWhereverTheReadBordersFall) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::string expected;
  } cases[] = {
      {"notice alone", {kNotice}, ""},
      {"notice then a real error",
       {kNotice + "CPF9801: Object X not found.\n"},
       "CPF9801: Object X not found.\n"},
      {"notice cut by a border", {kNotice.substr(0, 12), kNotice.substr(12)}, ""},
      {"notice cut inside its phrase then error",
       {"Could not ch", "dir to home directory /h: x\nERR\n"},
       "ERR\n"},
      {"notice without line feed at the end", {kNotice.substr(0, kNotice.size() - 1)}, ""},
      {"error line before the notice", {"E1\n" + kNotice}, "E1\n"},
      {"unrelated text passes", {"abc", "def\n"}, "abcdef\n"},
      {"the phrase later in a line is no notice",
       {"  S", "Could not chdir to home directory\nX\n"},
       "  SCould not chdir to home directory\nX\n"},
      {"a beginning of the phrase alone is no notice",
       {"Could not", "\n", "Could"},
       "Could not\nCould"},
  };
  for (const auto& c : cases) EXPECT_EQ(filter_reads(c.reads), c.expected) << c.name;
  // The whole-text form removes every notice line, here both the one before and the one after
  // "rest".
  EXPECT_EQ(remove_home_notice(kNotice + "rest\n" + kNotice), "rest\n");
}

// Trace: "Could" right after a line feed may still begin a notice, so that feed returns only " in
// command.\n"; the next read settles that it is none and both come out together. After the 40
// notice bytes, the 100000 x's are held as part of that line until its line feed ends it, and
// "after" cannot begin a notice, so it passes at once.
TEST(HomeNotice, HoldsBackOnlyWhatMayStillBeTheNotice) {
  HomeNoticeFilter filter;
  EXPECT_EQ(filter.feed("E1\nCPF0006: Errors occurred"), "E1\nCPF0006: Errors occurred");
  EXPECT_EQ(filter.feed(" in command.\nCould"), " in command.\n");
  EXPECT_EQ(filter.feed(" be anything"), "Could be anything");
  EXPECT_EQ(filter.feed("\n" + kNotice.substr(0, 40)), "\n");
  EXPECT_EQ(filter.feed(std::string(100000, 'x')), "");
  EXPECT_EQ(filter.feed("\nafter"), "after");
  EXPECT_EQ(filter.finish(), "");
}

// Length counts characters, not bytes: "ÆRØSKØBING" is 10 letters and passes while "ÆRØSKØBINGS"
// fails, and a first character must be a letter, $, # or @.
TEST(IbmiNames, Validation) {
  // National letters as the host prints them in UTF-8 count as letters, one character each.
  for (const char* good :
       {"RAVELINT", "korm214", "$LIB", "#A", "@x", "A1_2.3", "ABCDEFGHIJ", "ØRSTED", "ÆRØSKØBING",
        "Åbo", "ørsted", "ÄLIB", "Ø1", "A\xC3\x98", "ΣΠ", "ÐÞ"})
    EXPECT_TRUE(validate_ibmi_name(good, "libl")) << good;
  for (const char* bad :
       {"", "ABCDEFGHIJK", "ÆRØSKØBINGS", "1LIB", "1Ø", "_LIB", ".LIB", "LIB X", "LIB'", "A\"B",
        "A;B", "A/B", "A*", "A\nB", "A$(x)",
        // not letters: a combining mark (a decomposed Å), a digit beyond ASCII,
        // symbols and punctuation beside the Latin-1 letters, a no-break space,
        // a zero-width joiner
        "A\u030A", "A\u0661", "A\u00D7", "\u00F7A", "A\u00B7", "A\u20AC", "A\u00A0B", "A\u200DB",
        "\uFF04A",
        // not UTF-8: a cut character, a stray continuation byte, an overlong form, a surrogate
        "\xC3", "A\xC3", "A\x98",
        "\xC0\x80"
        "A",
        "A\xED\xA0\x80"})
    EXPECT_FALSE(validate_ibmi_name(bad, "libl")) << bad;
}

// The message names the second argument and quotes the value.
TEST(IbmiNames, ErrorNamesTheArgument) {
  EXPECT_EQ(validate_ibmi_name("x y", "serverid"),
            std::unexpected(std::string("Invalid serverid: \"x y\" is not an IBM i name (1 to 10 "
                                        "characters: a letter, $, # or @ first, then also 0-9, _ "
                                        "or .)")));
  // A value that is not UTF-8 is shown with U+FFFD in place of its broken bytes.
  EXPECT_EQ(validate_ibmi_name("A\xC3", "libl"),
            std::unexpected(std::string("Invalid libl: \"A\uFFFD\" is not an IBM i name (1 to 10 "
                                        "characters: a letter, $, # or @ first, then also 0-9, _ "
                                        "or .)")));
}

// Only $, backtick, double quote and backslash get a backslash; #, @, the single quote and spaces
// stay as they are.
TEST(IbmiNames, EscapeInDoubleQuotes) {
  EXPECT_EQ(escape_in_double_quotes("R$LIB"), "R\\$LIB");
  EXPECT_EQ(escape_in_double_quotes("a`b\"c\\d"), "a\\`b\\\"c\\\\d");
  EXPECT_EQ(escape_in_double_quotes("#@_. x'"), "#@_. x'");
}

// Only <, > and & are replaced; both quote marks stay.
TEST(HtmlText, EscapesMarkup) {
  EXPECT_EQ(escape_html("a < b && c > d"), "a &lt; b &amp;&amp; c &gt; d");
  EXPECT_EQ(escape_html("<hr> \"q\" '"), "&lt;hr&gt; \"q\" '");
}

}  // namespace
}  // namespace kormal::api
