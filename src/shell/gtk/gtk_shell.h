#pragma once

#include <expected>
#include <string>

#include "shell/app.h"
#include "shell/command_call.h"

namespace kormal::shell {

struct RunOptions {
  // Lets WebKitWebDriver drive the program: the window "main" is made when the driver's session
  // asks for a view, and every view is marked as controlled by automation. Only tests set it.
  bool automation = false;
};

// Opens the main window of `context` and runs the GTK main loop on the calling thread (the main
// thread) until the last window has closed; gives the loop's exit status. `handler` receives every
// page call that is not one of the shell's own. Fails, without running, when there is no display.
std::expected<int, std::string> run_app(const AppContext& context, InvokeHandler handler,
                                        RunOptions options = {});

}  // namespace kormal::shell
