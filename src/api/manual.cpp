#include "api/manual.h"

#include "api/not_available.h"

namespace kormal::api {

std::expected<void, std::string> install_manuel(shell::App&, std::shared_ptr<shell::Window>, Json) {
  return std::unexpected(not_available("install_manuel"));
}

}  // namespace kormal::api
