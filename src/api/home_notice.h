#pragma once

#include <string>
#include <string_view>

namespace kormal::api {

// OpenSSH writes "Could not chdir to home directory ..." on the standard error of every channel
// when the user has no home directory. It is no error of the command: its line is removed
// wherever standard error is read, and the rest of the output still counts.
inline constexpr std::string_view kHomeNotice = "Could not chdir to home directory";

// `text` without the lines that hold the notice (each with its line feed).
std::string remove_home_notice(std::string_view text);

// The same for standard error read piece by piece: every finished line is passed on at once; an
// unfinished last line is held until its line feed (or the end of the stream) shows whether it is
// the notice.
class HomeNoticeFilter {
 public:
  std::string feed(std::string_view text);
  std::string finish();

 private:
  std::string held_;  // the unfinished last line
};

}  // namespace kormal::api
