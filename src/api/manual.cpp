#include "api/manual.h"

#include "api/install_commands.h"
#include "api/manual_page.h"
#include "api/parameter_checks.h"
#include "api/resource_files.h"
#include "api/status_events.h"
#include "common/utf8.h"

namespace kormal::api {
namespace {

std::unexpected<std::string> refuse(shell::Window& window, std::string text) {
  emit_error(window, text);
  return std::unexpected(std::move(text));
}

}  // namespace

std::expected<void, std::string> install_manuel(shell::App& app,
                                                const std::shared_ptr<shell::Window>& window,
                                                const Json& args) {
  // The page shows the values as commands to type: they are checked as for the installation.
  auto parameters = read_checked_install_parameters(args);
  if (!parameters) return refuse(*window, parameters.error());

  // One package: the file named and the version in the install command come from one lookup.
  const PackageFile package = find_package(app);
  const auto package_path = app.resource_path("bin/" + package.name);
  const auto bin_path = app.resource_path("bin");
  if (!package_path || !bin_path) return refuse(*window, "failed to resolve resource");
  for (const auto* path : {&*package_path, &*bin_path})
    if (first_invalid_utf8(path->string()))
      return refuse(*window, "The path " + decode_utf8(path->string()) +
                                 " cannot be shown: it is not valid Unicode text");

  Status page;
  page.message = manual_page_text({std::string(kUploadFolder), package.name, package.version,
                                   package_path->string(), bin_path->string(), *parameters});
  emit_status(*window, page);
  return {};
}

}  // namespace kormal::api
