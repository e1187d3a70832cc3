#pragma once

#include <optional>
#include <string_view>

#include "shell/command_call.h"

namespace kormal::api {

enum class CommandKind { blocking, asynchronous };

// The kind of a command of the table; nothing for a name that is not in it. Names match exactly,
// case included, over their whole length.
std::optional<CommandKind> command_kind(std::string_view name);

// The invoke handler: runs a blocking command at once and replies, hands an asynchronous one whole
// to a task, and rejects any other name with "command {name} not found". Main thread only.
void dispatch_command(shell::CommandCall call);

}  // namespace kormal::api
