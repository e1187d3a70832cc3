#pragma once

#include <optional>
#include <string_view>

#include "shell/command_call.h"

namespace kormal::api {

// A blocking command runs on the main thread inside the dispatcher and replies before it returns;
// an asynchronous one is handed whole to a task on the task run time.
enum class CommandKind { blocking, asynchronous };

// Reads a call's arguments, runs the command's body and replies through the call (or, for
// `close`, ends the process).
using CommandHandler = void (*)(const shell::CommandCall& call);

// One entry of the command table: the name as the page calls it, its kind and its handler.
struct Command {
  std::string_view name;
  CommandKind kind;
  CommandHandler handler;
};

// The entry of `name`; nothing for a name that is not in the table. Names match exactly, case
// included, over their whole length.
const Command* find_command(std::string_view name);

// The kind of a command of the table; nothing for a name that is not in it.
std::optional<CommandKind> command_kind(std::string_view name);

// The invoke handler: runs a blocking command at once and replies, hands an asynchronous one whole
// to a task, and rejects any other name with "command {name} not found". Main thread only.
void dispatch_command(shell::CommandCall call);

// The same over the command table that `lookup` stands for.
using CommandLookup = const Command* (*)(std::string_view name);
void dispatch_in(CommandLookup lookup, shell::CommandCall call);

// Runs `handler` on `call`, on the thread that runs the command. Whatever it throws ends the
// command, not the program: the failure is written to standard error and, unless the handler has
// replied already, the call is rejected with "Internal error: {what}", an installation's log first
// getting that text as an error line.
void run_handler(const shell::CommandCall& call, CommandHandler handler);

}  // namespace kormal::api
