#include "api/remote_command.h"

#include "api/channel.h"
#include "api/home_notice.h"
#include "api/status_events.h"
#include "common/utf8.h"

namespace kormal::api {
namespace {

// Opening a command's channel and starting the command are exchanges that the host answers at
// once. A host that stopped answering must not keep the runner in them for ever: the opening
// holds SESSION, and with it every query of the page.
constexpr auto kStartTimeout = std::chrono::seconds(30);

// Runs one command; gives whether it wrote error output or failed.
bool run_command(shell::Window& window, const std::string& text) {
  auto channel = Channel::start_on_current(text, deadline_after(kStartTimeout));
  if (!channel) {
    emit_output(window, channel.error().display(), true);
    return true;
  }

  bool wrote_error = false;
  Utf8StreamDecoder output_text;
  Utf8StreamDecoder error_text;
  HomeNoticeFilter error_lines;
  const auto handle = [&](std::string_view error, std::string_view output) {
    if (!error.empty()) {
      emit_output(window, error, true);
      wrote_error = true;
    }
    if (!output.empty()) emit_output(window, output, false);
  };
  auto read = channel->read_to_end(
      [&](std::string_view error, std::string_view output) {
        handle(error.empty() ? std::string() : error_lines.feed(error_text.feed(error)),
               output.empty() ? std::string() : output_text.feed(output));
      },
      std::nullopt);
  // What the end of each stream completes (an unfinished character, a last line without feed).
  handle(error_lines.feed(error_text.finish()) + error_lines.finish(), output_text.finish());
  if (!read) {
    emit_output(window, read.error().display(), true);
    return true;
  }
  return wrote_error;
}

}  // namespace

bool run_commands(const std::shared_ptr<shell::Window>& window,
                  const std::vector<std::string>& commands, std::string_view folder) {
  bool wrote_error = false;
  for (const auto& command : commands) {
    std::string text = "cd ";
    text += folder;
    text += " && ";
    text += command;
    wrote_error = run_command(*window, text) || wrote_error;
  }
  return wrote_error;
}

}  // namespace kormal::api
