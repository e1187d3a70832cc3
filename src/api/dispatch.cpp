#include "api/dispatch.h"

#include <array>
#include <utility>

#include "api/args.h"
#include "api/catalogue.h"
#include "api/resource_files.h"
#include "api/tasks.h"

namespace kormal::api {
namespace {

struct CommandEntry {
  std::string_view name;
  CommandKind kind;
};

constexpr std::array<CommandEntry, 12> kCommands{{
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
}};

Json text_list(std::vector<std::string> texts) {
  Json list = Json::array();
  for (auto& text : texts) list.push_back(std::move(text));
  return list;
}

// Sends a body's result: the value with resolve, an error text with reject.
template <typename T, typename ToJson>
void reply(const shell::CommandCall& call, std::expected<T, std::string> result, ToJson to_json) {
  if (result)
    call.resolve(to_json(std::move(*result)));
  else
    call.reject(Json(std::move(result.error())));
}

void run_blocking(const shell::CommandCall& call) {
  const auto text = [&](std::string_view key) {
    return read_text_arg(call.args, key, call.name, ArgForm::borrowed);
  };
  const auto reject = [&](std::string error) { call.reject(Json(std::move(error))); };
  const auto as_json = [](auto value) { return Json(std::move(value)); };

  if (call.name == "get_version") {
    call.resolve(Json(get_version(call.app())));
  } else if (call.name == "check_library_exists") {
    const auto libl = text("libl");
    if (!libl) return reject(libl.error());
    reply(call, check_library_exists(*libl), as_json);
  } else if (call.name == "check_server_exists") {
    const auto ravelint = text("ravelint");
    if (!ravelint) return reject(ravelint.error());
    const auto serverid = text("serverid");
    if (!serverid) return reject(serverid.error());
    reply(call, check_server_exists(*ravelint, *serverid), as_json);
  } else if (call.name == "get_ravelint_list") {
    reply(call, get_ravelint_list(), text_list);
  } else if (call.name == "get_ravelint_servers") {
    const auto serverid = text("serverid");
    if (!serverid) return reject(serverid.error());
    reply(call, get_ravelint_servers(*serverid), text_list);
  }
}

}  // namespace

std::optional<CommandKind> command_kind(std::string_view name) {
  for (const auto& entry : kCommands)
    if (entry.name == name) return entry.kind;
  return std::nullopt;
}

void dispatch_command(shell::CommandCall call) {
  const auto kind = command_kind(call.name);
  if (!kind) {
    call.reject(Json("command " + call.name + " not found"));
  } else if (*kind == CommandKind::asynchronous) {
    spawn_command(std::move(call));
  } else {
    run_blocking(call);
  }
}

}  // namespace kormal::api
