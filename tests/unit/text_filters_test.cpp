#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/home_notice.h"
#include "api/html_text.h"
#include "api/ibmi_names.h"
#include "support/stream_reads.h"

namespace kormal::api {
namespace {

const std::string kNotice =
    "Could not chdir to home directory /home/kormal: No such file or directory\n";

std::string filter_reads(const std::vector<std::string>& reads) {
  return testing::feed_reads<HomeNoticeFilter>(reads);
}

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
  EXPECT_EQ(remove_home_notice(kNotice + "rest\n" + kNotice), "rest\n");
}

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

TEST(IbmiNames, Validation) {
  for (const char* good : {"RAVELINT", "korm214", "$LIB", "#A", "@x", "A1_2.3", "ABCDEFGHIJ"})
    EXPECT_TRUE(validate_ibmi_name(good, "libl")) << good;
  for (const char* bad : {"", "ABCDEFGHIJK", "1LIB", "_LIB", ".LIB", "LIB X", "LIB'", "A\"B", "A;B",
                          "A/B", "A*", "A\nB", "A$(x)", "ÄLIB"})
    EXPECT_FALSE(validate_ibmi_name(bad, "libl")) << bad;
}

TEST(IbmiNames, ErrorNamesTheArgument) {
  const auto result = validate_ibmi_name("x y", "serverid");
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("serverid"), std::string::npos);
  EXPECT_NE(result.error().find("\"x y\""), std::string::npos);
}

TEST(IbmiNames, EscapeInDoubleQuotes) {
  EXPECT_EQ(escape_in_double_quotes("R$LIB"), "R\\$LIB");
  EXPECT_EQ(escape_in_double_quotes("a`b\"c\\d"), "a\\`b\\\"c\\\\d");
  EXPECT_EQ(escape_in_double_quotes("#@_. x'"), "#@_. x'");
}

TEST(HtmlText, EscapesMarkup) {
  EXPECT_EQ(escape_html("a < b && c > d"), "a &lt; b &amp;&amp; c &gt; d");
  EXPECT_EQ(escape_html("<hr> \"q\" '"), "&lt;hr&gt; \"q\" '");
}

}  // namespace
}  // namespace kormal::api
