/*
 * Builds the remote command that runs an SQL statement through QZDFMDB2 and reads one output
 * stream of a command, whole. run_and_read starts a channel on the session and passes it to
 * read_stream with the same deadline, so starting the channel and reading it share one time limit.
 */
#include "api/sql_query.h"

#include "api/ibmi_names.h"
#include "common/utf8.h"

namespace kormal::api {

std::string query_command(std::string_view statement) {
  std::string cl = "call QSYS/QZDFMDB2 '";
  for (const char c : statement) {
    // Single quotes are doubled to stay inside the CL string literal, e.g. it's becomes it''s.
    if (c == '\'') cl += '\'';
    cl += c;
  }
  cl += '\'';
  return "system \"" + escape_in_double_quotes(cl) + "\"";
}

std::expected<std::string, RemoteError> read_stream(Channel& channel, Stream stream,
                                                    Deadline deadline) {
  // The other stream is read too and left aside, so that it cannot fill the channel's window.
  Utf8StreamDecoder decoder;
  std::string text;
  auto read = channel.read_to_end(
      [&](std::string_view error, std::string_view output) {
        // Both streams arrive in each callback, but only the chosen one is fed to the decoder.
        text += decoder.feed(stream == Stream::error ? error : output);
      },
      deadline);
  if (!read) return std::unexpected(read.error());
  // What finish returns after the last chunk is appended to the text.
  return text + decoder.finish();
}

std::expected<std::string, RemoteError> run_and_read(const std::shared_ptr<SshSession>& session,
                                                     std::string_view command, Stream stream,
                                                     Deadline deadline) {
  auto channel = Channel::start(session, command, deadline);
  if (!channel) return std::unexpected(std::move(channel.error()));
  return read_stream(*channel, stream, deadline);
}

}  // namespace kormal::api
