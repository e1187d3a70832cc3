#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kormal::shell {

// The folder of the executable's canonical path, or nothing when it cannot be determined.
std::optional<std::filesystem::path> executable_folder();

// `relative` is appended to `base` component by component ('/' separates components; empty ones
// are skipped), so "bin/" followed by an empty name gives base/bin without a trailing separator.
std::filesystem::path resolve_resource(const std::filesystem::path& base,
                                       std::string_view relative);

// A file:// URL of an absolute path, bytes outside the unreserved set and '/' percent-encoded.
std::string file_url(const std::filesystem::path& path);

}  // namespace kormal::shell
