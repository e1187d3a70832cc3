/*
 * Runs the installation on the host as three command runs framed by status records and phase
 * events. The intro lines and a "Preparing" block come first, then both preparation batches, then
 * an "Installing" block, the shown command line and the install program; run_commands gives true
 * on failure, and that value becomes the function's result.
 */
#include "api/install_steps.h"

#include "api/html_text.h"
#include "api/install_commands.h"
#include "api/remote_command.h"
#include "api/status_events.h"

namespace kormal::api {
namespace {

void emit_line(shell::Window& window, std::string message, bool update) {
  Status status;
  status.update = update;
  status.message = std::move(message);
  emit_status(window, status);
}

}  // namespace

bool install_steps(const std::shared_ptr<shell::Window>& window,
                   const InstallParameters& parameters, std::string_view package,
                   std::string_view folder, std::string_view version) {
  emit_line(*window, std::string(kFirstIntroLine), false);
  emit_line(*window, std::string(kSecondIntroLine), false);
  emit_phase(*window, "install-start");
  emit_line(*window, phase_block("Preparing"), true);
  // Batch 2 runs only after a clean batch 1, and "install-prepare-end" is emitted either way,
  // before an early return that sends no closing line.
  bool failed = run_commands(window, preparation_batch_1(package, folder), folder);
  if (!failed) failed = run_commands(window, preparation_batch_2(), folder);
  emit_phase(*window, "install-prepare-end");
  if (failed) return true;

  emit_line(*window, phase_block("Installing"), true);
  // The call's values are text in the page's log; the version comes from a file name.
  emit_line(*window, command_line(escape_html(install_program_call(parameters, folder, version))),
            true);
  failed = run_commands(window, install_list(parameters, folder, version), folder);
  emit_phase(*window, "install-command-end");
  // The same `failed` picks "aborted" or "complete" for the closing line.
  emit_line(*window, closing_line(failed), true);
  return failed;
}

}  // namespace kormal::api
