#pragma once

#include "shell/app.h"

namespace kormal {

// The installer's identity, its one configured window and its icon: constants fixed at build time.
const shell::AppContext& app_context();

}  // namespace kormal
