#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "shell/app.h"

namespace kormal::api {

// The package: the newest regular file in "bin" whose extension is exactly "savf" (links
// followed; of equal modification times the first listed wins). The file that is uploaded and the
// version passed to the install program both come from this one choice.
struct PackageFile {
  std::string name;     // double quotes removed
  std::string version;  // see `savf_version_of`
};
PackageFile find_package(const shell::App& app);

// File name of the package, or the empty text.
std::string get_savf_name(const shell::App& app);
// Version of the package, or the empty text.
std::string get_savf_version(const shell::App& app);
// Body of the blocking command `get_version`.
std::string get_version(const shell::App& app);

// The newest "*.pdf" file in "log" by whole seconds of modification time (the first listed of
// equals): its file:// URL and its file name, or two empty texts.
std::pair<std::string, std::string> get_joblog_url(const shell::App& app);

// Every '/' turned into '\'.
std::string to_backslash_path(std::string_view path);

// The text after the name's last '.', unless that dot is the name's first character.
std::string_view extension_of(std::string_view file_name);
// The part of a package file name after its last '-', with every ".savf" removed.
std::string savf_version_of(std::string_view file_name);
// A file:// URL of an absolute path, bytes outside the unreserved set percent-encoded.
std::string file_url(const std::filesystem::path& path);

}  // namespace kormal::api
