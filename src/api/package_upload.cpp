#include "api/package_upload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "api/channel.h"
#include "api/status_events.h"
#include "api/upload_progress.h"
#include "common/system_error.h"

namespace kormal::api {
namespace {

// What goes to libssh2 per write: many pieces of 4096 bytes at once, so that a fast link is not
// held up by the number of calls. A multiple of the piece size.
constexpr std::size_t kBlockSize = std::size_t{64} * 1024;
static_assert(kBlockSize % UploadProgress::kPieceSize == 0);
constexpr int kMode = 0751;

class File {
 public:
  explicit File(int fd) : fd_(fd) {}
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads up to `size` bytes; fewer only at the end of the file. Gives the count or the errno.
std::expected<std::size_t, int> read_up_to(int fd, char* buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t rc = ::read(fd, buffer + got, size - got);
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return std::unexpected(errno);
    if (rc == 0) break;
    got += static_cast<std::size_t>(rc);
  }
  return got;
}

std::string write_failure(const RemoteError& failure, std::chrono::milliseconds stall) {
  if (failure.is_timeout())
    return "Error: Timed out waiting for the host: the upload made no progress for " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(stall).count()) + " s";
  return "Error: " + failure.text;
}

// The end of the SCP exchange: a zero byte says that the file's data is complete, and the host's
// scp answers with a zero byte once it has written and closed the file, or with its error message.
std::expected<void, std::string> confirm(Channel& channel, std::chrono::milliseconds stall) {
  if (auto sent = channel.write_all(std::string_view("\0", 1), stall); !sent)
    return std::unexpected(write_failure(sent.error(), stall));
  char answer = 0;
  if (auto read = channel.read_exact(&answer, 1, stall); !read)
    return std::unexpected(write_failure(read.error(), stall));
  if (answer == 0) return {};
  std::string message;
  for (char c = 0; message.size() < 1024; message += c)
    if (!channel.read_exact(&c, 1, stall) || c == '\n') break;
  return std::unexpected("Error: " + message);
}

}  // namespace

std::string send_blocks(shell::Window& window, UploadProgress& progress, const ReadBlock& read,
                        const WriteBlock& write) {
  std::vector<char> block(kBlockSize);
  const std::uint64_t size = progress.size();
  while (progress.sent() < size) {
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, size - progress.sent()));
    auto got = read(block.data(), wanted);
    if (!got) return std::move(got.error());
    if (auto written = write({block.data(), *got}); !written) {
      // The block went out in part: the pieces of it that the channel took whole were sent.
      for (const auto& record : progress.advance(written.error().taken, false))
        emit_status(window, record);
      return std::move(written.error().text);
    }
    const bool at_end = *got < wanted || progress.sent() + *got == size;
    for (const auto& record : progress.advance(*got, at_end)) emit_status(window, record);
    if (*got < wanted) break;
  }
  return {};
}

std::expected<void, std::string> upload_savf(shell::Window& window,
                                             const std::filesystem::path& local,
                                             const std::string& remote, std::string_view name,
                                             std::chrono::milliseconds stall) {
  auto session = get_session();
  const File file(::open(local.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status {};
  if (file.get() < 0 || ::fstat(file.get(), &status) != 0)
    return std::unexpected("Cannot read the package " + local.string() + ": " +
                           os_error_text(errno));
  if (!S_ISREG(status.st_mode))
    return std::unexpected("Cannot read the package " + local.string() + ": it is not a file");
  const auto size = static_cast<std::uint64_t>(status.st_size);

  auto channel = Channel::scp_send(session.session(), remote, kMode, size, deadline_after(stall));
  if (!channel) return std::unexpected(channel.error().display());

  UploadProgress progress(name, size);
  emit_status(window, progress.first_record());
  std::string failure = send_blocks(
      window, progress,
      [&](char* buffer, std::size_t wanted) -> std::expected<std::size_t, std::string> {
        auto got = read_up_to(file.get(), buffer, wanted);
        if (!got)
          return std::unexpected("Cannot read the package " + local.string() + ": " +
                                 os_error_text(got.error()));
        return *got;
      },
      [&](std::string_view data) -> std::expected<void, BlockWriteFailure> {
        std::size_t taken = 0;
        if (auto written = channel->write_all(data, stall, taken); !written)
          return std::unexpected(BlockWriteFailure{taken, write_failure(written.error(), stall)});
        return {};
      });

  if (failure.empty() && progress.sent() == size) {
    // Nothing may follow the size announced: a file that grew has changed under the upload.
    char more = 0;
    if (auto extra = read_up_to(file.get(), &more, 1); extra && *extra > 0)
      failure = "Upload failed: the package " + std::string(name) +
                " grew during the upload, beyond the " + std::to_string(size) + " bytes announced";
  }
  if (!failure.empty()) return std::unexpected(failure);
  if (progress.sent() < size || size == 0) {
    std::string text = "Upload failed at: " + std::to_string(progress.percent());
    if (progress.sent() < size)
      text += ": the package " + std::string(name) + " shrank during the upload, to " +
              std::to_string(progress.sent()) + " of the " + std::to_string(size) +
              " bytes announced";
    return std::unexpected(std::move(text));
  }
  if (auto confirmed = confirm(*channel, stall); !confirmed) return confirmed;
  // The host has the file; its scp ends at our end-of-file, and freeing the channel closes it.
  (void)channel->send_eof(deadline_after(stall));
  return {};
}

}  // namespace kormal::api
