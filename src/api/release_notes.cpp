#include "api/release_notes.h"

#include "api/not_available.h"

namespace kormal::api {

std::expected<std::string, std::string> get_readme(const shell::App&) {
  return std::unexpected(not_available("get_readme"));
}

std::expected<void, std::string> open_md(shell::App&) {
  return std::unexpected(not_available("open_md"));
}

std::expected<void, std::string> open_file(shell::App&) {
  return std::unexpected(not_available("open_file"));
}

}  // namespace kormal::api
