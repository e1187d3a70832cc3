#pragma once

#include <string>
#include <string_view>

namespace kormal::api {

// OpenSSH writes "Could not chdir to home directory ..." at the start of the standard error of
// every channel when the user has no home directory. It is no error of the command: the lines
// that begin with it are removed wherever standard error is read, and the rest of the output
// still counts.
inline constexpr std::string_view kHomeNotice = "Could not chdir to home directory";

// `text` without the notice's lines (each with its line feed).
std::string remove_home_notice(std::string_view text);

// The same for standard error read piece by piece. Text is passed on as soon as its line can no
// longer be the notice; only the start of a line that may still become the notice (at most as
// long as the notice's phrase) is held back, until more text or the end of the stream decides.
class HomeNoticeFilter {
 public:
  std::string feed(std::string_view text);
  std::string finish();

 private:
  enum class Line { start, passing, dropping };
  Line line_ = Line::start;
  std::string held_;  // the start of the current line while it may be the notice
};

}  // namespace kormal::api
