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

}  // namespace kormal::api
