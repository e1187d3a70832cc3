/*
 * Tests the parsers that turn text printed by the host query tool into values. single_value
 * returns the trimmed fourth line, list_entries returns every trimmed row after the first three
 * lines, and read_count parses that fourth line as a signed 32-bit number and sorts the answer
 * into a kind. Each test walks a table of named cases, so a failure names the case. An error
 * report's message also sits on the fourth line, so single_value returns it like a value, while
 * read_count flags it and keeps it untrimmed.
 */
#include "api/query_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kormal::api {
namespace {

// Output as QZDFMDB2 prints it.
const std::string kPortOutput = "\nSVPORT\n------\n  5250\r\n\n  1 RECORD(S) SELECTED.\n";
// The message line is the fourth line, the same position a value row takes in kPortOutput, and its
// trailing carriage return shows which readers trim.
const std::string kErrorReport =
    " **** CLI ERROR *****\n         SQLSTATE: 42704\nNATIVE ERROR CODE: -204\n"
    "  SVR00 in NOLIB type *FILE not found.\r\n";

// Fewer than four lines, or a blank fourth line, both give "", so an empty result cannot tell a
// missing value from an empty one; trimming touches only the two ends, so inner blanks and tabs
// stay.
TEST(QueryOutput, SingleValue) {
  struct Case {
    const char* name;
    std::string output;
    std::string expected;
  } cases[] = {
      {"port with blanks and carriage return", kPortOutput, "5250"},
      {"no output", "", ""},
      {"fewer than four lines", "\nSVPORT\n------", ""},
      {"empty first row", "\nSVPATH\n------\n   \n\n  1 RECORD(S) SELECTED.\n", ""},
      {"blanks inside stay", "\nSVPATH\n------\n /a b/c \t\n", "/a b/c"},
      {"unicode white space trimmed", "\nX\n-\n\xC2\xA0v\xE3\x80\x80\n", "v"},
      {"error report gives its message", kErrorReport, "SVR00 in NOLIB type *FILE not found."},
  };
  for (const auto& c : cases) EXPECT_EQ(single_value(c.output), c.expected) << c.name;
}

// Blank lines are dropped, as the closing case shows, and so is any line containing upper-case
// SELECTED anywhere, so "selected" and "Selected" survive as rows.
TEST(QueryOutput, ListEntries) {
  struct Case {
    const char* name;
    std::string output;
    std::vector<std::string> expected;
  } cases[] = {
      {"no output", "", {}},
      {"only headings and closing line",
       "\nTABLE_SCHEMA\n------------\n\n  0 RECORD(S) SELECTED.\n",
       {}},
      {"rows padded, in host order, duplicates kept",
       "\nSVNAME\n------\nZED       \r\nALPHA     \nALPHA\n\n  3 RECORD(S) SELECTED.\n",
       {"ZED", "ALPHA", "ALPHA"}},
      {"first three lines dropped even when empty", "\n\n\nROW\n", {"ROW"}},
      {"blanks inside a row stay", "\nH\n-\n  A B  \n", {"A B"}},
      {"SELECTED anywhere drops the line, case-sensitive",
       "\nH\n-\nSELECTEDX\nXSELECTED\nselected\nSelected\n",
       {"selected", "Selected"}},
  };
  for (const auto& c : cases) EXPECT_EQ(list_entries(c.output), c.expected) << c.name;
}

// 200 rows of about thirteen bytes each push the output past 2048 bytes; the assertion guards that
// premise so the test cannot pass on a short output.
TEST(QueryOutput, ARowThatSpansManyKilobytesStaysOneRow) {
  std::string output = "\nH\n-\n";
  std::vector<std::string> expected;
  for (int i = 0; i < 200; ++i) {
    expected.push_back("LIB" + std::to_string(i));
    output += expected.back() + "       \n";
  }
  output += "\n  200 RECORD(S) SELECTED.\n";
  ASSERT_GT(output.size(), 2048u);
  EXPECT_EQ(list_entries(output), expected);
}

// The count stays 0 and the message stays empty unless the kind is number or error_report. A
// leading sign is read, -2147483648 fits in 32 bits, but 2147483648 is one too many and is
// unreadable.
TEST(QueryOutput, Count) {
  struct Case {
    const char* name;
    std::string output;
    CountAnswer::Kind kind;
    std::int32_t count;
    std::string message;
  } cases[] = {
      {"no output", "", CountAnswer::no_output, 0, ""},
      {"one", "\n00001\n-----\n    1\n\n  1 RECORD(S) SELECTED.\n", CountAnswer::number, 1, ""},
      {"zero", "\n00001\n-----\n    0\n\n  1 RECORD(S) SELECTED.\n", CountAnswer::number, 0, ""},
      {"two", "\n00001\n-----\n    2\n\n  1 RECORD(S) SELECTED.\n", CountAnswer::number, 2, ""},
      {"signs", "\nC\n-\n  -3\n\n\n", CountAnswer::number, -3, ""},
      {"plus sign", "\nC\n-\n+7\n\n\n", CountAnswer::number, 7, ""},
      {"lowest 32-bit", "\nC\n-\n-2147483648\n\n\n", CountAnswer::number, -2147483648, ""},
      {"above 32 bits", "\nC\n-\n2147483648\n\n\n", CountAnswer::unreadable, 0, ""},
      {"text", "\nC\n-\nabc\n\n\n", CountAnswer::unreadable, 0, ""},
      {"sign alone", "\nC\n-\n-\n\n\n", CountAnswer::unreadable, 0, ""},
      {"fewer than four lines", "garbage\n", CountAnswer::unreadable, 0, ""},
      {"error report, message untrimmed", kErrorReport, CountAnswer::error_report, 0,
       "  SVR00 in NOLIB type *FILE not found.\r"},
  };
  // Each field is compared on its own, so a mismatch shows which part of the answer is wrong.
  for (const auto& c : cases) {
    const auto answer = read_count(c.output);
    EXPECT_EQ(answer.kind, c.kind) << c.name;
    EXPECT_EQ(answer.count, c.count) << c.name;
    EXPECT_EQ(answer.message, c.message) << c.name;
  }
}

}  // namespace
}  // namespace kormal::api
