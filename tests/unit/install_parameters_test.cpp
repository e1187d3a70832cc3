/*
 * Checks how wizard arguments become install parameters. Text keys go through
 * `install_parameter_text` and flag keys through `install_parameter_flag`.
 * `read_install_parameters` reads the eight keys into an InstallParameters or returns a refusal
 * text.
 */
#include "api/install_parameters.h"

#include <gtest/gtest.h>

namespace kormal::api {
namespace {

TEST(InstallParameters, TextRule) {
  struct Case {
    const char* value_json;  // the value under KORMAL_LIBL, as JSON text
    std::string text;
  };
  // The cases fit this rule: take the value's JSON text, drop every double quote, then trim
  // Unicode white space at both ends. So A"B, written "A\"B", leaves A\B, and C:\x keeps its
  // doubled backslash. Objects keep their keys in the order given.
  const Case cases[] = {
      {R"("KORM2")", "KORM2"},
      {"5250", "5250"},
      {R"("5250")", "5250"},
      {"5250.5", "5250.5"},
      {"5250.0", "5250.0"},
      {R"(" KORM2 ")", "KORM2"},
      {R"("KO RM")", "KO RM"},
      {R"("A\"B")", R"(A\B)"},
      {R"("C:\\x")", R"(C:\\x)"},
      {R"("A\nB")", R"(A\nB)"},
      {R"("Ørsted")", "Ørsted"},
      {"true", "true"},
      {R"("")", ""},
      {R"([1,"a"])", "[1,a]"},
      {R"({"a":"b"})", "{a:b}"},
      {R"({"z":1,"a":2})", "{z:1,a:2}"},
      {"-7", "-7"},
      {"null", "null"},
      // Unicode white space at both ends goes, inner blanks stay.
      {R"(" \u00a0\u3000KO RM\u2028\u0085 ")", "KO RM"},
      // Control characters are escaped before trimming, so their escapes stay.
      {R"("\tX\n")", R"(\tX\n)"},
      {R"("\u00a0")", ""},
      {R"(" \u00e9 ")", "\u00e9"},
  };
  for (const auto& c : cases) {
    // Each value is wrapped as the only key of an object before reading.
    const Json args = Json::parse(std::string(R"({"KORMAL_LIBL":)") + c.value_json + "}");
    EXPECT_EQ(install_parameter_text(args, "KORMAL_LIBL"), c.text) << c.value_json;
  }
}

TEST(InstallParameters, MissingKeysAndNonObjectsReadAsNull) {
  // Keys match case-sensitively. A missing key, and arguments that are not an object or are an
  // empty object, read as the text null.
  EXPECT_EQ(install_parameter_text(Json::parse(R"({"kormal_libl":"X"})"), "KORMAL_LIBL"), "null");
  for (const char* args : {"null", "[1,2]", R"("KORMAL_LIBL")", "{}"})
    EXPECT_EQ(install_parameter_text(Json::parse(args), "KORMAL_LIBL"), "null") << args;
}

TEST(InstallParameters, FlagWords) {
  struct Case {
    const char* value_json;
    const char* word;
  };
  // 1 gives YES, and any other non-negative integer, up to the largest 64-bit unsigned value,
  // gives NO.
  const Case cases[] = {{"1", "YES"}, {"0", "NO"}, {"2", "NO"}, {"18446744073709551615", "NO"}};
  for (const auto& c : cases) {
    const Json args = Json::parse(std::string(R"({"KORMAL_INSTALL_DEMO":)") + c.value_json + "}");
    const auto word = install_parameter_flag(args, "KORMAL_INSTALL_DEMO");
    ASSERT_TRUE(word.has_value()) << c.value_json;
    EXPECT_EQ(*word, c.word) << c.value_json;
  }
}

TEST(InstallParameters, FlagsWithoutAWordAreRefusedNamingTheKey) {
  // Anything that is not a non-negative integer is refused, even true, "1", 1.0 and 1e0, and the
  // message names the key in backquotes.
  for (const char* value : {"null", "true", R"("1")", "1.0", "1e0", "-1", "[1]", "{}"}) {
    const Json args = Json::parse(std::string(R"({"KORMAL_CREATE_SERVER":)") + value + "}");
    const auto word = install_parameter_flag(args, "KORMAL_CREATE_SERVER");
    ASSERT_FALSE(word.has_value()) << value;
    EXPECT_NE(word.error().find("`KORMAL_CREATE_SERVER`"), std::string::npos) << word.error();
  }
  // With KORMAL_INSTALL_DEMO absent, the whole read fails with that flag's refusal, which reports
  // the missing value as null.
  const auto missing = read_install_parameters(Json::parse(R"({"KORMAL_CREATE_SERVER":1})"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(),
            "invalid install parameter `KORMAL_INSTALL_DEMO`: expected 0 or 1, found null");
  // Null arguments have no flags at all, so the read fails.
  EXPECT_FALSE(read_install_parameters(Json(nullptr)).has_value());
}

// KORMAL_INSTALL and KORMAL_UPDATE_TESSIVANE are present but have no field, and the numeric port
// reads as the text "5250".
TEST(InstallParameters, ReadsTheEightKeysAndIgnoresTheRest) {
  const Json args = Json::parse(R"({
    "KORMAL_LIBL": "KORM214", "RAVELINT_LIBL": "RAVELINT", "KORMAL_SERVER_ID": "KORM214",
    "KORMAL_IFS": "/brenmoor/korm214", "KORMAL_SERVER_PORT": 5250, "KORMAL_CREATE_SERVER": 1,
    "KORMAL_INSTALL_DEMO": 0, "TESSIVANE_SERVER_ID": "TESS", "KORMAL_INSTALL": 1,
    "KORMAL_UPDATE_TESSIVANE": 0})");
  const auto p = read_install_parameters(args);
  ASSERT_TRUE(p.has_value()) << p.error();
  EXPECT_EQ(p->kormal_libl, "KORM214");
  EXPECT_EQ(p->ravelint_libl, "RAVELINT");
  EXPECT_EQ(p->kormal_server_id, "KORM214");
  EXPECT_EQ(p->kormal_ifs, "/brenmoor/korm214");
  EXPECT_EQ(p->kormal_server_port, "5250");
  EXPECT_EQ(p->kormal_create_server, "YES");
  EXPECT_EQ(p->kormal_install_demo, "NO");
  EXPECT_EQ(p->tessivane_server_id, "TESS");
}

}  // namespace
}  // namespace kormal::api
