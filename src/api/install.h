#pragma once

#include <expected>
#include <memory>
#include <string>

#include "api/records.h"
#include "common/json.h"
#include "shell/app.h"

namespace kormal::api {

// Body of `install`: the whole automatic installation, with its progress emitted to `window`.
std::expected<Installation, std::string> install(shell::App& app,
                                                 std::shared_ptr<shell::Window> window,
                                                 std::string product, Json args);

}  // namespace kormal::api
