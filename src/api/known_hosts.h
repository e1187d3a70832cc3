#pragma once

#include <libssh2.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "api/remote_error.h"

namespace kormal::api {

// Checks the key that the handshaken session `handle` presents against the OpenSSH-format file
// `file`: the first key seen for a host is recorded (the file and its folder are created); a key
// that differs from the recorded one, or of another type than the recorded ones, refuses the
// log-in with a text that says what changed and names the file. `port` other than 22 is recorded
// as "[host]:port". Called under the session's inner lock.
std::expected<void, RemoteError> check_host_key(LIBSSH2_SESSION* handle, std::string_view host,
                                                int port, const std::filesystem::path& file);

}  // namespace kormal::api
