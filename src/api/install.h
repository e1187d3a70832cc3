#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "api/records.h"
#include "common/json.h"
#include "shell/app.h"

namespace kormal::api {

// Body of `install`: the whole automatic installation, with its progress emitted to `window`.
// `product` names the product as the page calls it ("kormal"); the installation does not use it.
std::expected<Installation, std::string> install(shell::App& app,
                                                 const std::shared_ptr<shell::Window>& window,
                                                 std::string_view product, const Json& args);

}  // namespace kormal::api
