#include "api/install.h"

#include "api/channel.h"
#include "api/install_commands.h"
#include "api/install_steps.h"
#include "api/joblog.h"
#include "api/package_upload.h"
#include "api/parameter_checks.h"
#include "api/query_output.h"
#include "api/resource_files.h"
#include "api/sql_query.h"
#include "api/status_events.h"

namespace kormal::api {
namespace {

// Opening the upload folder's channel and starting its command are answered by the host at once.
constexpr auto kStartTimeout = std::chrono::seconds(30);

// An installation that cannot go on: one error line, and the same text as the reply.
std::unexpected<std::string> stop(shell::Window& window, std::string text) {
  emit_error(window, text);
  return std::unexpected(std::move(text));
}

// Whether `library` holds a Ravelint server table with the library's own row, with the time-out of
// the page's queries. SESSION is held while the channel opens. A statement that fails prints the
// CLI error report, whose fourth line is a message and no path: such a library is none.
std::expected<bool, std::string> is_ravelint_library(const std::string& library) {
  const auto deadline = deadline_after(kQueryTimeout);
  auto channel = Channel::start_on_current(ravelint_library_query(library), deadline);
  if (!channel) return std::unexpected(channel.error().display());
  auto output = read_stream(*channel, Stream::output, deadline);
  if (!output) return std::unexpected(output.error().display());
  return !is_error_report(*output) && !single_value(*output).empty();
}

}  // namespace

std::expected<Installation, std::string> install(shell::App& app,
                                                 const std::shared_ptr<shell::Window>& window,
                                                 std::string_view /*product*/, const Json& args) {
  // Every value that goes into a command is checked before anything is shown or sent.
  auto parameters = read_checked_install_parameters(args);
  if (!parameters) return stop(*window, parameters.error());

  const std::string& library = parameters->ravelint_libl;
  auto ravelint = is_ravelint_library(library);
  if (!ravelint) return stop(*window, ravelint.error());
  if (!*ravelint) return stop(*window, "Invalid ravelint libl " + library + "\n");

  // The upload folder. Its channel is not read and is held until the installation ends.
  auto folder_channel = Channel::start_on_current("mkdir -p " + std::string(kUploadFolder),
                                                  deadline_after(kStartTimeout));
  if (!folder_channel) return stop(*window, folder_channel.error().display());

  // One package: the file uploaded and the version installed come from the same lookup.
  const PackageFile package = find_package(app);
  const auto local = app.resource_path("bin/" + package.name);
  const auto log = app.resource_path("log");
  if (!local || !log) return stop(*window, "failed to resolve resource");
  std::expected<void, std::string> uploaded;
  if (package.name.empty()) {
    uploaded = std::unexpected("There is no package (a .savf file) in " + local->string());
  } else {
    uploaded =
        upload_savf(*window, *local, std::string(kUploadFolder) + "/" + package.name, package.name);
  }
  if (!uploaded) {
    emit_error(*window, "Error: " + uploaded.error());
    return std::unexpected(std::move(uploaded.error()));
  }

  const bool failed =
      install_steps(window, *parameters, package.name, kUploadFolder, package.version);
  const bool downloaded =
      !failed && download_joblog(*log / joblog_file_name_now(), std::string(kJoblogRemotePath));

  Status closing;
  if (failed) {
    closing.error = true;
    closing.message = "Warnings or errors durring installation";
  }
  emit_status(*window, closing);
  if (failed) return std::unexpected("Errors");
  return Installation{true, downloaded};
}

}  // namespace kormal::api
