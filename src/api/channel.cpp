#include "api/channel.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace kormal::api {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kReadSize = 1024;
// Freeing waits this long for the host to close its side.
constexpr auto kCloseTimeout = 2s;

}  // namespace

std::expected<Channel, RemoteError> Channel::started(std::expected<Channel, RemoteError> channel,
                                                     std::string_view command, Deadline deadline) {
  if (!channel) return channel;
  if (auto exec = channel->exec(command, deadline); !exec)
    return std::unexpected(std::move(exec.error()));
  return channel;
}

std::expected<Channel, RemoteError> Channel::open(std::shared_ptr<SshSession> session,
                                                  Deadline deadline) {
  if (!session->logged_in())
    return std::unexpected(RemoteError::engine("Not logged in to the host: log in first"));
  LIBSSH2_CHANNEL* handle = nullptr;
  auto opened = session->run(
      [&](LIBSSH2_SESSION* s) {
        handle = libssh2_channel_open_ex(s, "session", sizeof "session" - 1,
                                         LIBSSH2_CHANNEL_WINDOW_DEFAULT,
                                         LIBSSH2_CHANNEL_PACKET_DEFAULT, nullptr, 0);
        return handle ? 0 : libssh2_session_last_errno(s);
      },
      deadline);
  if (!opened) return std::unexpected(opened.error());
  return Channel(std::move(session), handle, deadline);
}

std::expected<Channel, RemoteError> Channel::open_on_current(Deadline deadline) {
  return open(get_session().session(), deadline);
}

std::expected<Channel, RemoteError> Channel::start(std::shared_ptr<SshSession> session,
                                                   std::string_view command, Deadline deadline) {
  return started(open(std::move(session), deadline), command, deadline);
}

std::expected<Channel, RemoteError> Channel::start_on_current(std::string_view command,
                                                              Deadline deadline) {
  return started(open_on_current(deadline), command, deadline);
}

Channel::Channel(Channel&& other) noexcept
    : session_(std::move(other.session_)),
      handle_(std::exchange(other.handle_, nullptr)),
      close_by_(other.close_by_) {}

Channel::~Channel() {
  if (!handle_) return;
  // A host that does not answer the close keeps the channel in its session until the session
  // itself is freed; that is no reason to wait longer. Nor past the latest call's deadline: a
  // query that timed out on a frozen host would otherwise hold the main thread beyond its
  // time-out. A passed deadline still leaves one attempt, which sends the close.
  auto until = Clock::now() + kCloseTimeout;
  if (close_by_) until = std::min(until, *close_by_);
  (void)session_->run([this](LIBSSH2_SESSION*) { return libssh2_channel_free(handle_); }, until);
}

std::expected<void, RemoteError> Channel::exec(std::string_view command, Deadline deadline) {
  // OpenSSH drops the whole connection on a request whose command holds a NUL; refusing it here
  // keeps the session for the commands that follow.
  if (command.find('\0') != std::string_view::npos)
    return std::unexpected(
        RemoteError::engine("The command contains a NUL character and cannot be sent"));
  close_by_ = deadline;
  auto started = session_->run_request(
      [&](LIBSSH2_SESSION*) {
        return libssh2_channel_process_startup(handle_, "exec", sizeof "exec" - 1, command.data(),
                                               static_cast<unsigned>(command.size()));
      },
      deadline);
  if (!started) return std::unexpected(started.error());
  return {};
}

std::expected<void, RemoteError> Channel::read_to_end(const PassHandler& on_pass,
                                                      Deadline deadline) {
  close_by_ = deadline;
  std::array<char, kReadSize> output{};
  std::array<char, kReadSize> error{};
  // A stream whose read gave 0 bytes has ended: libssh2 says so only once the host has sent its
  // end (or closed the channel) and nothing of that stream is left, and nothing follows the end.
  bool output_ended = false;
  bool error_ended = false;
  for (;;) {
    if (deadline && Clock::now() >= *deadline) return std::unexpected(RemoteError::timed_out());
    ssize_t output_read = 0;
    ssize_t error_read = 0;
    bool idle = false;
    std::optional<RemoteError> failure;
    const auto wait = session_->locked([&](LIBSSH2_SESSION* session) {
      if (!output_ended)
        output_read = libssh2_channel_read_ex(handle_, 0, output.data(), kReadSize);
      if (!error_ended) error_read = libssh2_channel_read_ex(handle_, 1, error.data(), kReadSize);
      for (const ssize_t rc : {output_read, error_read})
        if (rc < 0 && rc != LIBSSH2_ERROR_EAGAIN && !failure)
          failure = session_->last_error(static_cast<int>(rc));
      // Either read may have taken the other stream's data, its end or the close off the socket.
      // So the socket is waited on only when every read made said it would block and, looked at
      // after the reads, the channel has not ended and holds no data for either stream; or when
      // libssh2 must send before it can read on (a window adjustment), which only the socket's
      // readiness for writing lets go on.
      const bool would_block = (output_ended || output_read == LIBSSH2_ERROR_EAGAIN) &&
                               (error_ended || error_read == LIBSSH2_ERROR_EAGAIN);
      const bool must_send =
          (libssh2_session_block_directions(session) & LIBSSH2_SESSION_BLOCK_OUTBOUND) != 0;
      idle = would_block && (must_send || (libssh2_channel_eof(handle_) == 0 &&
                                           libssh2_poll_channel_read(handle_, 1) == 0));
    });
    output_ended = output_ended || output_read == 0;
    error_ended = error_ended || error_read == 0;
    const std::string_view error_chunk(error.data(), error_read > 0 ? error_read : 0);
    const std::string_view output_chunk(output.data(), output_read > 0 ? output_read : 0);
    if (!error_chunk.empty() || !output_chunk.empty()) on_pass(error_chunk, output_chunk);
    if (failure) return std::unexpected(std::move(*failure));
    if (output_ended && error_ended) return {};
    if (idle && !session_->wait_socket(wait, deadline))
      return std::unexpected(RemoteError::timed_out());
  }
}

template <typename Start>
std::expected<Channel, RemoteError> Channel::start_scp(std::shared_ptr<SshSession> session,
                                                       Start&& start, Deadline deadline) {
  if (!session->logged_in())
    return std::unexpected(RemoteError::engine("Not logged in to the host: log in first"));
  LIBSSH2_CHANNEL* handle = nullptr;
  // The exec request of the host's scp is answered like a command's: one request at a time.
  auto started = session->run_request(
      [&](LIBSSH2_SESSION* s) {
        handle = start(s);
        return handle ? 0 : libssh2_session_last_errno(s);
      },
      deadline);
  if (!started) return std::unexpected(std::move(started.error()));
  return Channel(std::move(session), handle, deadline);
}

std::expected<Channel, RemoteError> Channel::scp_send(std::shared_ptr<SshSession> session,
                                                      const std::string& path, int mode,
                                                      std::uint64_t size, Deadline deadline) {
  return start_scp(
      std::move(session),
      [&](LIBSSH2_SESSION* s) {
        return libssh2_scp_send64(s, path.c_str(), mode, static_cast<libssh2_int64_t>(size), 0, 0);
      },
      deadline);
}

std::expected<Channel::Download, RemoteError> Channel::scp_recv(std::shared_ptr<SshSession> session,
                                                                const std::string& path,
                                                                Deadline deadline) {
  libssh2_struct_stat stat{};
  auto channel = start_scp(
      std::move(session),
      [&](LIBSSH2_SESSION* s) { return libssh2_scp_recv2(s, path.c_str(), &stat); }, deadline);
  if (!channel) return std::unexpected(std::move(channel.error()));
  const auto size = stat.st_size > 0 ? static_cast<std::uint64_t>(stat.st_size) : 0;
  return Download{std::move(*channel), size};
}

// Moves `size` bytes with `call(offset, count)`, one non-blocking libssh2 call after another
// under the inner lock. A call that moves nothing waits for the socket, outside the lock; each
// byte moved starts the stall time afresh. A read that gives 0 bytes has met the end of the
// host's output; a write that takes 0 bytes found the host's window shut and waits for it.
template <typename Call>
std::expected<void, RemoteError> Channel::transfer(Direction direction, std::size_t size,
                                                   std::chrono::milliseconds stall,
                                                   std::size_t& done, Call&& call) {
  done = 0;
  auto deadline = Clock::now() + stall;
  close_by_ = deadline;
  while (done < size) {
    ssize_t rc = 0;
    RemoteError failure;
    const auto wait = session_->locked([&](LIBSSH2_SESSION*) {
      rc = call(done, size - done);
      if (rc < 0 && rc != LIBSSH2_ERROR_EAGAIN)
        failure = session_->last_error(static_cast<int>(rc));
    });
    if (rc > 0) {
      done += static_cast<std::size_t>(rc);
      deadline = Clock::now() + stall;
      close_by_ = deadline;
      continue;
    }
    if (rc < 0 && rc != LIBSSH2_ERROR_EAGAIN) return std::unexpected(std::move(failure));
    if (rc == 0 && direction == Direction::receive)
      return std::unexpected(RemoteError::engine("The host ended the transfer early"));
    // Nothing moved: the socket, or the host's window, is full or empty for now.
    if (!session_->wait_socket(wait, deadline)) return std::unexpected(RemoteError::timed_out());
  }
  return {};
}

std::expected<void, RemoteError> Channel::write_all(std::string_view data,
                                                    std::chrono::milliseconds stall,
                                                    std::size_t& taken) {
  return transfer(Direction::send, data.size(), stall, taken,
                  [&](std::size_t offset, std::size_t count) {
                    return libssh2_channel_write_ex(handle_, 0, data.data() + offset, count);
                  });
}

std::expected<void, RemoteError> Channel::write_all(std::string_view data,
                                                    std::chrono::milliseconds stall) {
  std::size_t taken = 0;
  return write_all(data, stall, taken);
}

std::expected<void, RemoteError> Channel::read_exact(char* out, std::size_t size,
                                                     std::chrono::milliseconds stall) {
  std::size_t got = 0;
  return transfer(Direction::receive, size, stall, got, [&](std::size_t offset, std::size_t count) {
    return libssh2_channel_read_ex(handle_, 0, out + offset, count);
  });
}

std::expected<void, RemoteError> Channel::run_steps(
    std::initializer_list<int (*)(LIBSSH2_CHANNEL*)> steps, Deadline deadline) {
  close_by_ = deadline;
  for (auto* step : steps) {
    auto done = session_->run([&](LIBSSH2_SESSION*) { return step(handle_); }, deadline);
    if (!done) return std::unexpected(std::move(done.error()));
  }
  return {};
}

std::expected<void, RemoteError> Channel::send_eof(Deadline deadline) {
  return run_steps({libssh2_channel_send_eof}, deadline);
}

std::expected<void, RemoteError> Channel::wait_eof(Deadline deadline) {
  return run_steps({libssh2_channel_wait_eof}, deadline);
}

std::expected<void, RemoteError> Channel::close(Deadline deadline) {
  return run_steps({libssh2_channel_close, libssh2_channel_wait_closed}, deadline);
}

}  // namespace kormal::api
