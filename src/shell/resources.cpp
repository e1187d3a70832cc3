#include "shell/resources.h"

#include <system_error>

namespace kormal::shell {

std::optional<std::filesystem::path> executable_folder() {
  std::error_code error;
  const auto exe = std::filesystem::canonical("/proc/self/exe", error);
  if (error || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

std::filesystem::path resolve_resource(const std::filesystem::path& base,
                                       std::string_view relative) {
  std::filesystem::path result = base;
  while (!relative.empty()) {
    const auto slash = relative.find('/');
    const auto component = relative.substr(0, slash);
    if (!component.empty()) result /= component;
    if (slash == std::string_view::npos) break;
    relative.remove_prefix(slash + 1);
  }
  return result;
}

}  // namespace kormal::shell
