#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "api/sql_query.h"

namespace kormal::api {

// Bodies of the four blocking catalogue commands; they run on the main thread and query the host
// over the session of the last log-in. Names are checked before any command is built; an answer
// that does not come within `timeout` ends the query with an error text, and a failure leaves
// SESSION usable.

// True when CHKOBJ finds the library; otherwise the error text that the host wrote (OpenSSH's
// home-directory notice left out). Holds SESSION for the whole check.
std::expected<bool, std::string> check_library_exists(
    std::string_view libl, std::chrono::milliseconds timeout = kQueryTimeout);
// The port of the server when the Ravelint library defines it exactly once. Holds SESSION for
// the whole check.
std::expected<std::string, std::string> check_server_exists(
    std::string_view ravelint, std::string_view serverid,
    std::chrono::milliseconds timeout = kQueryTimeout);
// The libraries that hold a Ravelint server table, and the servers of one of them, in the host's
// order. SESSION is held only while the channel opens.
std::expected<std::vector<std::string>, std::string> get_ravelint_list(
    std::chrono::milliseconds timeout = kQueryTimeout);
std::expected<std::vector<std::string>, std::string> get_ravelint_servers(
    std::string_view libl, std::chrono::milliseconds timeout = kQueryTimeout);

// The single value of the port query, on the session whose SESSION lock the caller holds.
std::expected<std::string, RemoteError> query_server_port(
    const std::shared_ptr<SshSession>& session, std::string_view library, std::string_view server,
    Deadline deadline);

}  // namespace kormal::api
