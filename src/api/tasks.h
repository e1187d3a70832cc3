#pragma once

#include "api/dispatch.h"
#include "shell/command_call.h"

namespace kormal::api {

// Moves the call of an asynchronous command into a detached task on the task run time and returns
// at once; the task runs `handler` on its worker, under `run_handler`.
void spawn_command(shell::CommandCall call, CommandHandler handler);

// The handlers of the seven asynchronous commands, run on a worker: each reads its arguments
// (copying them), runs its body and replies through the calling window; `close` ends the process
// with exit code 0 instead.
void get_readme_task(const shell::CommandCall& call);
void verify_connection_task(const shell::CommandCall& call);
void install_task(const shell::CommandCall& call);
void open_md_task(const shell::CommandCall& call);
void install_manuel_task(const shell::CommandCall& call);
void open_file_task(const shell::CommandCall& call);
void close_task(const shell::CommandCall& call);

}  // namespace kormal::api
