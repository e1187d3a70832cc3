#pragma once

#include <libssh2.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/remote_error.h"

namespace kormal::api {

using Clock = std::chrono::steady_clock;
// When a wait gives up; none for waits that only a broken connection ends (an installation's
// commands run for minutes in silence).
using Deadline = std::optional<Clock::time_point>;

inline Deadline deadline_after(std::chrono::milliseconds limit) {
  return Clock::now() + limit;
}

// One SSH session to the host: the libssh2 handle, the TCP connection it owns and the inner lock.
//
// libssh2 runs in non-blocking mode: every call is made under the inner lock for the length of
// that one call, and the waits for the socket happen outside it. So a command that stays silent
// never keeps the other users of the session (the queries of the page) from their own calls.
class SshSession {
 public:
  // A new, unconnected session. Running out of memory here is fatal.
  SshSession();
  ~SshSession();
  SshSession(const SshSession&) = delete;
  SshSession& operator=(const SshSession&) = delete;

  // Connects to `port` of the first of `addresses` (those of `host`) that accepts and logs in.
  // `host` is the name under which the host key is recorded in `known_hosts`. Only a new session
  // is connected.
  std::expected<void, RemoteError> log_in(std::vector<sockaddr_storage> addresses,
                                          std::string_view host, int port, std::string_view user,
                                          std::string_view password,
                                          const std::filesystem::path& known_hosts);

  bool logged_in() const { return logged_in_.load(); }

  // Makes the libssh2 call `call(handle)` under the inner lock. While it would block, waits for
  // the socket outside the lock and calls again, until `deadline`. Gives the call's result (not
  // negative), or its error (libssh2's code and message; `RemoteError::timed_out` at the deadline).
  template <typename Call>
  std::expected<int, RemoteError> run(Call&& call, Deadline deadline);

  // What a call that would block waits for.
  struct SocketWait {
    int directions = 0;          // libssh2_session_block_directions after the call
    std::uint64_t activity = 0;  // the count of lock holds after the call
  };
  // `run` for a channel request that waits for the host's success or failure answer (the "exec"
  // request). One such request at a time: libssh2 1.10 takes the answer to another channel's
  // request, when it reads that first, as a failure of its own ("Failed waiting for channel
  // success"). Lock order: SESSION, this, the inner lock.
  template <typename Call>
  std::expected<int, RemoteError> run_request(Call&& call, Deadline deadline) {
    std::lock_guard one_at_a_time(requests_);
    return run(std::forward<Call>(call), deadline);
  }

  // For a group of non-blocking calls that must happen under one hold of the inner lock: calls
  // `body(handle)`; `wait_socket` then waits as `run` does.
  template <typename Body>
  SocketWait locked(Body&& body);
  // Waits until the socket is ready in the directions libssh2 asked for, another user of the
  // session has made a call (it may have read our data from the socket), or `deadline` passes
  // (then false).
  bool wait_socket(const SocketWait& wait, Deadline deadline) const;
  // The error `code` that the latest call under the lock gave, with libssh2's message; only from
  // inside `locked`.
  RemoteError last_error(int code) const;

 private:
  std::mutex inner_;
  std::mutex requests_;
  LIBSSH2_SESSION* handle_ = nullptr;
  int socket_ = -1;
  std::atomic<bool> logged_in_{false};
  // Counts the holds of the inner lock: a call of another thread may have read the data that a
  // waiter waits for from the socket.
  std::atomic<std::uint64_t> activity_{0};
};

template <typename Call>
std::expected<int, RemoteError> SshSession::run(Call&& call, Deadline deadline) {
  for (;;) {
    int rc = 0;
    RemoteError error;
    const auto wait = locked([&](LIBSSH2_SESSION* handle) {
      rc = call(handle);
      if (rc < 0 && rc != LIBSSH2_ERROR_EAGAIN) error = last_error(rc);
    });
    if (rc >= 0) return rc;
    if (rc != LIBSSH2_ERROR_EAGAIN) return std::unexpected(std::move(error));
    if (!wait_socket(wait, deadline)) return std::unexpected(RemoteError::timed_out());
  }
}

template <typename Body>
SshSession::SocketWait SshSession::locked(Body&& body) {
  std::lock_guard lock(inner_);
  body(handle_);
  return {libssh2_session_block_directions(handle_), ++activity_};
}

// The process's session: a lock around a shared pointer to the session object. Channels hold
// their own share, so a replaced session lives until its last channel is freed. Lock order:
// SESSION, then the inner lock of the session object.
class SessionLock {
 public:
  explicit SessionLock(std::unique_lock<std::mutex> lock, std::shared_ptr<SshSession>& slot)
      : lock_(std::move(lock)), slot_(slot) {}

  const std::shared_ptr<SshSession>& session() const { return slot_; }
  // Puts `session` in place of the current one; the old one loses the share that SESSION held.
  void replace(std::shared_ptr<SshSession> session) { slot_ = std::move(session); }
  void unlock() { lock_.unlock(); }

 private:
  std::unique_lock<std::mutex> lock_;
  std::shared_ptr<SshSession>& slot_;
};

// Takes the lock of SESSION; the first call of the process creates the unconnected session.
SessionLock get_session();

// The log-in: resolves `host`, puts a new session in place of the old one and connects it to
// `port` (22 for the wizard) with the user and password. A failed name resolution leaves SESSION
// as it was; any later failure leaves the new, unconnected session in place.
std::expected<void, RemoteError> connect(std::string_view user, std::string_view password,
                                         std::string_view host, int port = 22);

// Where host keys are recorded: $XDG_CONFIG_HOME/kormal/known_hosts, or
// ~/.config/kormal/known_hosts.
std::filesystem::path known_hosts_path();

}  // namespace kormal::api
