#include "api/manual.h"

#include "api/not_available.h"

namespace kormal::api {

// This build carries no installation; the parameters are those the task hands over.
// NOLINTBEGIN(performance-unnecessary-value-param)

std::expected<void, std::string> install_manuel(shell::App&, std::shared_ptr<shell::Window>, Json) {
  return std::unexpected(not_available("install_manuel"));
}

// NOLINTEND(performance-unnecessary-value-param)

}  // namespace kormal::api
