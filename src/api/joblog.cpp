#include "api/joblog.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <utility>
#include <variant>
#include <vector>

#include "api/channel.h"
#include "common/system_error.h"

namespace kormal::api {
namespace {

// The file's bytes go from the channel to the disk through a buffer of this size: memory stays
// the same whatever size the host announces.
constexpr std::size_t kPieceSize = std::size_t{64} * 1024;

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// A new file beside the job log's path that takes the place of whatever stands there only when
// `put_in_place` renames it; dropped without that, it is removed.
class TemporaryFile {
 public:
  // Gives the errno when the file cannot be made (the folder is missing, for instance).
  static std::expected<TemporaryFile, int> beside(const std::filesystem::path& local) {
    std::string name = local.parent_path() / ("." + local.filename().string() + ".XXXXXX");
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    return TemporaryFile(std::move(name), fd);
  }
  TemporaryFile(TemporaryFile&& other) noexcept
      : name_(std::move(other.name_)), fd_(std::exchange(other.fd_, -1)) {}
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!name_.empty()) ::unlink(name_.c_str());
  }

  std::expected<void, int> write(const char* data, std::size_t size) {
    for (std::size_t written = 0; written < size;) {
      const ssize_t rc = ::write(fd_, data + written, size - written);
      if (rc < 0 && errno == EINTR) continue;
      if (rc < 0) return std::unexpected(errno);
      written += static_cast<std::size_t>(rc);
    }
    return {};
  }

  std::expected<void, int> put_in_place(const std::filesystem::path& local) {
    // The log is read by other programs: the usual mode of a new file, not mkstemp's 0600.
    int error = ::fchmod(fd_, 0644) == 0 ? 0 : errno;
    if (::close(std::exchange(fd_, -1)) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(name_.c_str(), local.c_str()) != 0) error = errno;
    if (error != 0) return std::unexpected(error);
    name_.clear();
    return {};
  }

 private:
  TemporaryFile(std::string name, int fd) : name_(std::move(name)), fd_(fd) {}

  std::string name_;
  int fd_;
};

// Why a download failed: the host's side (said as "Error: ...") or the local file (errno).
using Failure = std::variant<std::string, int>;

// A job log that cannot fit into the free space of its folder is refused before a byte of it is
// written, so that it never fills the disk.
std::expected<void, int> check_room(const std::filesystem::path& local, std::uint64_t size) {
  struct statvfs folder {};
  if (::statvfs(local.parent_path().c_str(), &folder) != 0) return std::unexpected(errno);
  const auto available = static_cast<std::uint64_t>(folder.f_bavail) * folder.f_frsize;
  if (size > available) return std::unexpected(ENOSPC);
  return {};
}

// Receives the file into `file`, piece by piece as it arrives, then the zero byte with which the
// host's scp says that it read the whole file (or its error message).
std::expected<void, Failure> receive(Channel& channel, std::uint64_t size, TemporaryFile& file,
                                     std::chrono::milliseconds stall) {
  std::vector<char> piece(kPieceSize);
  for (std::uint64_t left = size; left > 0;) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
    if (auto read = channel.read_exact(piece.data(), count, stall); !read)
      return std::unexpected(read.error().text);
    if (auto written = file.write(piece.data(), count); !written)
      return std::unexpected(written.error());
    left -= count;
  }
  char status = 0;
  if (auto read = channel.read_exact(&status, 1, stall); !read)
    return std::unexpected(read.error().text);
  if (status == 0) return {};
  std::string message;
  for (char c = 0; message.size() < 1024; message += c)
    if (!channel.read_exact(&c, 1, stall) || c == '\n') break;
  return std::unexpected(message);
}

void say_local_failure(const std::filesystem::path& local, int error) {
  say("ERROR: " + os_error_text(error));
  say("Path: " + local.string());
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
  // Every way out below frees the channel, whatever of the file is still on its way: freeing
  // closes it, and the host's close ends the transfer.
  if (auto room = check_room(local, download->size); !room) {
    say_local_failure(local, room.error());
    return false;
  }
  auto file = TemporaryFile::beside(local);
  if (!file) {
    say_local_failure(local, file.error());
    return false;
  }
  if (auto received = receive(download->channel, download->size, *file, stall); !received) {
    if (const auto* error = std::get_if<int>(&received.error()))
      say_local_failure(local, *error);
    else
      say("Error: " + std::get<std::string>(received.error()));
    return false;
  }
  // The whole file is here: a host that does not finish the closing costs it nothing.
  const auto closing = deadline_after(stall);
  if (download->channel.send_eof(closing) && download->channel.wait_eof(closing))
    (void)download->channel.close(closing);

  if (auto placed = file->put_in_place(local); !placed) {
    say_local_failure(local, placed.error());
    return false;
  }
  return true;
}

}  // namespace kormal::api
