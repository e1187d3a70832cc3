#include "shell/page_table.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "shell/page_entries.h"

namespace kormal::testing {
// Generated at build time from tests/unit/page_fixture by the same generator as the program's
// table.
std::span<const shell::PageEntry> fixture_page_entries();
}  // namespace kormal::testing

namespace kormal::shell {
namespace {

using namespace std::string_literals;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The bytes of an entry, or a text that no entry holds.
std::string entry_bytes(std::span<const PageEntry> entries, std::string_view key) {
  const auto bytes = lookup_page(entries, key);
  return bytes ? *bytes : "<no entry " + std::string(key) + ">";
}

std::string page(std::string_view key) {
  return entry_bytes(page_entries(), key);
}

std::string fixture_page(std::string_view key) {
  return entry_bytes(testing::fixture_page_entries(), key);
}

std::string fallback_line(std::string_view p) {
  return "Asset `" + std::string(p) + "` not found; fallback to " + std::string(p) + ".html\n";
}

struct ServeCase {
  std::string url_path;
  std::string key;  // the entry whose bytes answer
  std::string mime;
  std::string fallback;  // p of the standard-error line, or empty for no line
};

// Serves every case, checking body, type and what went to standard error.
template <typename Serve, typename Read>
void check_serving(const std::vector<ServeCase>& cases, Serve serve, Read read) {
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    const auto response = serve(c.url_path);
    const std::string diagnostics = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(response.has_value()) << c.url_path;
    EXPECT_EQ(response->body, read(c.key)) << c.url_path;
    EXPECT_EQ(response->mime_type, c.mime) << c.url_path;
    EXPECT_EQ(diagnostics, c.fallback.empty() ? "" : fallback_line(c.fallback)) << c.url_path;
  }
}

// The icon font and the image, each asked for by its own key: the fonts' signatures type them,
// except the EOT form, which has none; the image is typed by its extension.
std::vector<ServeCase> font_and_image_cases() {
  std::vector<ServeCase> cases;
  for (const auto& [key, mime] : std::initializer_list<std::pair<const char*, const char*>>{
           {"/kormal/www/fonts/Tessivane.woff", "application/font-woff"},
           {"/kormal/www/fonts/Tessivane.woff2", "application/font-woff"},
           {"/kormal/www/fonts/Tessivane.ttf", "application/font-sfnt"},
           {"/kormal/www/fonts/Tessivane.eot", "text/html"},
           // Begins like HTML, yet an SVG request is typed by its extension.
           {"/kormal/www/images/about.svg", "image/svg+xml"},
       })
    cases.push_back({key, key, mime, ""});
  return cases;
}

// The page folder and the files that the build generates beside it (the icon font).
TEST(PageTable, EveryFileOfThePageFoldersComesBackByteForByte) {
  std::set<std::string> files;
  for (const std::filesystem::path folder : {KORMAL_PAGES_DIR, KORMAL_GENERATED_PAGES_DIR}) {
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
      if (!item.is_regular_file()) continue;
      const std::string key = "/" + item.path().lexically_relative(folder).generic_string();
      EXPECT_TRUE(files.insert(key).second) << key << " in both folders";
      const auto bytes = lookup_page(key);
      ASSERT_TRUE(bytes.has_value()) << key;
      EXPECT_EQ(*bytes, read_file(item.path())) << key;
    }
  }
  std::set<std::string> keys;
  std::string previous;
  for (const auto& entry : page_entries()) {
    EXPECT_LT(previous, entry.key) << "entries must be sorted and unique";
    previous = entry.key;
    keys.insert(std::string(entry.key));
  }
  EXPECT_EQ(keys, files);
  for (const char* key :
       {"/index.html", "/main.js", "/style.css", "/readme.html", "/readme.js",
        "/kormal/www/index.html", "/kormal/www/styles/fonts.css", "/kormal/www/styles/style.css",
        "/kormal/www/fonts/Tessivane.eot", "/kormal/www/fonts/Tessivane.woff2",
        "/kormal/www/fonts/Tessivane.ttf", "/kormal/www/fonts/Tessivane.woff",
        "/kormal/www/fonts/Tessivane.svg", "/kormal/www/images/about.svg"})
    EXPECT_TRUE(keys.contains(key)) << key;
}

TEST(PageTable, LookupIsExactAndCaseSensitive) {
  EXPECT_TRUE(lookup_page("/index.html").has_value());
  for (const char* key : {"", "/", "index.html", "/Index.html", "/INDEX.HTML", "/index.html/",
                          "/index", "//index.html", "/index.html ", "/kormal/www/", "/kormal/www"})
    EXPECT_FALSE(lookup_page(key).has_value()) << key;
}

TEST(PageTable, ServesTheProgramsPages) {
  check_serving(
      {
          {"", "/index.html", "text/html", ""},
          {"/", "/index.html", "text/html", ""},
          {"/index.html", "/index.html", "text/html", ""},
          {"/main.js", "/main.js", "text/javascript", ""},
          {"/style.css", "/style.css", "text/css", ""},
          {"/readme.html", "/readme.html", "text/html", ""},
          {"/readme.js", "/readme.js", "text/javascript", ""},
          {"/readme.html?x=1", "/readme.html", "text/html", ""},
          {"/readme.html#top", "/readme.html", "text/html", ""},
          {"/readme%2Ehtml", "/readme.html", "text/html", ""},
          {"/readme", "/readme.html", "text/html", "readme"},
          {"/kormal/www/", "/kormal/www/index.html", "text/html", "kormal/www"},
          {"/kormal/www", "/kormal/www/index.html", "text/html", "kormal/www"},
          {"/kormal/www/nosuchpage.html", "/index.html", "text/html", "kormal/www/nosuchpage.html"},
          {"/Readme.html", "/index.html", "text/html", "Readme.html"},
          {"/kormal/www/Index.html", "/index.html", "text/html", "kormal/www/Index.html"},
          // Typed by the requested path, not by the key of the fallback that answered.
          {"/nosuch.svg", "/index.html", "image/svg+xml", "nosuch.svg"},
          {"/nosuch.js", "/index.html", "text/html", "nosuch.js"},
          // The wizard's style sheets and the SVG form of the icon font.
          {"/kormal/www/styles/fonts.css", "/kormal/www/styles/fonts.css", "text/css", ""},
          {"/kormal/www/styles/style.css", "/kormal/www/styles/style.css", "text/css", ""},
          {"/kormal/www/fonts/Tessivane.svg", "/kormal/www/fonts/Tessivane.svg", "image/svg+xml",
           ""},
      },
      [](std::string_view url) { return serve_page(url); }, page);
  check_serving(
      font_and_image_cases(), [](std::string_view url) { return serve_page(url); }, page);
}

TEST(PageTable, TheStartChainEndsOnTheWizardShellPage) {
  EXPECT_NE(page("/index.html").find("<script src=\"/main.js\"></script>"), std::string::npos);
  EXPECT_NE(page("/index.html").find("<link rel=\"stylesheet\" href=\"style.css\""),
            std::string::npos);
  EXPECT_NE(page("/main.js").find("document.location.href = \"/kormal/www/index.html\""),
            std::string::npos);
  EXPECT_EQ(serve_page("/kormal/www/index.html")->body, page("/kormal/www/index.html"));
  EXPECT_NE(page("/readme.html").find("<script src=\"/readme.js\"></script>"), std::string::npos);
}

TEST(PageTable, TwoRequestsGiveIdenticalBytes) {
  for (const char* url : {"/style.css", "/index.html", "/kormal/www/"}) {
    const auto first = serve_page(url);
    const auto second = serve_page(url);
    ASSERT_TRUE(first && second) << url;
    EXPECT_EQ(first->body, second->body) << url;
    EXPECT_EQ(first->mime_type, second->mime_type) << url;
    EXPECT_NE(first->body.data(), second->body.data()) << "each request has its own buffer";
  }
}

// The same rules over a small folder shaped like the wizard's (tests/unit/page_fixture).
TEST(PageTable, ServesTheWizardLayoutWithItsFallbacksAndTypes) {
  const std::string broken_fixed = "<p>caf\xC3\xA9 \xEF\xBF\xBD cut \xEF\xBF\xBD</p>\n";
  check_serving(
      {
          {"/kormal/www/home", "/kormal/www/home.html", "text/html", "kormal/www/home"},
          {"/kormal/www/home.html", "/kormal/www/home.html", "text/html", ""},
          {"/kormal/www/home.html?x=1", "/kormal/www/home.html", "text/html", ""},
          {"/kormal/www/home.html#top", "/kormal/www/home.html", "text/html", ""},
          {"/kormal/www/home%2Ehtml", "/kormal/www/home.html", "text/html", ""},
          {"/kormal/www/Home.html", "/index.html", "text/html", "kormal/www/Home.html"},
          {"/kormal/www/nosuchpage.html", "/index.html", "text/html", "kormal/www/nosuchpage.html"},
          {"/kormal/www/", "/kormal/www/index.html", "text/html", "kormal/www"},
          {"/kormal/www/manuel/choises.html", "/kormal/www/manuel/choises.html", "text/html", ""},
          {"", "/index.html", "text/html", ""},
          {"/kormal/www/odd%20name%20%C3%BC.txt", "/kormal/www/odd name \xC3\xBC.txt", "text/plain",
           ""},
          // An empty file is an answer of its own, not a miss.
          {"/kormal/www/empty.txt", "/kormal/www/empty.txt", "text/plain", ""},
      },
      [](std::string_view url) { return serve_page(testing::fixture_page_entries(), url); },
      fixture_page);
  check_serving(
      font_and_image_cases(),
      [](std::string_view url) { return serve_page(testing::fixture_page_entries(), url); },
      fixture_page);

  // HTML goes out as UTF-8 text; every other entry goes out byte for byte.
  const auto broken = serve_page(testing::fixture_page_entries(), "/kormal/www/broken.html");
  ASSERT_TRUE(broken.has_value());
  EXPECT_EQ(broken->body, broken_fixed);
  EXPECT_EQ(fixture_page("/kormal/www/fonts/Tessivane.woff").substr(8, 3), "\xFF\xFE\x80");
}

TEST(PageTable, NoAnswerWithoutARootPage) {
  const std::vector<PageEntry> none;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(serve_page(none, "/kormal/www/home").has_value());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), fallback_line("kormal/www/home"));
}

std::string brotli(const std::string& bytes, int quality = 5) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 64, '\0');
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                    bytes.size(),
                                    reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

TEST(PageTable, DecompressesInStepsAndRefusesBrokenStreams) {
  // Larger than one step in and out: pseudo-random bytes barely compress.
  std::string noise(100'000, '\0');
  std::uint32_t state = 12345;
  for (auto& c : noise) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  const std::string zeros(3'000'000, '\0');  // a tiny stream that grows into many steps
  const std::string empty;
  for (const std::string* original : {&std::as_const(noise), &zeros, &empty}) {
    const auto bytes = decompress_page(brotli(*original));
    ASSERT_TRUE(bytes.has_value()) << original->size();
    EXPECT_TRUE(*bytes == *original) << original->size();
  }

  const std::string stream = brotli(noise);
  struct Case {
    std::string name;
    std::string stream;
  };
  const Case broken[] = {
      {"empty", ""},
      {"cut short by one byte", stream.substr(0, stream.size() - 1)},
      {"cut at the first step", stream.substr(0, 4096)},
      {"bytes behind the end", stream + "x"},
      {"two streams", brotli("a") + brotli("b")},
      {"not Brotli", "<!DOCTYPE html>"},
  };
  for (const auto& c : broken) EXPECT_FALSE(decompress_page(c.stream).has_value()) << c.name;
}

}  // namespace
}  // namespace kormal::shell
