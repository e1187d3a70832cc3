/*
 * Picks files out of the app's resource folders by extension and modification time: the newest
 * package in "bin" and the newest job log in "log". Both searches go through for_each_entry, which
 * resolves the folder through the app and hands each entry to a visitor. Each visitor keeps a
 * running newest time and replaces its result only on a strictly later one. The package's name and
 * version come from one scan, but each getter runs its own scan.
 */
#include "api/resource_files.h"

#include "shell/resources.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <system_error>

namespace kormal::api {
namespace {

namespace fs = std::filesystem;

std::string without_double_quotes(std::string text) {
  // Removes every double quote wherever it sits, e.g. a"b.savf becomes ab.savf, before the
  // extension check runs on the name.
  std::erase(text, '"');
  return text;
}

// Walks a resource folder in listing order; a folder that cannot be listed is an empty one, and
// an entry the listing fails to deliver is passed over.
template <typename Visit>
void for_each_entry(const shell::App& app, std::string_view folder, Visit visit) {
  const auto path = app.resource_path(folder);
  // A folder the app cannot resolve visits nothing, so the callers return their empty results.
  if (!path) return;
  std::error_code error;
  fs::directory_iterator it(*path, error);
  if (error) return;
  // increment reports failure through error instead of throwing, so the loop checks it before the
  // entry is used; the end iterator is a default-constructed one.
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) return;
    visit(*it);
  }
}

}  // namespace

std::string_view extension_of(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  // A leading dot means no extension: ".savf" gives the empty text, "a.b.savf" gives "savf", and
  // "name." gives the empty text after the dot.
  if (dot == std::string_view::npos || dot == 0) return {};
  return file_name.substr(dot + 1);
}

std::string savf_version_of(std::string_view file_name) {
  const auto dash = file_name.rfind('-');
  // With no dash the whole name is taken; e.g. "pkg-1.2.savf" gives "1.2.savf" here and "1.2"
  // after the loop.
  std::string version(dash == std::string_view::npos ? file_name : file_name.substr(dash + 1));
  // Every ".savf" is erased, not just a trailing one; 5 is its length, and the search resumes at
  // the erase point.
  for (auto at = version.find(".savf"); at != std::string::npos; at = version.find(".savf", at))
    version.erase(at, 5);
  return version;
}

PackageFile find_package(const shell::App& app) {
  PackageFile package;
  std::optional<fs::file_time_type> newest;
  for_each_entry(app, "bin", [&](const fs::directory_entry& entry) {
    std::error_code error;
    if (!entry.is_regular_file(error) || error) return;
    std::string name = without_double_quotes(entry.path().filename().string());
    // The match is exact and case-sensitive, so "pkg.SAVF" is not a package.
    if (extension_of(name) != "savf") return;
    const auto time = entry.last_write_time(error);
    if (error) return;
    // Only a strictly newer time wins, so of equal times the first listed entry stays.
    if (newest && time <= *newest) return;
    newest = time;
    package.version = savf_version_of(name);
    package.name = std::move(name);
  });
  return package;
}

// Name and version asked for separately come from two scans and can differ if the folder changes
// between the calls.
std::string get_savf_name(const shell::App& app) {
  return find_package(app).name;
}
std::string get_savf_version(const shell::App& app) {
  return find_package(app).version;
}
std::string get_version(const shell::App& app) {
  return get_savf_version(app);
}

std::pair<std::string, std::string> get_joblog_url(const shell::App& app) {
  std::pair<std::string, std::string> result;
  std::int64_t newest_seconds = 0;
  for_each_entry(app, "log", [&](const fs::directory_entry& entry) {
    std::error_code error;
    if (!entry.is_regular_file(error) || error) return;
    std::string name = entry.path().filename().string();
    if (extension_of(name) != "pdf") return;
    const auto time = entry.last_write_time(error);
    if (error) return;
    // The time is converted to the system clock and floored to whole seconds, so files written
    // within the same second tie and the first listed wins. Because newest_seconds starts at 0, a
    // time at or before the epoch is never chosen.
    const auto since_epoch = std::chrono::file_clock::to_sys(time);
    const std::int64_t seconds =
        std::chrono::floor<std::chrono::seconds>(since_epoch).time_since_epoch().count();
    if (seconds <= newest_seconds) return;
    newest_seconds = seconds;
    // The first member is the URL of the full path; the second is only the file name.
    result = {file_url(entry.path()), std::move(name)};
  });
  return result;
}

std::string to_backslash_path(std::string_view path) {
  std::string converted(path);
  std::replace(converted.begin(), converted.end(), '/', '\\');
  return converted;
}

std::string file_url(const fs::path& path) {
  return shell::file_url(path);
}

}  // namespace kormal::api
