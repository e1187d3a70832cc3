#pragma once

#include <ctime>
#include <string>

namespace kormal::api {

// The local name of a downloaded job log: "joblog-" + the local date and time as
// "%Y%m%d-%H%M%S" + ".pdf", as in joblog-20240117-093005.pdf.
std::string joblog_file_name(const std::tm& local_time);
// The same for the current local time.
std::string joblog_file_name_now();

}  // namespace kormal::api
