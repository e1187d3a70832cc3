#pragma once

#include "shell/command_call.h"

namespace kormal::api {

// Moves the call of one of the seven asynchronous commands into a detached task on the task run
// time and returns at once. The task reads its arguments, runs the body on its worker and replies
// through the calling window; `close` ends the process with exit code 0 instead.
void spawn_command(shell::CommandCall call);

}  // namespace kormal::api
