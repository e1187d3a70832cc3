#pragma once

#include <memory>
#include <string_view>

#include "api/install_parameters.h"
#include "shell/app.h"

namespace kormal::api {

// The installation on the host once the package is uploaded to `folder`: the two preparation
// batches, then the install program with the checked `parameters` and `version`. Every command
// goes through the runner, which streams its output to `window`; the sequence adds its own
// records and the phase events "install-start", "install-prepare-end" and
// "install-command-end". Batch 2 and the install program run only when everything before was
// clean. Gives true when any command wrote error output (or could not be run).
bool install_steps(const std::shared_ptr<shell::Window>& window,
                   const InstallParameters& parameters, std::string_view package,
                   std::string_view folder, std::string_view version);

}  // namespace kormal::api
