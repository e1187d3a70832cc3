#include "api/joblog.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <variant>
#include <vector>

#include "api/channel.h"
#include "api/joblog_file.h"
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
  // What downloads that the program's end cut short left there goes first, and gives its room.
  remove_leftovers(local.parent_path());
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
