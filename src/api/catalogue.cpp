/*
 * Runs the catalogue checks and lists against the host. Each public function validates the names
 * it is given, builds its command with the builders in catalogue_commands, runs it under one
 * deadline taken from `timeout`, and turns what the host wrote into a value or an error text. The
 * two checks take the session guard from get_session and hold it across every query they make, so
 * the server check's count query and port query run on the same session one after the other. The
 * two lists go through run_list instead.
 */
#include "api/catalogue.h"

#include "api/catalogue_commands.h"
#include "api/home_notice.h"
#include "api/ibmi_names.h"
#include "api/query_output.h"

namespace kormal::api {
namespace {

// A list query: SESSION is held only while the channel opens, so an installation's commands run
// on between the steps of the query.
std::expected<std::vector<std::string>, std::string> run_list(const std::string& command,
                                                              std::chrono::milliseconds timeout) {
  // One deadline covers opening the channel, starting the command and reading all of its output.
  const auto deadline = deadline_after(timeout);
  auto channel = Channel::start_on_current(command, deadline);
  if (!channel) return std::unexpected(channel.error().display());
  // Only standard output is read; list_entries turns it into the entries in the order the host
  // wrote them.
  auto output = read_stream(*channel, Stream::output, deadline);
  if (!output) return std::unexpected(output.error().display());
  return list_entries(*output);
}

}  // namespace

std::expected<bool, std::string> check_library_exists(std::string_view libl,
                                                      std::chrono::milliseconds timeout) {
  // The name is validated before it is pasted into the command text.
  if (auto valid = validate_ibmi_name(libl, "libl"); !valid) return std::unexpected(valid.error());
  auto session = get_session();
  // Only the error stream is read: when it is empty, once the home notice is removed, the library
  // counts as found, and any other text becomes the error.
  auto error = run_and_read(session.session(), library_check_command(libl), Stream::error,
                            deadline_after(timeout));
  if (!error) return std::unexpected(error.error().display());
  auto text = remove_home_notice(*error);
  if (!text.empty()) return std::unexpected(std::move(text));
  return true;
}

std::expected<std::string, RemoteError> query_server_port(
    const std::shared_ptr<SshSession>& session, std::string_view library, std::string_view server,
    Deadline deadline) {
  auto output =
      run_and_read(session, server_port_command(library, server), Stream::output, deadline);
  // The RemoteError is passed on unchanged; check_server_exists turns it into display text.
  if (!output) return std::unexpected(std::move(output.error()));
  return single_value(*output);
}

std::expected<std::string, std::string> check_server_exists(std::string_view ravelint,
                                                            std::string_view serverid,
                                                            std::chrono::milliseconds timeout) {
  if (auto valid = validate_ibmi_name(ravelint, "ravelint"); !valid)
    return std::unexpected(valid.error());
  if (auto valid = validate_ibmi_name(serverid, "serverid"); !valid)
    return std::unexpected(valid.error());
  // A single deadline, shared by the count query and the port query.
  const auto deadline = deadline_after(timeout);
  auto session = get_session();
  auto output = run_and_read(session.session(), server_count_command(ravelint, serverid),
                             Stream::output, deadline);
  if (!output) return std::unexpected(output.error().display());
  const auto answer = read_count(*output);
  if (answer.kind == CountAnswer::error_report) return std::unexpected(answer.message);
  // A count of 0 or of 2 gives the same "not an ravelint server" error; an answer of any other
  // kind goes on to the port query.
  if (answer.kind == CountAnswer::number && answer.count != 1)
    return std::unexpected(std::string(serverid) + " is not an ravelint server");
  // Runs on the session still held by `session`, under the deadline that is already running.
  auto port = query_server_port(session.session(), ravelint, serverid, deadline);
  if (!port) return std::unexpected(port.error().display());
  return std::move(*port);
}

std::expected<std::vector<std::string>, std::string> get_ravelint_list(
    std::chrono::milliseconds timeout) {
  return run_list(library_list_command(), timeout);
}

std::expected<std::vector<std::string>, std::string> get_ravelint_servers(
    std::string_view libl, std::chrono::milliseconds timeout) {
  if (auto valid = validate_ibmi_name(libl, "serverid"); !valid)
    return std::unexpected(valid.error());
  // The servers of library `libl`, read through run_list like the library list.
  return run_list(server_list_command(libl), timeout);
}

}  // namespace kormal::api
