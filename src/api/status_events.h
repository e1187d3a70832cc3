#pragma once

#include <string_view>

#include "api/records.h"
#include "shell/app.h"

namespace kormal::api {

// What an installation or the manual page tells the page: "install-status" events, each carrying
// the compact JSON text of one Status, and the name-only phase events. The page renders messages
// as HTML, so text that is not the program's own markup goes through `escape_html` first.

// Sends `status` as one "install-status" event.
void emit_status(shell::Window& window, const Status& status);

// One chunk of a remote command's output as it arrived, as text: standard error is an error line.
void emit_output(shell::Window& window, std::string_view text, bool error);

// An error line of the installation's own: `text` (a failure's display text) as text.
void emit_error(shell::Window& window, std::string_view text);

// "install-start", "install-prepare-end" or "install-command-end", carrying the empty text.
void emit_phase(shell::Window& window, std::string_view event);

}  // namespace kormal::api
