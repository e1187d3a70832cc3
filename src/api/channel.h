#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "api/ssh_session.h"

namespace kormal::api {

// One "session" channel for one remote command. It holds a share of its session, so a session
// replaced by a new log-in lives until its last channel is freed; freeing closes the channel, and
// waits for the host's close no longer than the deadline of the channel's latest call (a query's
// time-out bounds the whole query, its close included).
class Channel {
 public:
  // Opens a channel on `session` (the caller holds SESSION while it does).
  static std::expected<Channel, RemoteError> open(std::shared_ptr<SshSession> session,
                                                  Deadline deadline);
  // Takes SESSION, opens a channel on its session and releases SESSION at once: the lock covers
  // the opening and nothing else.
  static std::expected<Channel, RemoteError> open_on_current(Deadline deadline);

  // A remote command started: `open` (`open_on_current`), then `exec` with `command`, both
  // within `deadline`.
  static std::expected<Channel, RemoteError> start(std::shared_ptr<SshSession> session,
                                                   std::string_view command, Deadline deadline);
  static std::expected<Channel, RemoteError> start_on_current(std::string_view command,
                                                              Deadline deadline);

  Channel(Channel&& other) noexcept;
  Channel& operator=(Channel&&) = delete;
  ~Channel();

  // Sends the "exec" request with `command`, unchanged; a command holding a NUL is refused.
  std::expected<void, RemoteError> exec(std::string_view command, Deadline deadline);

  // Reads both output streams until both have ended. Each pass reads at most 1024 bytes of each
  // stream that has data and calls `on_pass(error_chunk, output_chunk)` (either may be empty),
  // so the caller handles the error chunk of a pass first. The socket is waited on only when
  // both reads would block and, looked at after them, the channel has neither ended nor data
  // waiting: a command that fills one stream while the other stays silent never stalls, and a
  // read that took the other stream's last packets off the socket does not leave the loop waiting
  // on a socket that stays silent. A failed read or a passed deadline ends the reading with the
  // error text.
  using PassHandler = std::function<void(std::string_view error, std::string_view output)>;
  std::expected<void, RemoteError> read_to_end(const PassHandler& on_pass, Deadline deadline);

  // SCP, on the same non-blocking calls and waits as a command's channel (the caller holds
  // SESSION while the transfer starts). An upload of a file of `size` bytes to `path` with
  // `mode`: the host's scp has taken the announcement, and the channel takes the file's bytes.
  static std::expected<Channel, RemoteError> scp_send(std::shared_ptr<SshSession> session,
                                                      const std::string& path, int mode,
                                                      std::uint64_t size, Deadline deadline);
  // A download of `path`: the channel, from which the file's bytes follow, and the file's size as
  // the host announced it.
  struct Download;
  static std::expected<Download, RemoteError> scp_recv(std::shared_ptr<SshSession> session,
                                                       const std::string& path, Deadline deadline);

  // Writes all of `data` to the channel. A transfer goes on as long as it moves: the wait gives
  // up only when `stall` passes without a byte taken. `taken` counts the bytes that the channel
  // took, a failure part way included.
  std::expected<void, RemoteError> write_all(std::string_view data, std::chrono::milliseconds stall,
                                             std::size_t& taken);
  std::expected<void, RemoteError> write_all(std::string_view data,
                                             std::chrono::milliseconds stall);
  // Reads exactly `size` bytes of standard output into `out`; the same rule for the wait. The
  // output ending before is a failure.
  std::expected<void, RemoteError> read_exact(char* out, std::size_t size,
                                              std::chrono::milliseconds stall);
  // Sends end-of-file; waits for the host's end-of-file; closes the channel and waits for the
  // host's close.
  std::expected<void, RemoteError> send_eof(Deadline deadline);
  std::expected<void, RemoteError> wait_eof(Deadline deadline);
  std::expected<void, RemoteError> close(Deadline deadline);

 private:
  // `exec` on a channel just opened.
  static std::expected<Channel, RemoteError> started(std::expected<Channel, RemoteError> channel,
                                                     std::string_view command, Deadline deadline);
  Channel(std::shared_ptr<SshSession> session, LIBSSH2_CHANNEL* handle, Deadline deadline)
      : session_(std::move(session)), handle_(handle), close_by_(deadline) {}

  // Starts an SCP transfer with `start(handle)`, which gives the channel or null.
  template <typename Start>
  static std::expected<Channel, RemoteError> start_scp(std::shared_ptr<SshSession> session,
                                                       Start&& start, Deadline deadline);
  // Runs each libssh2 call on this channel in turn, each until done; all end by `deadline`.
  std::expected<void, RemoteError> run_steps(std::initializer_list<int (*)(LIBSSH2_CHANNEL*)> steps,
                                             Deadline deadline);
  enum class Direction { send, receive };
  // `done` counts the bytes moved, also when the transfer fails.
  template <typename Call>
  std::expected<void, RemoteError> transfer(Direction direction, std::size_t size,
                                            std::chrono::milliseconds stall, std::size_t& done,
                                            Call&& call);

  std::shared_ptr<SshSession> session_;
  LIBSSH2_CHANNEL* handle_;
  // The deadline of the latest call: freeing waits for the host's close until then at most.
  Deadline close_by_;
};

struct Channel::Download {
  Channel channel;
  std::uint64_t size = 0;
};

}  // namespace kormal::api
