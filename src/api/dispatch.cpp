#include "api/dispatch.h"

#include <array>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "api/args.h"
#include "api/catalogue.h"
#include "api/resource_files.h"
#include "api/status_events.h"
#include "api/tasks.h"

namespace kormal::api {
namespace {

Json text_list(std::vector<std::string> texts) {
  Json list = Json::array();
  for (auto& text : texts) list.push_back(std::move(text));
  return list;
}

Json as_json(auto value) {
  return Json(std::move(value));
}

// Sends a body's result: the value with resolve, an error text with reject.
template <typename T, typename ToJson>
void reply(const shell::CommandCall& call, std::expected<T, std::string> result, ToJson to_json) {
  if (result)
    call.resolve(to_json(std::move(*result)));
  else
    call.reject(Json(std::move(result.error())));
}

// A text argument of a blocking command, read in place; on failure the call is rejected.
std::optional<std::string_view> text_arg(const shell::CommandCall& call, std::string_view key) {
  auto text = read_text_arg(call.args, key, call.name, ArgForm::borrowed);
  if (!text) {
    call.reject(Json(std::move(text.error())));
    return std::nullopt;
  }
  return *text;
}

// The blocking commands: each reads its arguments in the table's order, stops at the first that
// fails, runs its body on the main thread and replies.

void get_version_command(const shell::CommandCall& call) {
  call.resolve(Json(get_version(call.app())));
}

void check_library_exists_command(const shell::CommandCall& call) {
  const auto libl = text_arg(call, "libl");
  if (!libl) return;
  reply(call, check_library_exists(*libl), as_json<bool>);
}

void check_server_exists_command(const shell::CommandCall& call) {
  const auto ravelint = text_arg(call, "ravelint");
  if (!ravelint) return;
  const auto serverid = text_arg(call, "serverid");
  if (!serverid) return;
  reply(call, check_server_exists(*ravelint, *serverid), as_json<std::string>);
}

void get_ravelint_list_command(const shell::CommandCall& call) {
  reply(call, get_ravelint_list(), text_list);
}

void get_ravelint_servers_command(const shell::CommandCall& call) {
  const auto serverid = text_arg(call, "serverid");
  if (!serverid) return;
  reply(call, get_ravelint_servers(*serverid), text_list);
}

// What a command threw, in words that a user can read.
std::string failure_text(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "an unexpected failure";
  }
}

// The command table: every name the pages call, its kind and its handler, in one place.
constexpr std::array<Command, 12> kCommands{{
    {"get_version", CommandKind::blocking, get_version_command},
    {"check_library_exists", CommandKind::blocking, check_library_exists_command},
    {"check_server_exists", CommandKind::blocking, check_server_exists_command},
    {"get_ravelint_list", CommandKind::blocking, get_ravelint_list_command},
    {"get_ravelint_servers", CommandKind::blocking, get_ravelint_servers_command},
    {"get_readme", CommandKind::asynchronous, get_readme_task},
    {"verify_connection", CommandKind::asynchronous, verify_connection_task},
    {"install", CommandKind::asynchronous, install_task},
    {"open_md", CommandKind::asynchronous, open_md_task},
    {"install_manuel", CommandKind::asynchronous, install_manuel_task},
    {"open_file", CommandKind::asynchronous, open_file_task},
    {"close", CommandKind::asynchronous, close_task},
}};

}  // namespace

const Command* find_command(std::string_view name) {
  for (const auto& command : kCommands)
    if (command.name == name) return &command;
  return nullptr;
}

std::optional<CommandKind> command_kind(std::string_view name) {
  const Command* command = find_command(name);
  if (!command) return std::nullopt;
  return command->kind;
}

void dispatch_command(shell::CommandCall call) {
  dispatch_in(find_command, std::move(call));
}

void dispatch_in(CommandLookup lookup, shell::CommandCall call) {
  const Command* command = lookup(call.name);
  if (!command) {
    call.reject(Json("command " + call.name + " not found"));
  } else if (command->kind == CommandKind::asynchronous) {
    spawn_command(std::move(call), command->handler);
  } else {
    run_handler(call, command->handler);
  }
}

void run_handler(const shell::CommandCall& call, CommandHandler handler) {
  try {
    handler(call);
  } catch (...) {
    const std::string text = "Internal error: " + failure_text(std::current_exception());
    std::fprintf(stderr, "The command %s failed: %s\n", call.name.c_str(), text.c_str());
    if (call.replied) return;
    // An installation's page shows why it failed in its log, not from the reply: the text goes
    // there first, as every other failure of the installation does.
    if (call.name == "install") emit_error(*call.window, text);
    call.reject(Json(text));
  }
}

}  // namespace kormal::api
