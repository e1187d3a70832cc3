#pragma once

#include <string>

#include "api/records.h"

namespace kormal::api {

// Body of `verify_connection`: replaces the process's SSH session with a fresh one and logs it in
// to `host` on port 22. A failed log-in is reported inside the Status (error set, the error text
// as message), never as an error reply.
Status verify_connection(const std::string& host, const std::string& user,
                         const std::string& password);

}  // namespace kormal::api
