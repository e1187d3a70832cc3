#include "shell/resources.h"

#include <system_error>

namespace kormal::shell {

std::optional<std::filesystem::path> executable_folder() {
  std::error_code error;
  // Resolves Linux's /proc/self/exe link to a real path; the error_code overload reports failure
  // instead of throwing.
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
    // Skipping empty parts also means a leading "/" cannot make the appended path absolute and
    // replace `base`: "/x" gives base/x.
    if (!component.empty()) result /= component;
    if (slash == std::string_view::npos) break;
    relative.remove_prefix(slash + 1);
  }
  return result;
}

std::string file_url(const std::filesystem::path& path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (const unsigned char c : path.string()) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += hex[c >> 4];
      url += hex[c & 0x0F];
    }
  }
  return url;
}

}  // namespace kormal::shell
