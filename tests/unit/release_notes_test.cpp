/*
 * Tests get_readme, which reads bin/README.md under the app's folder and converts its Markdown to
 * HTML, and open_md and open_file, which open windows through the app. The fixture gives each test
 * an empty temporary folder and a TestApp rooted at it; a test writes files into the folder, then
 * checks the returned text or error or app.windows(). Window labels are unique, so opening a
 * second window with a label in use fails and adds no window.
 */
#include "api/release_notes.h"

#include <gtest/gtest.h>

#include "support/temp_folder.h"
#include "support/test_app.h"

namespace kormal::api {
namespace {

using testing::set_mtime;
using testing::TempFolder;
using testing::TestApp;

// base must be declared before app, since app's initializer reads base.path() and members are
// built in declaration order.
class ReleaseNotes : public ::testing::Test {
 protected:
  TempFolder base;
  TestApp app{base.path()};
};

// Rewriting the file between calls shows the text is read afresh each time. A single newline stays
// inside a paragraph, and a blank line starts a new one. An empty file converts to an empty
// string, not an error.
TEST_F(ReleaseNotes, ReadmeIsConvertedWhole) {
  base.write("bin/README.md", "first line\nsecond line\n\nthird line\n");
  EXPECT_EQ(get_readme(app), "<p>first line\nsecond line</p>\n<p>third line</p>\n");
  base.write("bin/README.md", "# Kormal\n\n- one\n\n[site](https://example.org)\n");
  EXPECT_EQ(get_readme(app),
            "<h1 id=\"kormal\">Kormal</h1>\n<ul>\n<li>one</li>\n</ul>\n<p><a "
            "href=\"https://example.org\">site</a></p>\n");
  base.write("bin/README.md", "");
  EXPECT_EQ(get_readme(app), "");
}

// The notes that ship in bin/ must convert: valid UTF-8, and the lettered list keeps its kind.
TEST(ShippedReleaseNotes, Convert) {
  // Rooted at the source tree, so the notes actually shipped are checked. The fragments cover
  // heading ids, a lettered ordered list, in-page links and fenced code with a language class.
  TestApp shipped{KORMAL_SOURCE_DIR};
  const auto html = get_readme(shipped);
  ASSERT_TRUE(html) << html.error();
  for (const char* part : {"<h1 id=", "<ol type=\"a\">", "<a href=\"#", "<pre><code class="})
    EXPECT_NE(html->find(part), std::string::npos) << part;
}

// The mark is neither stripped nor refused; it ends up inside the first paragraph.
TEST_F(ReleaseNotes, ByteOrderMarkStaysPartOfTheText) {
  base.write("bin/README.md", "\xEF\xBB\xBFtext");
  EXPECT_EQ(get_readme(app), "<p>\xEF\xBB\xBFtext</p>\n");
}

// Each case gets a fresh folder, so no file left by an earlier case can change the result. Every
// error must give both the reason and the file name. For invalid UTF-8 the byte number is the
// offset where the bad sequence starts: "ok\n" is three bytes, so byte 3.
TEST_F(ReleaseNotes, UnreadableReadmeIsAnErrorThatSaysWhy) {
  struct Case {
    const char* name;
    void (*prepare)(const TempFolder&);
    const char* says;
  };
  const Case cases[] = {
      {"missing", [](const TempFolder&) {}, "No such file or directory (os error 2)"},
      {"folder",
       [](const TempFolder& b) { std::filesystem::create_directories(b.path() / "bin/README.md"); },
       "Is a directory (os error 21)"},
      {"invalid_utf8", [](const TempFolder& b) { b.write("bin/README.md", "ok\n\xC3\x28"); },
       "is not valid UTF-8 (byte 3)"},
      {"surrogate", [](const TempFolder& b) { b.write("bin/README.md", "\xED\xA0\x80"); },
       "is not valid UTF-8 (byte 0)"},
      {"cut_at_the_end", [](const TempFolder& b) { b.write("bin/README.md", "ab\xE2\x82"); },
       "is not valid UTF-8 (byte 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    TestApp local{folder.path()};
    c.prepare(folder);
    const auto html = get_readme(local);
    ASSERT_FALSE(html);
    EXPECT_NE(html.error().find(c.says), std::string::npos) << html.error();
    EXPECT_NE(html.error().find("README.md"), std::string::npos) << html.error();
  }
  // A TestApp built without a folder has no base to resolve bin/README.md against, so reading
  // fails.
  TestApp nowhere;
  EXPECT_FALSE(get_readme(nowhere));
}

// The second call fails on the label alone and leaves the single readme window as the only one
// recorded.
TEST_F(ReleaseNotes, OpenMdBuildsTheReadmeWindowOnce) {
  ASSERT_TRUE(open_md(app));
  const auto second = open_md(app);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "a window labelled readme is open already");
  const auto windows = app.windows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].label, "readme");
  EXPECT_EQ(windows[0].url, "readme.html");
  EXPECT_FALSE(windows[0].external);
  EXPECT_EQ(windows[0].title, "Release Notes");
  EXPECT_EQ(windows[0].width, 1024.0);
  EXPECT_EQ(windows[0].height, 800.0);
}

// Finding no job log, with or without a log folder, still counts as success; it simply opens
// nothing.
TEST_F(ReleaseNotes, OpenFileWithoutJobLogOpensNothing) {
  EXPECT_TRUE(open_file(app));  // no folder "log"
  base.write("log/notes.txt", "x");
  EXPECT_TRUE(open_file(app));
  EXPECT_TRUE(app.windows().empty());
}

// The second log's time is 86,400 seconds later, so it is the one opened, as an external window on
// its file URL with the file name as title.
TEST_F(ReleaseNotes, OpenFileShowsTheNewerJobLog) {
  set_mtime(base.write("log/joblog-20260101-100000.pdf", "%PDF-old"), 1'767'261'600);
  set_mtime(base.write("log/joblog-20260102-100000.pdf", "%PDF-new"), 1'767'348'000);
  ASSERT_TRUE(open_file(app));
  auto windows = app.windows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].label, "label");
  EXPECT_TRUE(windows[0].external);
  EXPECT_EQ(windows[0].url, "file://" + (base.path() / "log/joblog-20260102-100000.pdf").string());
  EXPECT_EQ(windows[0].title, "joblog-20260102-100000.pdf");
  EXPECT_EQ(windows[0].width, 1024.0);
  EXPECT_EQ(windows[0].height, 800.0);
  // The label is taken while that window is open: no second window.
  EXPECT_FALSE(open_file(app));
  EXPECT_EQ(app.windows().size(), 1u);
}

}  // namespace
}  // namespace kormal::api
