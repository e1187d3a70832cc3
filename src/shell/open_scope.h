#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace kormal::shell {

// The origin ("scheme://host[:port]") of an absolute URL, scheme and host in lower case; the empty
// text when `url` has no scheme followed by "//".
std::string url_origin(std::string_view url);

// What a page may ask the system to open: an http or https URL, or a file inside one of
// `folders` (a plain absolute path or a file:// URL; "..", "." and links are resolved before the
// check, so nothing steps out of a folder). Gives the URI to hand to the system, or the error
// text that the page receives.
std::expected<std::string, std::string> check_open_target(
    std::string_view target, std::span<const std::filesystem::path> folders);

}  // namespace kormal::shell
