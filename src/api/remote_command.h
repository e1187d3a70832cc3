#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"

namespace kormal::api {

// Runs `commands` one after another, each as "cd {folder} && {command}" on a channel of its own
// of the current session, and sends everything they write to `window` as "install-status"
// records as it arrives: one record per read, the error chunk of a pass before its output chunk,
// remote text escaped for the page's HTML log. Every command runs, whatever the ones before it
// wrote. Gives true when any command wrote error output other than OpenSSH's home-directory
// notice, or could not be run or read to its end (that failure is reported as an error record).
//
// SESSION is held only while each channel opens; the reads wait for the socket outside the
// session's inner lock, and a command may run silently for as long as it needs; opening its
// channel and starting it give up when the host does not answer within 30 s.
bool run_commands(const std::shared_ptr<shell::Window>& window,
                  const std::vector<std::string>& commands, std::string_view folder);

}  // namespace kormal::api
