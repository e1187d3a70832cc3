#include "shell/page_paths.h"
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace kormal::shell {
namespace {

using namespace std::string_literals;

const std::string fffd = "\xEF\xBF\xBD";

TEST(PagePaths, RequestPathRules) {
  struct Case {
    std::string url_path;
    std::string p;
  };
  const Case cases[] = {
      {"", "index.html"},
      {"/", "index.html"},
      {"?x=1", "index.html"},
      {"/#top", "index.html"},
      {"/kormal/www/home.html", "kormal/www/home.html"},
      {"/kormal/www/home.html?x=1", "kormal/www/home.html"},
      {"/kormal/www/home.html#top", "kormal/www/home.html"},
      {"/a#b?c", "a"},
      {"/a?b#c", "a"},
      {"/kormal/www/", "kormal/www"},
      {"/kormal/www/?x=1", "kormal/www"},
      {"/kormal/www//", "kormal/www/"},  // only one trailing "/" goes
      {"//", ""},
      {"/kormal/www/home%2Ehtml", "kormal/www/home.html"},
      {"/kormal/www/home%2ehtml", "kormal/www/home.html"},
      {"/odd%20name%20%C3%BC.txt", "odd name \xC3\xBC.txt"},
      {"/a%3Fb", "a?b"},  // an escaped "?" is decoded after the cut, so it stays in p
      {"/a%2F", "a/"},    // the trailing "/" is dropped before decoding
      {"/%2Findex.html", "/index.html"},
      {"/bad%FFbyte", "bad" + fffd + "byte"},
      {"/cut%E2%82", "cut" + fffd},
      {"/%zz%4%", "%zz%4%"},  // not escapes: kept as they stand
      {"/nul%00", "nul\0"s},
      {"relative", "relative"},
  };
  for (const auto& c : cases) EXPECT_EQ(request_page_path(c.url_path), c.p) << c.url_path;
}

TEST(PagePaths, Utf8InvalidSequencesBecomeReplacementCharacters) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"plain ASCII", "plain ASCII"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\xFF", fffd},
      {"a\x80z", "a" + fffd + "z"},
      {"\xC0\x80", fffd + fffd},                        // overlong form of NUL
      {"\xE0\x80\x80", fffd + fffd + fffd},             // overlong three-byte form
      {"\xED\xA0\x80", fffd + fffd + fffd},             // a surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
      {"\xF5", fffd},
      {"\xE2\x82", fffd},  // cut at the end: one replacement
      {"\xE2\x82"
       "A",
       fffd + "A"},  // cut before another character
      {"\xF0\x9F\x98", fffd},
      {"\xC3\xA9\xC3", "\xC3\xA9" + fffd},
      {""s, ""s},
      {"\0"s, "\0"s},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_utf8(c.bytes), c.text) << c.bytes;
}

// Small byte fixtures of the forms the table carries, and of common binary files.
const std::string woff = "wOFF\x00\x01\x00\x00\x00\x00\x10\x00"s;
const std::string woff2 = "wOF2\x00\x01\x00\x00\x00\x00\x10\x00"s;
const std::string ttf = "\x00\x01\x00\x00\x00\x0B\x00\x80\x00\x03\x00\x30OS/2"s;
const std::string otf = "OTTO\x00\x0B\x00\x80"s;
// An EOT header: sizes, version, flags, PANOSE, ..., and its magic "LP" at offset 34.
const std::string eot =
    "\x78\x00\x00\x00\x40\x00\x00\x00\x01\x00\x02\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x90\x01\x00\x00\x00\x00LP\x00\x00"s;
const std::string png = "\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR"s;
const std::string jpeg = "\xFF\xD8\xFF\xE0\x00\x10JFIF"s;
const std::string gif = "GIF89a\x01\x00\x01\x00"s;
const std::string webp = "RIFF\x24\x00\x00\x00WEBPVP8 "s;
const std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"s;

TEST(PagePaths, SignatureDetector) {
  struct Case {
    std::string name;
    std::string content;
    std::string mime;  // empty: no signature
  };
  const Case cases[] = {
      {"WOFF", woff, "application/font-woff"},
      {"WOFF2", woff2, "application/font-woff"},
      {"TrueType", ttf, "application/font-sfnt"},
      {"OpenType", otf, "application/font-sfnt"},
      {"EOT", eot, ""},
      {"PNG", png, "image/png"},
      {"JPEG", jpeg, "image/jpeg"},
      {"GIF", gif, "image/gif"},
      {"WebP", webp, "image/webp"},
      {"WebP without RIFF", "RIFX\x24\x00\x00\x00WEBP"s, ""},
      {"PDF", pdf, "application/pdf"},
      {"doctype", "<!DOCTYPE html>\n<html lang=\"en\">", "text/html"},
      {"doctype, any case", "<!doctype HTML>", "text/html"},
      {"leading white space", " \t\r\n<html lang=\"en\">", "text/html"},
      {"a page fragment", "<div class=\"root\">", "text/html"},
      {"a comment", "<!-- page -->", "text/html"},
      {"a paragraph", "<p>text</p>", "text/html"},
      {"a tag that only begins like one", "<pre>", ""},
      {"a tag at the very end", "<html", ""},
      {"a span", "<span>text</span>", ""},
      {"script", "document.location.href = \"/kormal/www/index.html\";\n", ""},
      {"style sheet", ":root {\n  font-size: 16px;\n}\n", ""},
      {"XML", "<?xml version=\"1.0\"?><svg/>", ""},
      {"empty", "", ""},
      {"too short for TrueType", "\x00\x01\x00\x00"s, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(mime_from_signature(c.content), c.mime) << c.name;
}

TEST(PagePaths, ExtensionTable) {
  struct Case {
    std::string p;
    std::string mime;
  };
  const Case cases[] = {
      {"main.js", "text/javascript"},
      {"a.mjs", "text/javascript"},
      {"style.css", "text/css"},
      {"a.less", "text/css"},
      {"a.sass", "text/css"},
      {"a.styl", "text/css"},
      {"a.csv", "text/csv"},
      {"kormal/www/home.html", "text/html"},
      {"favicon.ico", "image/vnd.microsoft.icon"},
      {"a.json", "application/json"},
      {"a.jsonld", "application/ld+json"},
      {"a.mp4", "video/mp4"},
      {"a.bin", "application/octet-stream"},
      {"a.rtf", "application/rtf"},
      {"images/about.svg", "image/svg+xml"},
      {"a.txt", "text/plain"},
      {"fonts/Tessivane.eot", "text/html"},
      {"fonts/Tessivane.woff2", "text/html"},
      {"a.JS", "text/html"},  // the table is exact
      {"a.tar.gz", "text/html"},
      {"v1.2/readme", "text/html"},  // the text after the last "." is "2/readme"
      {"trailing.", "text/html"},
      {"index", "text/html"},
      {"", "text/html"},
  };
  for (const auto& c : cases) EXPECT_EQ(mime_from_extension(c.p), c.mime) << c.p;
}

TEST(PagePaths, SignatureFirstUnlessTheRequestIsAnSvg) {
  struct Case {
    std::string content;
    std::string p;
    std::string mime;
  };
  const Case cases[] = {
      {woff2, "kormal/www/fonts/Tessivane.woff2", "application/font-woff"},
      {woff, "kormal/www/fonts/Tessivane.woff", "application/font-woff"},
      {ttf, "kormal/www/fonts/Tessivane.ttf", "application/font-sfnt"},
      {eot, "kormal/www/fonts/Tessivane.eot", "text/html"},
      {"<!DOCTYPE html>", "index.html", "text/html"},
      {"<!DOCTYPE html>", "kormal/www/home", "text/html"},
      {"<!DOCTYPE html>", "kormal/www/missing.js", "text/html"},  // the content wins
      {"document.title = 1;", "main.js", "text/javascript"},
      {":root {}", "style.css", "text/css"},
      {"<!-- icon -->\n<svg/>", "images/about.svg", "image/svg+xml"},
      {png, "images/about.svg", "image/svg+xml"},
      {"<!DOCTYPE html>", "nosuch.svg", "image/svg+xml"},
      {png, "logo", "image/png"},
  };
  for (const auto& c : cases) EXPECT_EQ(page_mime_type(c.content, c.p), c.mime) << c.p;
}

}  // namespace
}  // namespace kormal::shell
