/*
 * Checks the command dispatcher through the `testing::CommandTest` fixture. Names are looked up in
 * a fixed table of twelve commands, each tagged blocking or asynchronous, and arguments are read
 * key by key with exact rejection texts. Replies land on the fixture's main queue, so a test
 * dispatches, drains `queue`, and reads what arrived from `window->deliveries()`. `dispatch_in`
 * also takes the lookup function, which lets the last test add commands that throw while real
 * names still resolve. Calls dispatched here take a fresh id from `++last_id`, so a reply can be
 * matched to its call.
 */
#include "api/dispatch.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/command_fixture.h"

namespace kormal::api {
namespace {

using testing::Delivery;
using testing::set_mtime;

using Dispatch = testing::CommandTest;

// A blocking command and an unknown name both put their one reply on the queue before
// `dispatch_command` returns, so a single drain finds exactly one item; "nope" stands for any
// unknown name.
TEST_F(Dispatch, BlockingCommandsAndUnknownNamesReplyBeforeDispatchReturns) {
  for (const char* name : {"get_version", "get_ravelint_list", "check_library_exists", "nope"}) {
    api::dispatch_command({name, Json::object(), window, ++last_id});
    EXPECT_EQ(queue.drain(), 1u) << name;
  }
}

// Lookup is byte-exact. Case differences, a blank at either end, a prefix or extension of a real
// name, the empty name and a plugin-style name are all unknown, and the rejection quotes the name
// as sent.
TEST_F(Dispatch, NamesMatchExactly) {
  for (const char* name : {"Close", "close ", " close", "get_versio", "get_version2", "",
                           "plugin:event|listen", "GET_VERSION"})
    EXPECT_EQ(rejection(name, Json::object()), std::string("command ") + name + " not found");
  // The full table: five blocking commands and seven asynchronous ones.
  const std::pair<const char*, CommandKind> table[] = {
      {"get_version", CommandKind::blocking},
      {"check_library_exists", CommandKind::blocking},
      {"check_server_exists", CommandKind::blocking},
      {"get_ravelint_list", CommandKind::blocking},
      {"get_ravelint_servers", CommandKind::blocking},
      {"get_readme", CommandKind::asynchronous},
      {"verify_connection", CommandKind::asynchronous},
      {"install", CommandKind::asynchronous},
      {"open_md", CommandKind::asynchronous},
      {"install_manuel", CommandKind::asynchronous},
      {"open_file", CommandKind::asynchronous},
      {"close", CommandKind::asynchronous},
  };
  // For each entry, the found command carries the same name, the listed kind and a handler, and
  // `command_kind` gives the same kind.
  for (const auto& [name, kind] : table) {
    const Command* command = find_command(name);
    ASSERT_NE(command, nullptr) << name;
    EXPECT_EQ(command->name, name);
    EXPECT_EQ(command->kind, kind) << name;
    EXPECT_NE(command->handler, nullptr) << name;
    EXPECT_EQ(command_kind(name), kind) << name;
  }
  EXPECT_EQ(find_command("Close"), nullptr);
}

// A missing key is reported as "invalid args `key` for command `name`", followed by the command
// and key once more.
TEST_F(Dispatch, MissingKeysAndArgumentsThatAreNoObject) {
  EXPECT_EQ(rejection("check_server_exists", Json::object()),
            "invalid args `ravelint` for command `check_server_exists`: command "
            "check_server_exists missing required key ravelint");
  // With `ravelint` given, the next key the command reads, `serverid`, is the one reported.
  EXPECT_EQ(rejection("check_server_exists", Json{{"ravelint", "RAVELINT"}}),
            "invalid args `serverid` for command `check_server_exists`: command "
            "check_server_exists missing required key serverid");
  // Arguments that are not an object (an array, null, a string or a number) read as if every key
  // were missing, so the first key is named.
  for (const Json& args : {Json::array({"libl"}), Json(nullptr), Json("libl"), Json(3)})
    EXPECT_EQ(rejection("check_library_exists", args),
              "invalid args `libl` for command `check_library_exists`: command "
              "check_library_exists missing required key libl");
  // Keys match exactly.
  EXPECT_EQ(rejection("get_ravelint_servers", Json{{"ServerId", "X"}, {"serverid ", "X"}}),
            "invalid args `serverid` for command `get_ravelint_servers`: command "
            "get_ravelint_servers missing required key serverid");
}

// A present value of the wrong JSON type is described by its kind and, for scalars, its value,
// before "expected a borrowed string".
TEST_F(Dispatch, WrongTypesAreDescribed) {
  struct Case {
    Json value;
    const char* found;
  };
  // Integers keep their sign and the full unsigned 64-bit range. Floating point numbers show a
  // fraction even when whole, so "7.0" stays "7.0" and "1e2" becomes "100.0".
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
  // A null value under a present key is a type error, not a missing key.
  EXPECT_EQ(rejection("check_library_exists", Json{{"libl", nullptr}}),
            "invalid args `libl` for command `check_library_exists`: invalid type: null, expected "
            "a borrowed string");
}

// Keys are read in the command's own order, not the object's: `serverid` comes first in the JSON,
// yet `ravelint` is the one reported.
TEST_F(Dispatch, ArgumentsAreReadInTableOrderAndStopAtTheFirstFailure) {
  // `ravelint` fails first even though `serverid` is bad too.
  EXPECT_EQ(rejection("check_server_exists", Json{{"serverid", 1}, {"ravelint", 2}}),
            "invalid args `ravelint` for command `check_server_exists`: invalid type: integer "
            "`2`, expected a borrowed string");
}

// The version comes from the package file name in `bin` under the fixture's base folder:
// "kormal-2.1.214.savf" gives "2.1.214", whatever arguments are sent, even ones that are not an
// object.
TEST_F(Dispatch, GetVersionIgnoresEveryArgument) {
  set_mtime(base.write("bin/kormal-2.1.214.savf"), 1'700'000'000);
  for (const Json& args : {Json::object(), Json{{"app", "x"}}, Json::array({1}), Json(nullptr)}) {
    const Delivery reply = call("get_version", args);
    EXPECT_EQ(reply.kind, Delivery::resolved);
    EXPECT_EQ(reply.payload, R"("2.1.214")");
  }
}

// Each bad value gets a single reply whose text is checked whole, including a value of 1 MiB
// quoted in full.
TEST_F(Dispatch, BadInputGetsOneReplyWithItsExactText) {
  const std::string huge(1 << 20, 'x');
  // Builds the rejection for a value that fails the name rule, with the value as it shows in text.
  const auto not_a_name = [](std::string_view field, std::string_view shown) {
    return "Invalid " + std::string(field) + ": \"" + std::string(shown) +
           "\" is not an IBM i name (1 to 10 characters: a letter, $, # or @ first, then also "
           "0-9, _ or .)";
  };
  const auto not_a_string = [](std::string_view key, std::string_view command) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: invalid type: map, expected a borrowed string";
  };
  struct Case {
    Json value;
    std::string shown;  // how the value reads in a text: bytes that are not UTF-8 become U+FFFD
  };
  // The invalid bytes 0xFF 0xFE show as two U+FFFD. The empty string fails the name rule too,
  // since a name needs at least one character.
  const Case values[] = {
      {Json(huge), huge},
      {Json(std::string("\xff\xfe", 2)), "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {Json(""), ""},
  };
  for (const auto& c : values) {
    // One object carries all three keys, so each command reads its own key from the same
    // arguments.
    const Json args{{"libl", c.value}, {"ravelint", c.value}, {"serverid", c.value}};
    EXPECT_EQ(rejection("check_library_exists", args), not_a_name("libl", c.shown));
    EXPECT_EQ(rejection("check_server_exists", args), not_a_name("ravelint", c.shown));
    EXPECT_EQ(rejection("get_ravelint_servers", args), not_a_name("serverid", c.shown));
    // No log-in in this process: the list cannot be read, whatever the arguments.
    EXPECT_EQ(rejection("get_ravelint_list", args), "Not logged in to the host: log in first");
    // With no package in `bin`, get_version resolves to the empty string.
    const Delivery version = call("get_version", args);
    EXPECT_EQ(version.kind, Delivery::resolved);
    EXPECT_EQ(version.payload, R"("")");
  }
  // An object value fails on its type, so the rejection is the type text rather than the name
  // rule.
  const Json maps{{"libl", Json::object()}, {"ravelint", Json::object()}, {"serverid", "X"}};
  EXPECT_EQ(rejection("check_library_exists", maps), not_a_string("libl", "check_library_exists"));
  EXPECT_EQ(rejection("check_server_exists", maps),
            not_a_string("ravelint", "check_server_exists"));
  // A name of 1 MB is quoted back as received.
  EXPECT_EQ(rejection(huge, Json::object()), "command " + huge + " not found");
}

// A table of blocking commands that fail: what they throw is a rejection, and the main loop, here
// the test, goes on.
void throws_runtime_error(const shell::CommandCall&) {
  // The `what()` text of a standard exception becomes the rejection, after "Internal error: ".
  throw std::runtime_error("the host said <nothing>");
}
void throws_no_exception(const shell::CommandCall&) {
  // A thrown value that is not a std::exception gets the fixed text "an unexpected failure".
  throw 42;
}
void replies_then_throws(const shell::CommandCall& call) {
  // The call is already resolved when the throw comes, so the case expects the `true` reply and no
  // second delivery.
  call.resolve(Json(true));
  throw std::runtime_error("too late");
}
// Looks a name up among the throwing commands first and falls back to the real table, so names
// such as get_ravelint_servers still resolve through `dispatch_in`.
const Command* failing_command(std::string_view name) {
  static constexpr Command kFailing[] = {
      {"throws", CommandKind::blocking, throws_runtime_error},
      {"throws_no_exception", CommandKind::blocking, throws_no_exception},
      {"replies_then_throws", CommandKind::blocking, replies_then_throws},
  };
  for (const auto& command : kFailing)
    if (command.name == name) return &command;
  return find_command(name);
}

TEST_F(Dispatch, ABlockingCommandThatThrowsIsRejectedBeforeDispatchReturns) {
  const std::pair<const char*, const char*> cases[] = {
      {"throws", R"("Internal error: the host said <nothing>")"},
      {"throws_no_exception", R"("Internal error: an unexpected failure")"},
      {"replies_then_throws", "true"},
  };
  for (const auto& [name, reply] : cases) {
    SCOPED_TRACE(name);
    // Counts deliveries before the call, to check that exactly one is added however many came
    // earlier.
    const std::size_t before = window->deliveries().size();
    api::dispatch_in(failing_command, {name, Json::object(), window, ++last_id});
    EXPECT_EQ(queue.drain(), 1u);
    ASSERT_EQ(window->deliveries().size(), before + 1);
    EXPECT_EQ(window->deliveries().back().payload, reply);
    // The reply carries the id of the call that threw.
    EXPECT_EQ(window->deliveries().back().call, last_id);
    // The dispatcher goes on with the next call.
    api::dispatch_in(failing_command, {"get_ravelint_servers", Json::object(), window, ++last_id});
    EXPECT_EQ(queue.drain(), 1u);
    EXPECT_EQ(window->deliveries().back().kind, Delivery::rejected);
  }
}

}  // namespace
}  // namespace kormal::api
