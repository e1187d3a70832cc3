/*
 * Adapts page commands to their bodies: each task reads its arguments from the call, runs the body
 * and replies by resolving or rejecting the call. Argument reading stops at the first failing
 * argument and rejects the call with that error text. spawn_command runs a handler on a task
 * started by shell::spawn_task.
 */
#include "api/tasks.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "api/args.h"
#include "api/install.h"
#include "api/manual.h"
#include "api/records.h"
#include "api/release_notes.h"
#include "api/session.h"
#include "shell/task_runtime.h"

namespace kormal::api {
namespace {

void reject(const shell::CommandCall& call, std::string error) {
  call.reject(Json(std::move(error)));
}

// A body that gives nothing on success replies null.
void reply_null(const shell::CommandCall& call, const std::expected<void, std::string>& result) {
  if (result)
    call.resolve(Json(nullptr));
  else
    reject(call, result.error());
}

std::expected<std::string, std::string> copy_text(const shell::CommandCall& call,
                                                  std::string_view key) {
  // The text is copied into a std::string of its own, which the caller keeps.
  auto text = read_text_arg(call.args, key, call.name, ArgForm::owned);
  if (!text) return std::unexpected(std::move(text.error()));
  return std::string(*text);
}

std::expected<Json, std::string> copy_any(const shell::CommandCall& call, std::string_view key) {
  auto value = read_any_arg(call.args, key, call.name);
  if (!value) return std::unexpected(std::move(value.error()));
  // The first dereference opens the expected and the second the pointer-like value inside it; the
  // Json is copied out.
  return **value;
}

}  // namespace

void verify_connection_task(const shell::CommandCall& call) {
  auto host = copy_text(call, "host");
  // Arguments are read in the order host, user, password; the first failure rejects the call and
  // the rest are not read.
  if (!host) return reject(call, host.error());
  auto user = copy_text(call, "user");
  if (!user) return reject(call, user.error());
  auto password = copy_text(call, "password");
  if (!password) return reject(call, password.error());
  // A failed log-in still resolves, as a Status with error set.
  call.resolve(serialize_status(verify_connection(*host, *user, *password)));
}

void install_task(const shell::CommandCall& call) {
  auto product = copy_text(call, "product");
  if (!product) return reject(call, product.error());
  auto args = copy_any(call, "args");
  if (!args) return reject(call, args.error());
  auto result = install(call.app(), call.window, *product, *args);
  // The call is rejected only on an error from install; otherwise success and downloaded are both
  // sent, even when success is false.
  if (result)
    call.resolve(serialize_installation(result->success, result->downloaded));
  else
    reject(call, std::move(result.error()));
}

void install_manuel_task(const shell::CommandCall& call) {
  auto args = copy_any(call, "args");
  if (!args) return reject(call, args.error());
  reply_null(call, install_manuel(call.app(), call.window, *args));
}

void get_readme_task(const shell::CommandCall& call) {
  auto html = get_readme(call.app());
  if (html)
    call.resolve(Json(std::move(*html)));
  else
    reject(call, std::move(html.error()));
}

void open_md_task(const shell::CommandCall& call) {
  reply_null(call, open_md(call.app()));
}

void open_file_task(const shell::CommandCall& call) {
  reply_null(call, open_file(call.app()));
}

void close_task(const shell::CommandCall&) {
  // At once, without a reply: windows, tasks and the SSH session simply end with the process.
  std::_Exit(0);
}

void spawn_command(shell::CommandCall call, CommandHandler handler) {
  // The call is moved into the task and the handler is copied, so both are owned by the task.
  shell::spawn_task([call = std::move(call), handler] { run_handler(call, handler); });
}

}  // namespace kormal::api
