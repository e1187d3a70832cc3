#pragma once

#include <expected>
#include <memory>
#include <string>

#include "common/json.h"
#include "shell/app.h"

namespace kormal::api {

// Body of `install_manuel`: emits the manual instruction page to `window` as one progress record.
std::expected<void, std::string> install_manuel(shell::App& app,
                                                const std::shared_ptr<shell::Window>& window,
                                                const Json& args);

}  // namespace kormal::api
