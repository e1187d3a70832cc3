#include "api/catalogue.h"

#include "api/not_available.h"

namespace kormal::api {

std::expected<bool, std::string> check_library_exists(std::string_view) {
  return std::unexpected(not_available("check_library_exists"));
}

std::expected<std::string, std::string> check_server_exists(std::string_view, std::string_view) {
  return std::unexpected(not_available("check_server_exists"));
}

std::expected<std::vector<std::string>, std::string> get_ravelint_list() {
  return std::unexpected(not_available("get_ravelint_list"));
}

std::expected<std::vector<std::string>, std::string> get_ravelint_servers(std::string_view) {
  return std::unexpected(not_available("get_ravelint_servers"));
}

}  // namespace kormal::api
