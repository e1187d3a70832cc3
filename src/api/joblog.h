#pragma once

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace kormal::api {

// Where the install program leaves its job log on the host.
inline constexpr std::string_view kJoblogRemotePath = "/tmp/kormal_install.pdf";

// The local name of a downloaded job log: "joblog-" + the local date and time as
// "%Y%m%d-%H%M%S" + ".pdf", as in joblog-20240117-093005.pdf.
std::string joblog_file_name(const std::tm& local_time);
// The same for the current local time.
std::string joblog_file_name_now();

// Fetches the file `remote` of the host by SCP into `local`. Gives true when `local` was written.
// What goes wrong is said on standard output only ("Error: {message}" when the host has no such
// file, the transfer breaks off or the host's scp reports an error; "ERROR: {system message}" and
// "Path: {local}" when it cannot be written).
//
// SESSION is held for the whole download. The size the host announces is not trusted: the bytes
// go to a temporary file in `local`'s folder piece by piece as they arrive, and a file larger than
// the free space of that folder is refused ("No space left on device") before anything is
// written. Only a complete file is renamed into place, so that a failed download never destroys a
// job log already there. A transfer that moves no byte for `stall` ends the download. The
// temporary file has no name until it is complete (see TemporaryFile), and each download first
// removes the temporary files that downloads cut short by the program's end left in the folder.
bool download_joblog(const std::filesystem::path& local, const std::string& remote,
                     std::chrono::milliseconds stall = std::chrono::seconds(60));

}  // namespace kormal::api
