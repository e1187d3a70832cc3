#include "shell/open_scope.h"

#include "common/percent.h"
#include "shell/resources.h"

#include <algorithm>
#include <optional>
#include <system_error>

namespace kormal::shell {
namespace {

// ASCII only: GTK sets the user's locale, and the <cctype> functions follow it.
bool ascii_alpha(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool ascii_alnum(unsigned char c) {
  return ascii_alpha(c) || (c >= '0' && c <= '9');
}

std::string lower(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  });
  return result;
}

// The scheme of an absolute URL in lower case, or nothing when `text` does not start with one.
std::optional<std::string> scheme_of(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
  if (!ascii_alpha(text[0])) return std::nullopt;
  for (const char c : text.substr(0, colon))
    if (!ascii_alnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  return lower(text.substr(0, colon));
}

// The local path of a file URL ("file:///p", "file://localhost/p", "file:/p"), percent-escapes
// decoded; nothing for another host or a bad escape.
std::optional<std::string> file_url_path(std::string_view url) {
  std::string_view rest = url.substr(url.find(':') + 1);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto host = lower(rest.substr(0, slash));
    if (!host.empty() && host != "localhost") return std::nullopt;
    rest.remove_prefix(slash);
  }
  rest = rest.substr(0, rest.find_first_of("?#"));
  return percent_decode_strict(rest);
}

bool inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator of the folder
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

}  // namespace

std::string url_origin(std::string_view url) {
  const auto scheme = scheme_of(url);
  if (!scheme) return {};
  std::string_view rest = url.substr(scheme->size() + 1);
  if (!rest.starts_with("//")) return {};
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  return *scheme + "://" + lower(authority);
}

std::expected<std::string, std::string> check_open_target(
    std::string_view target, std::span<const std::filesystem::path> folders) {
  const std::string refused =
      "not allowed to open " + std::string(target) +
      ": only http and https addresses and files in the program's folders bin and log";
  std::string path;
  if (const auto scheme = scheme_of(target)) {
    if (*scheme == "http" || *scheme == "https") {
      // A host is required: "http:foo" or "https:///x" names nothing on the web.
      const auto origin = url_origin(target);
      if (origin.size() <= scheme->size() + 3) return std::unexpected(refused);
      return std::string(target);
    }
    if (*scheme != "file") return std::unexpected(refused);
    auto local = file_url_path(target);
    if (!local) return std::unexpected(refused);
    path = std::move(*local);
  } else {
    path = target;
  }
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos)
    return std::unexpected(refused);

  std::error_code error;
  const auto resolved = std::filesystem::weakly_canonical(path, error);
  if (error) return std::unexpected(refused);
  for (const auto& folder : folders) {
    const auto base = std::filesystem::weakly_canonical(folder, error);
    if (error) continue;
    if (inside(resolved, base)) return file_url(resolved);
  }
  return std::unexpected(refused);
}

}  // namespace kormal::shell
