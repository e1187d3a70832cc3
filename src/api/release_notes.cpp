/*
 * Serves the release-notes and job-log windows. `get_readme` locates "bin/README.md", reads it
 * whole, rejects invalid UTF-8 by giving its byte position, and converts it to HTML. A conversion
 * exception is turned into an error text. The two `open_` functions describe a 1024 × 800 window
 * and give whatever `build_window` returns.
 */
#include "api/release_notes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>

#include "api/markdown.h"
#include "api/resource_files.h"
#include "common/system_error.h"
#include "common/utf8.h"

namespace kormal::api {
namespace {

// Called by `unique_ptr` only for a file that `fopen` actually opened.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// The whole file as bytes, or an error text that names the file and what went wrong.
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path) {
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::unexpected("cannot open " + path.string() + ": " + os_error_text(errno));
  std::string content;
  char buffer[64 * 1024];
  for (;;) {
    // A short read means either the end of the file or an error; `ferror` below tells the two
    // apart.
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
    content.append(buffer, got);
    if (got < sizeof buffer) break;
  }
  if (std::ferror(file.get()))
    return std::unexpected("cannot read " + path.string() + ": " + os_error_text(errno));
  return content;
}

}  // namespace

std::expected<std::string, std::string> get_readme(const shell::App& app) {
  const auto path = app.resource_path("bin/README.md");
  if (!path)
    return std::unexpected(
        std::string("cannot find the release notes: the program's folder is unknown"));
  auto markdown = read_whole_file(*path);
  if (!markdown) return std::unexpected(std::move(markdown.error()));
  if (const auto bad = first_invalid_utf8(*markdown))
    return std::unexpected(path->string() + " is not valid UTF-8 (byte " + std::to_string(*bad) +
                           ")");
  try {
    return markdown_to_html(*markdown);
  } catch (const std::exception& error) {
    // Only a text too large for the parser or for memory gets here; the task must still reply.
    return std::unexpected("cannot convert " + path->string() + ": " + error.what());
  }
}

std::expected<void, std::string> open_md(shell::App& app) {
  shell::WindowDescription window;
  window.label = "readme";
  window.url = "readme.html";
  window.title = "Release Notes";
  window.width = 1024.0;
  window.height = 800.0;
  return app.build_window(std::move(window));
}

std::expected<void, std::string> open_file(shell::App& app) {
  auto [url, name] = get_joblog_url(app);
  // An empty URL stands for no job log, which is a success that opens no window.
  if (url.empty()) return {};
  shell::WindowDescription window;
  window.label = "label";
  window.url = std::move(url);
  window.external = true;
  window.title = std::move(name);
  window.width = 1024.0;
  window.height = 800.0;
  return app.build_window(std::move(window));
}

}  // namespace kormal::api
