#pragma once

#include <string>

namespace kormal::api {

// What went wrong in a remote action: where the failure comes from, its code there and its text.
// Decisions (a time-out, a lost connection) are taken on the origin and the code; what the user
// reads is `display()`.
struct RemoteError {
  enum class Origin {
    session,  // libssh2: `code` is its negative error code, `text` its message
    system,   // the operating system or its resolver: `code` is the error number
    engine,   // found by the engine itself (a refused value, no log-in): no code
  };
  Origin origin = Origin::engine;
  int code = 0;
  std::string text;

  static RemoteError session(int code, std::string text) {
    return {Origin::session, code, std::move(text)};
  }
  static RemoteError system(int code, std::string text) {
    return {Origin::system, code, std::move(text)};
  }
  static RemoteError engine(std::string text) { return {Origin::engine, 0, std::move(text)}; }
  // A wait for the host that gave up at its deadline: libssh2's LIBSSH2_ERROR_TIMEOUT.
  static RemoteError timed_out();

  bool is_timeout() const;

  // "[Session({code})] {text}" for libssh2's errors, "{text} (os error {code})" for the system's,
  // the text alone for the engine's own.
  std::string display() const;

  bool operator==(const RemoteError&) const = default;
};

}  // namespace kormal::api
