#include "api/dispatch.h"

#include <gtest/gtest.h>

#include "support/command_fixture.h"

namespace kormal::api {
namespace {

using testing::Delivery;
using testing::set_mtime;

using Dispatch = testing::CommandTest;

TEST_F(Dispatch, BlockingCommandsAndUnknownNamesReplyBeforeDispatchReturns) {
  for (const char* name : {"get_version", "get_ravelint_list", "check_library_exists", "nope"}) {
    api::dispatch_command({name, Json::object(), window, ++last_id});
    EXPECT_EQ(queue.drain(), 1u) << name;
  }
}

TEST_F(Dispatch, NamesMatchExactly) {
  for (const char* name : {"Close", "close ", " close", "get_versio", "get_version2", "",
                           "plugin:event|listen", "GET_VERSION"})
    EXPECT_EQ(rejection(name, Json::object()), std::string("command ") + name + " not found");
  EXPECT_EQ(command_kind("close"), CommandKind::asynchronous);
  EXPECT_EQ(command_kind("get_ravelint_servers"), CommandKind::blocking);
  int known = 0;
  for (const char* name :
       {"get_version", "check_library_exists", "check_server_exists", "get_ravelint_list",
        "get_ravelint_servers", "get_readme", "verify_connection", "install", "open_md",
        "install_manuel", "open_file", "close"})
    known += command_kind(name).has_value();
  EXPECT_EQ(known, 12);
}

TEST_F(Dispatch, MissingKeysAndArgumentsThatAreNoObject) {
  EXPECT_EQ(rejection("check_server_exists", Json::object()),
            "invalid args `ravelint` for command `check_server_exists`: command "
            "check_server_exists missing required key ravelint");
  EXPECT_EQ(rejection("check_server_exists", Json{{"ravelint", "RAVELINT"}}),
            "invalid args `serverid` for command `check_server_exists`: command "
            "check_server_exists missing required key serverid");
  for (const Json& args : {Json::array({"libl"}), Json(nullptr), Json("libl"), Json(3)})
    EXPECT_EQ(rejection("check_library_exists", args),
              "invalid args `libl` for command `check_library_exists`: command "
              "check_library_exists missing required key libl");
  // Keys match exactly.
  EXPECT_EQ(rejection("get_ravelint_servers", Json{{"ServerId", "X"}, {"serverid ", "X"}}),
            "invalid args `serverid` for command `get_ravelint_servers`: command "
            "get_ravelint_servers missing required key serverid");
}

TEST_F(Dispatch, WrongTypesAreDescribed) {
  struct Case {
    Json value;
    const char* found;
  };
  const Case cases[] = {
      {Json(nullptr), "null"},
      {Json(true), "boolean `true`"},
      {Json(false), "boolean `false`"},
      {Json(7), "integer `7`"},
      {Json(-7), "integer `-7`"},
      {Json::parse("18446744073709551615"), "integer `18446744073709551615`"},
      {Json(1.5), "floating point `1.5`"},
      {Json::parse("7.0"), "floating point `7.0`"},
      {Json::parse("1e2"), "floating point `100.0`"},
      {Json::parse("-0.1"), "floating point `-0.1`"},
      {Json::array({"X"}), "sequence"},
      {Json::object({{"a", 1}}), "map"},
  };
  for (const auto& c : cases) {
    const std::string text = rejection("get_ravelint_servers", Json{{"serverid", c.value}});
    EXPECT_EQ(text, std::string("invalid args `serverid` for command `get_ravelint_servers`: "
                                "invalid type: ") +
                        c.found + ", expected a borrowed string");
  }
  // Never in exponent form.
  EXPECT_EQ(rejection("get_ravelint_servers", Json{{"serverid", Json::parse("1e300")}}),
            "invalid args `serverid` for command `get_ravelint_servers`: invalid type: floating "
            "point `1" +
                std::string(300, '0') + ".0`, expected a borrowed string");
  EXPECT_EQ(rejection("check_library_exists", Json{{"libl", nullptr}}),
            "invalid args `libl` for command `check_library_exists`: invalid type: null, expected "
            "a borrowed string");
}

TEST_F(Dispatch, ArgumentsAreReadInTableOrderAndStopAtTheFirstFailure) {
  // `ravelint` fails first even though `serverid` is bad too.
  EXPECT_EQ(rejection("check_server_exists", Json{{"serverid", 1}, {"ravelint", 2}}),
            "invalid args `ravelint` for command `check_server_exists`: invalid type: integer "
            "`2`, expected a borrowed string");
}

TEST_F(Dispatch, GetVersionIgnoresEveryArgument) {
  set_mtime(base.write("bin/kormal-2.1.214.savf"), 1'700'000'000);
  for (const Json& args : {Json::object(), Json{{"app", "x"}}, Json::array({1}), Json(nullptr)}) {
    const Delivery reply = call("get_version", args);
    EXPECT_EQ(reply.kind, Delivery::resolved);
    EXPECT_EQ(reply.payload, R"("2.1.214")");
  }
}

TEST_F(Dispatch, BadInputNeverCrashesAndAlwaysGetsOneReply) {
  const std::string huge(1 << 20, 'x');
  const Json values[] = {Json(huge), Json(std::string("\xff\xfe", 2)), Json(""), Json::object()};
  const char* commands[] = {"check_library_exists", "check_server_exists", "get_ravelint_list",
                            "get_ravelint_servers", "get_version"};
  for (const char* command : commands)
    for (const Json& value : values) {
      const Delivery reply =
          call(command, Json{{"libl", value}, {"ravelint", value}, {"serverid", value}});
      EXPECT_NE(reply.kind, Delivery::event);
    }
  // A name of 1 MB is quoted back as received.
  EXPECT_EQ(rejection(huge, Json::object()), "command " + huge + " not found");
}

}  // namespace
}  // namespace kormal::api
