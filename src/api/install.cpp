#include "api/install.h"

#include "api/not_available.h"

namespace kormal::api {

// This build carries no installation; the parameters are those the task hands over.
// NOLINTBEGIN(performance-unnecessary-value-param)

std::expected<Installation, std::string> install(shell::App&, std::shared_ptr<shell::Window>,
                                                 std::string, Json) {
  return std::unexpected(not_available("install"));
}

// NOLINTEND(performance-unnecessary-value-param)

}  // namespace kormal::api
