/*
 * Holds the remote errors that need libssh2 or the system's error texts: the time-out is built and
 * recognised by origin and code, and `display` formats each origin.
 */
#include "api/remote_error.h"

#include <libssh2.h>

#include "common/system_error.h"

namespace kormal::api {

RemoteError RemoteError::timed_out() {
  return session(LIBSSH2_ERROR_TIMEOUT, "Timed out waiting for the host");
}

// A system error that happens to carry the same number is not a time-out.
bool RemoteError::is_timeout() const {
  return origin == Origin::session && code == LIBSSH2_ERROR_TIMEOUT;
}

std::string RemoteError::display() const {
  switch (origin) {
    case Origin::session:
      return "[Session(" + std::to_string(code) + ")] " + text;
    case Origin::system:
      return os_error_text(code, text);
    case Origin::engine:
      // Engine errors, like any origin not listed, show their text alone.
      break;
  }
  return text;
}

}  // namespace kormal::api
