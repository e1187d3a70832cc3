#include "api/joblog.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "api/channel.h"
#include "common/system_error.h"

namespace kormal::api {
namespace {

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Receives the file: its bytes, then the zero byte with which the host's scp says that it read
// the whole file (or its error message).
std::expected<std::string, std::string> receive(Channel& channel, std::uint64_t size,
                                                std::chrono::milliseconds stall) {
  std::string data(size, '\0');
  if (auto read = channel.read_exact(data.data(), data.size(), stall); !read)
    return std::unexpected(read.error().text);
  char status = 0;
  if (auto read = channel.read_exact(&status, 1, stall); !read)
    return std::unexpected(read.error().text);
  if (status == 0) return data;
  std::string message;
  for (char c = 0; message.size() < 1024; message += c)
    if (!channel.read_exact(&c, 1, stall) || c == '\n') break;
  return std::unexpected(message);
}

// Writes `data` to a new file beside `local` and renames it into place. Gives the errno.
std::expected<void, int> write_in_place(const std::filesystem::path& local,
                                        const std::string& data) {
  std::string temporary = (local.parent_path() / ("." + local.filename().string() + ".XXXXXX"));
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  int error = 0;
  for (std::size_t written = 0; written < data.size() && error == 0;) {
    const ssize_t rc = ::write(fd, data.data() + written, data.size() - written);
    if (rc < 0 && errno != EINTR) error = errno;
    if (rc > 0) written += static_cast<std::size_t>(rc);
  }
  // The log is read by other programs: the usual mode of a new file, not mkstemp's 0600.
  if (error == 0 && ::fchmod(fd, 0644) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), local.c_str()) != 0) error = errno;
  if (error == 0) return {};
  ::unlink(temporary.c_str());
  return std::unexpected(error);
}

}  // namespace

std::string joblog_file_name(const std::tm& local_time) {
  std::array<char, 32> stamp{};
  const std::size_t length =
      std::strftime(stamp.data(), stamp.size(), "%Y%m%d-%H%M%S", &local_time);
  return "joblog-" + std::string(stamp.data(), length) + ".pdf";
}

std::string joblog_file_name_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return joblog_file_name(local);
}

bool download_joblog(const std::filesystem::path& local, const std::string& remote,
                     std::chrono::milliseconds stall) {
  auto session = get_session();
  auto download = Channel::scp_recv(session.session(), remote, deadline_after(stall));
  if (!download) {
    say("Error: " + download.error().text);
    return false;
  }
  auto data = receive(download->channel, download->size, stall);
  if (!data) {
    say("Error: " + data.error());
    return false;
  }
  // The whole file is here: a host that does not finish the closing costs it nothing.
  const auto closing = deadline_after(stall);
  if (download->channel.send_eof(closing) && download->channel.wait_eof(closing))
    (void)download->channel.close(closing);

  if (auto written = write_in_place(local, *data); !written) {
    say("ERROR: " + os_error_text(written.error()));
    say("Path: " + local.string());
    return false;
  }
  return true;
}

}  // namespace kormal::api
