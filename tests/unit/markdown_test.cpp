#include "api/markdown.h"

#include <gtest/gtest.h>

#include <string>

#include "common/utf8.h"

namespace kormal::api {
namespace {

struct Case {
  const char* name;
  std::string markdown;
  std::string html;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class Converts : public ::testing::TestWithParam<Case> {};

TEST_P(Converts, ToTheExpectedHtml) {
  EXPECT_EQ(markdown_to_html(GetParam().markdown), GetParam().html) << GetParam().markdown;
}

// Every construct the release notes may use, one at a time.
INSTANTIATE_TEST_SUITE_P(
    Constructs, Converts,
    ::testing::Values(
        Case{"empty", "", ""}, Case{"atx_heading", "# Intro", "<h1 id=\"intro\">Intro</h1>\n"},
        Case{"atx_levels_and_closing_signs", "###### Six ######\n## Two",
             "<h6 id=\"six\">Six</h6>\n<h2 id=\"two\">Two</h2>\n"},
        Case{"setext_headings", "Title\n=====\nSub\n---",
             "<h1 id=\"title\">Title</h1>\n<h2 id=\"sub\">Sub</h2>\n"},
        Case{"paragraphs", "one\ntwo\n\nthree", "<p>one\ntwo</p>\n<p>three</p>\n"},
        Case{"blockquote", "> quoted\n> text",
             "<blockquote>\n<p>quoted\ntext</p>\n</blockquote>\n"},
        Case{"fenced_code_with_language", "```cl\nCRTLIB LIB(KORM214)\n```",
             "<pre><code class=\"language-cl\">CRTLIB LIB(KORM214)\n</code></pre>\n"},
        Case{"fenced_code_without_language", "```\nx\n```", "<pre><code>x\n</code></pre>\n"},
        Case{"indented_code", "    a < b\n\tc", "<pre><code>a &lt; b\nc\n</code></pre>\n"},
        Case{"bullet_lists", "- a\n- b\n\n+ c\n\n* d",
             "<ul>\n<li>a</li>\n<li>b</li>\n</ul>\n<ul>\n<li>c</li>\n</ul>\n<ul>\n<li>d</li>\n</"
             "ul>\n"},
        Case{"loose_list", "- a\n\n- b", "<ul>\n<li><p>a</p>\n</li>\n<li><p>b</p>\n</li>\n</ul>\n"},
        Case{"decimal_list", "1. a\n2. b", "<ol>\n<li>a</li>\n<li>b</li>\n</ol>\n"},
        Case{"decimal_list_start", "3. c", "<ol start=\"3\">\n<li>c</li>\n</ol>\n"},
        Case{"rule", "a\n\n---\n\n***", "<p>a</p>\n<hr>\n<hr>\n"},
        Case{"hard_break", "one  \ntwo", "<p>one<br>\ntwo</p>\n"},
        Case{"emphasis", "*a* _b_ **c** __d__",
             "<p><em>a</em> <em>b</em> <strong>c</strong> <strong>d</strong></p>\n"},
        Case{"code_spans", "`x` ``y ` z``", "<p><code>x</code> <code>y ` z</code></p>\n"},
        Case{"link", "[site](https://example.org/a?b=1&c=2)",
             "<p><a href=\"https://example.org/a?b=1&amp;c=2\">site</a></p>\n"},
        Case{"link_with_title", "[t](/x \"The title\")",
             "<p><a href=\"/x\" title=\"The title\">t</a></p>\n"},
        Case{"image", "![Logo *big*](img/logo.png \"Our logo\")",
             "<p><img src=\"img/logo.png\" alt=\"Logo big\" title=\"Our logo\"></p>\n"},
        Case{"image_end_without_its_beginning", "[a](b![c) d](e)",
             "<p><a href=\"b![c\">a</a> d</p>\n"},
        Case{"image_without_title", "![a](b.png)", "<p><img src=\"b.png\" alt=\"a\"></p>\n"},
        Case{"heading_list_and_link", "# Notes\n\n- [Home](https://example.org)\n",
             "<h1 id=\"notes\">Notes</h1>\n<ul>\n<li><a "
             "href=\"https://example.org\">Home</a></li>\n</ul>\n"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    HeadingIds, Converts,
    ::testing::Values(Case{"repeated_text_gets_suffixes", "# Intro\n# Intro\n## Intro",
                           "<h1 id=\"intro\">Intro</h1>\n<h1 id=\"intro-1\">Intro</h1>\n<h2 "
                           "id=\"intro-2\">Intro</h2>\n"},
                      Case{"a_suffix_already_taken_is_skipped", "# A-1\n# A\n# A",
                           "<h1 id=\"a-1\">A-1</h1>\n<h1 id=\"a\">A</h1>\n<h1 id=\"a-2\">A</h1>\n"},
                      Case{"punctuation_dropped_blanks_joined", "# What's  new in *2.0*?",
                           "<h1 id=\"whats-new-in-20\">What&#8217;s  new in <em>2.0</em>?</h1>\n"},
                      Case{"code_and_non_ascii_kept", "## `CRTLIB` für Größe",
                           "<h2 id=\"crtlib-für-größe\"><code>CRTLIB</code> für Größe</h2>\n"},
                      Case{"no_letters_still_gets_an_id", "# ?!\n# !",
                           "<h1 id=\"section\">?!</h1>\n<h1 id=\"section-1\">!</h1>\n"},
                      Case{"quote_in_heading_stays_in_its_attribute", "# \"x\"",
                           "<h1 id=\"x\">&quot;x&quot;</h1>\n"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    LetterAndRomanLists, Converts,
    ::testing::Values(
        Case{"lower_letters", "a. one\nb. two",
             "<ol type=\"a\">\n<li>one</li>\n<li>two</li>\n</ol>\n"},
        Case{"upper_letters_from_c", "C. three\nD. four",
             "<ol start=\"3\" type=\"A\">\n<li>three</li>\n<li>four</li>\n</ol>\n"},
        Case{"lower_roman", "i. one\nii. two\niii. three\niv. four",
             "<ol type=\"i\">\n<li>one</li>\n<li>two</li>\n<li>three</li>\n<li>four</li>\n</ol>\n"},
        Case{"upper_roman_from_iv", "IV. four\nV. five",
             "<ol start=\"4\" type=\"I\">\n<li>four</li>\n<li>five</li>\n</ol>\n"},
        Case{
            "i_after_h_is_a_letter", "g. x\nh. y\ni. z\nj. w",
            "<ol start=\"7\" type=\"a\">\n<li>x</li>\n<li>y</li>\n<li>z</li>\n<li>w</li>\n</ol>\n"},
        Case{"upper_i_after_upper_h_is_a_letter", "H. x\nI. y",
             "<ol start=\"8\" type=\"A\">\n<li>x</li>\n<li>y</li>\n</ol>\n"},
        Case{"any_ordered_marker_continues_a_list", "a. x\n\ni. y",
             "<ol type=\"a\">\n<li><p>x</p>\n</li>\n<li><p>y</p>\n</li>\n</ol>\n"},
        Case{"nested_roman_in_letters", "a. one\n   i. sub\n   ii. sub2\nb. two",
             "<ol type=\"a\">\n<li>one<ol type=\"i\">\n<li>sub</li>\n<li>sub2</li>\n</ol>\n</li>\n"
             "<li>two</li>\n</ol>\n"},
        Case{"kinds_of_lists_on_one_line", "a. 1. - i. deep",
             "<ol type=\"a\">\n<li><ol>\n<li><ul>\n<li><ol "
             "type=\"i\">\n<li>deep</li>\n</ol>\n</li>\n"
             "</ul>\n</li>\n</ol>\n</li>\n</ol>\n"},
        Case{"first_item_empty", "a.\n   one\nb. two",
             "<ol type=\"a\">\n<li>one</li>\n<li>two</li>\n</ol>\n"},
        Case{"in_blockquote", "> A. x",
             "<blockquote>\n<ol type=\"A\">\n<li>x</li>\n</ol>\n</blockquote>\n"},
        Case{"decimal_after_letters_elsewhere", "a. x\n\ntext\n\n1. y",
             "<ol type=\"a\">\n<li>x</li>\n</ol>\n<p>text</p>\n<ol>\n<li>y</li>\n</ol>\n"},
        Case{"not_a_roman_numeral", "iiii. no\n\nab. no", "<p>iiii. no</p>\n<p>ab. no</p>\n"},
        Case{"letter_that_cannot_interrupt_a_paragraph", "Meet at ten\nb. later",
             "<p>Meet at ten\nb. later</p>\n"},
        Case{"letters_in_indented_code_stay", "    a. x\n    iv. y",
             "<pre><code>a. x\niv. y\n</code></pre>\n"},
        Case{"markers_in_fenced_code_untouched", "```\na. x\nb. y\n```\nc. z",
             "<pre><code>a. x\nb. y\n</code></pre>\n<ol start=\"3\" "
             "type=\"a\">\n<li>z</li>\n</ol>\n"},
        Case{"markers_in_tilde_fence_in_item", "a. ~~~\n   b. x\n   ~~~",
             "<ol type=\"a\">\n<li><pre><code>b. x\n</code></pre>\n</li>\n</ol>\n"},
        Case{"escaped_marker_is_text", "a\\. x", "<p>a. x</p>\n"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Escaping, Converts,
    ::testing::Values(
        Case{"text_entities", "a & b < c > d \" e ' f",
             "<p>a &amp; b &lt; c &gt; d &quot; e &#8217; f</p>\n"},
        Case{"entities_as_written", "&amp; &#169; &copy;", "<p>&amp; &#169; &copy;</p>\n"},
        Case{"code_keeps_apostrophes", "`CALL PGM(X) PARM('A')`\n\n```\necho 'x' \"y\" <z>\n```",
             "<p><code>CALL PGM(X) PARM('A')</code></p>\n<pre><code>echo 'x' &quot;y&quot; "
             "&lt;z&gt;\n</code></pre>\n"},
        Case{"raw_html_is_text", "<script>alert(1)</script>\n\nx <b>y</b>",
             "<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>\n<p>x &lt;b&gt;y&lt;/b&gt;</p>\n"},
        Case{"title_in_single_quotes", "[t](/x 'it\\'s \"so\" & <b>')",
             "<p><a href=\"/x\" title=\"it&#39;s &quot;so&quot; &amp; &lt;b&gt;\">t</a></p>\n"},
        Case{"title_cannot_leave_its_quotes", "[t](/x \"a\\\"b' onmouseover=x\")",
             "<p><a href=\"/x\" title=\"a&quot;b&#39; onmouseover=x\">t</a></p>\n"},
        Case{"href_cannot_leave_its_quotes", "[t](<a\"b c'd>)",
             "<p><a href=\"a%22b%20c&#39;d\">t</a></p>\n"},
        Case{"href_non_ascii_percent_encoded", "[t](/é<x>)",
             "<p><a href=\"/%C3%A9%3Cx%3E\">t</a></p>\n"},
        Case{"image_alt_and_src", "![a\"b'c](x\".png)",
             "<p><img src=\"x%22.png\" alt=\"a&quot;b&#39;c\"></p>\n"},
        Case{"language_word_escaped", "```a\"b\nx\n```",
             "<pre><code class=\"language-a&quot;b\">x\n</code></pre>\n"},
        Case{"nul_becomes_replacement", std::string("a\0b", 3),
             "<p>a\xEF\xBF\xBD"
             "b</p>\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The pre-pass and the slugs must stay linear: these would take minutes if either were quadratic
// and overflow the stack if either recursed per character.
TEST(MarkdownSize, LongLinesAndDeepNestingConvert) {
  const std::string long_line(600'000, 'a');
  EXPECT_EQ(markdown_to_html(long_line).size(), long_line.size() + 8);
  std::string deep;
  for (int i = 0; i < 5'000; ++i) deep += "a. ";
  deep += "x";
  EXPECT_NE(markdown_to_html(deep).find("<li>x</li>"), std::string::npos);
  std::string quotes(100'000, '>');
  EXPECT_FALSE(markdown_to_html(quotes + " i. x").empty());
  std::string headings;
  for (int i = 0; i < 20'000; ++i) headings += "# Same\n";
  EXPECT_NE(markdown_to_html(headings).find("id=\"same-19999\""), std::string::npos);
}

TEST(MarkdownUtf8, ValidInputGivesValidOutput) {
  const std::string text = "# Größe ’\n\n- ä *ö* `ü`\n\na. 日本\n\n![ß](ß.png \"€\")";
  ASSERT_FALSE(first_invalid_utf8(text));
  EXPECT_FALSE(first_invalid_utf8(markdown_to_html(text)));
}

}  // namespace
}  // namespace kormal::api
