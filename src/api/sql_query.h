#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "api/channel.h"
#include "api/ssh_session.h"

namespace kormal::api {

// How long a query of the page may wait for the host: the page's window handles nothing else
// meanwhile.
inline constexpr std::chrono::milliseconds kQueryTimeout = std::chrono::seconds(30);

// The remote command that runs `statement` through QSYS/QZDFMDB2:
//   system "call QSYS/QZDFMDB2 '{statement, single quotes doubled}'"
// Inside the double quotes $, `, " and \ are escaped for the host's shell.
std::string query_command(std::string_view statement);

// What a command wrote on one stream, read whole and decoded (standard error, or standard output).
enum class Stream { output, error };
std::expected<std::string, RemoteError> read_stream(Channel& channel, Stream stream,
                                                    Deadline deadline);

// Starts `command` on a new channel of `session` and reads what it writes on `stream`, whole.
std::expected<std::string, RemoteError> run_and_read(const std::shared_ptr<SshSession>& session,
                                                     std::string_view command, Stream stream,
                                                     Deadline deadline);

}  // namespace kormal::api
