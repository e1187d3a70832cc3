#include "api/parameter_checks.h"

#include <gtest/gtest.h>

#include <string>

namespace kormal::api {
namespace {

TEST(ParameterChecks, IfsPaths) {
  struct Case {
    std::string path;
    bool valid;
  } cases[] = {
      {"/brenmoor/korm214", true},
      {"/", true},
      {"/brenmoor/kørm/ÆRØSKØBING", true},
      {"/a.b-c_d/e+f,g=h:i@j%k", true},
      {"", false},
      {"brenmoor/korm214", false},
      {"/bren moor", false},
      {"/bren\xC2\xA0moor", false},      // no-break space
      {"/bren\xE3\x80\x80moor", false},  // ideographic space
      {"/a\tb", false},
      {"/a\x7f", false},
      {"/a\xC2\x85", false},  // next line, a C1 control
      {"/a\xFF", false},      // not UTF-8
      {"/a'b", false},
      {"/a\"b", false},
      {"/a\\nb", false},  // a line feed after the text rule
      {"/a;rm -rf x", false},
      {"/a$(id)", false},
      {"/a`id`", false},
      {"/a|b", false},
      {"/a&b", false},
      {"/a>b", false},
      {"/a*", false},
      {"/a?", false},
      {"/a[b]", false},
      {"/a{b}", false},
      {"/~a", false},
      {"/a!b", false},
      {"/a#b", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(validate_ifs_path(c.path, "KORMAL_IFS").has_value(), c.valid) << c.path;
  EXPECT_EQ(validate_ifs_path("/bren moor", "KORMAL_IFS").error(),
            "Invalid KORMAL_IFS: \"/bren moor\" is not an absolute IFS path without quotes, "
            "blanks or shell metacharacters");
}

TEST(ParameterChecks, Ports) {
  struct Case {
    std::string port;
    bool valid;
  } cases[] = {
      {"0", true},       {"5250", true},   {"65535", true},     {"00080", true},
      {"", false},       {"65536", false}, {"99999", false},    {"123456", false},
      {"000080", false}, {"-1", false},    {"+80", false},      {"5250.0", false},
      {"52 50", false},  {"0x50", false},  {"\xD9\xA3", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(validate_port(c.port, "KORMAL_SERVER_PORT").has_value(), c.valid) << c.port;
  EXPECT_EQ(validate_port("65536", "KORMAL_SERVER_PORT").error(),
            "Invalid KORMAL_SERVER_PORT: \"65536\" is not a port number (0 to 65535)");
}

Json good_args() {
  return Json::parse(R"({
    "KORMAL_LIBL": "KORM214", "RAVELINT_LIBL": "RAVELINT", "KORMAL_SERVER_ID": "KORM214",
    "KORMAL_IFS": "/brenmoor/korm214", "KORMAL_SERVER_PORT": 5250, "KORMAL_CREATE_SERVER": 1,
    "KORMAL_INSTALL_DEMO": 0, "TESSIVANE_SERVER_ID": "TESSIVANE"})");
}

TEST(ParameterChecks, TheWizardsValuesPass) {
  const auto parameters = read_checked_install_parameters(good_args());
  ASSERT_TRUE(parameters.has_value()) << parameters.error();
  EXPECT_EQ(parameters->kormal_server_port, "5250");
  // Names as the page sends them, padded or in lower case, and with the letters IBM i allows.
  Json args = good_args();
  args["KORMAL_LIBL"] = " korm214 ";
  args["KORMAL_SERVER_ID"] = "K$#@_.9";
  args["RAVELINT_LIBL"] = "ÆRØSKØBING";
  args["KORMAL_IFS"] = "/brenmoor/kørm";
  args["TESSIVANE_SERVER_ID"] = "";
  EXPECT_TRUE(read_checked_install_parameters(args).has_value());
}

// Every text that goes into a command, with values that would change what the host's shell, CL
// or SQL do, or that IBM i does not take as a name: each is refused naming its key.
TEST(ParameterChecks, HostileValuesAreRefusedNamingTheKey) {
  const char* const keys[] = {"KORMAL_LIBL",         "RAVELINT_LIBL", "KORMAL_SERVER_ID",
                              "TESSIVANE_SERVER_ID", "KORMAL_IFS",    "KORMAL_SERVER_PORT"};
  const Json values[] = {
      "A'B",         "A\"B",       "A;B",         "$(reboot)",    "A`id`", "A\nB",
      "ABCDEFGHIJK", "/bren moor", "A B",         "A)B",          "A(B",   "1ABC",
      "A-B",         "A,B",        Json::array(), Json::object(), 5250.5,
  };
  for (const char* key : keys) {
    for (const auto& value : values) {
      Json args = good_args();
      args[key] = value;
      // Some values are right for one key: a port of 5250.5 is not, a name of "A B" is not.
      const auto checked = read_checked_install_parameters(args);
      ASSERT_FALSE(checked.has_value()) << key << " " << value.dump();
      EXPECT_TRUE(checked.error().starts_with(std::string("Invalid ") + key + ": "))
          << checked.error();
    }
  }
  // A missing Tessivane server reads as null, which is a name; the other keys as well.
  Json args = good_args();
  args.erase("TESSIVANE_SERVER_ID");
  EXPECT_EQ(read_checked_install_parameters(args)->tessivane_server_id, "null");
}

TEST(ParameterChecks, AFlagWithoutAWordIsRefusedFirst) {
  Json args = good_args();
  args["KORMAL_LIBL"] = "A;B";
  args["KORMAL_INSTALL_DEMO"] = "1";
  EXPECT_EQ(read_checked_install_parameters(args).error(),
            "invalid install parameter `KORMAL_INSTALL_DEMO`: expected 0 or 1, found string \"1\"");
}

}  // namespace
}  // namespace kormal::api
