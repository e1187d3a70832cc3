#include "api/install.h"

#include "api/not_available.h"

namespace kormal::api {

std::expected<Installation, std::string> install(shell::App&, std::shared_ptr<shell::Window>,
                                                 std::string, Json) {
  return std::unexpected(not_available("install"));
}

}  // namespace kormal::api
