#pragma once

#include <expected>
#include <string>

#include "shell/app.h"

namespace kormal::api {

// Body of `get_readme`: "bin/README.md" converted to HTML.
std::expected<std::string, std::string> get_readme(const shell::App& app);
// Body of `open_md`: the release-notes window "readme".
std::expected<void, std::string> open_md(shell::App& app);
// Body of `open_file`: the newest job log in the window "label"; nothing when there is none.
std::expected<void, std::string> open_file(shell::App& app);

}  // namespace kormal::api
