#include "api/joblog_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <regex>
#include <string_view>
#include <system_error>
#include <utility>

namespace kormal::api {
namespace {

// A temporary name that is taken is tried again with other letters this often.
constexpr int kNameAttempts = 100;

// The letters that end a temporary name: those that mkostemp picks, so that the sweep knows
// the names of both kinds of temporary file by one pattern.
constexpr std::string_view kNameLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// ".{job log's name}.{letters}" beside the job log `local`.
std::string temporary_name(const std::filesystem::path& local, std::string_view letters) {
  return local.parent_path() / ("." + local.filename().string() + "." + std::string(letters));
}

std::string random_letters() {
  std::random_device random;
  std::uniform_int_distribution<std::size_t> pick(0, kNameLetters.size() - 1);
  std::string letters(6, ' ');
  for (char& letter : letters) letter = kNameLetters[pick(random)];
  return letters;
}

}  // namespace

std::expected<TemporaryFile, int> TemporaryFile::beside(const std::filesystem::path& local) {
  // A file without a name is given one through its descriptor's link in /proc: without /proc,
  // the file is named from the start.
  const bool can_name = ::access("/proc/self/fd", X_OK) == 0;
  const int unnamed =
      can_name ? ::open(local.parent_path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600) : -1;
  if (unnamed >= 0) {
    // Nobody else can open a file without a name: the lock is there for when it has one.
    (void)::flock(unnamed, LOCK_EX);
    return TemporaryFile({}, unnamed);
  }
  // What open gives where the file system or the kernel has no files without a name (a missing
  // folder gives ENOENT too, and then so does mkostemp).
  if (can_name && errno != EOPNOTSUPP && errno != EISDIR && errno != ENOENT && errno != EINVAL)
    return std::unexpected(errno);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = temporary_name(local, "XXXXXX");
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    // Until the lock is taken, another instance's sweep may take the new file for a leftover and
    // remove it; a file that still has its name once locked is ours.
    struct stat status {};
    if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &status) != 0 || status.st_nlink > 0)
      return TemporaryFile(std::move(name), fd);
    ::close(fd);
  }
  return std::unexpected(ENOENT);
}

TemporaryFile::TemporaryFile(std::string name, int fd) : name_(std::move(name)), fd_(fd) {}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : name_(std::move(other.name_)), fd_(std::exchange(other.fd_, -1)) {}

TemporaryFile::~TemporaryFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!name_.empty()) ::unlink(name_.c_str());
}

std::expected<void, int> TemporaryFile::write(const char* data, std::size_t size) {
  for (std::size_t written = 0; written < size;) {
    const ssize_t rc = ::write(fd_, data + written, size - written);
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return std::unexpected(errno);
    written += static_cast<std::size_t>(rc);
  }
  return {};
}

std::expected<void, int> TemporaryFile::put_in_place(const std::filesystem::path& local) {
  // The log is read by other programs: the usual mode of a new file, not 0600.
  int error = ::fchmod(fd_, 0644) == 0 ? 0 : errno;
  if (error == 0 && name_.empty()) error = give_name(local);
  // A copy of the descriptor keeps the lock until the rename is done, so that no sweep removes
  // the named file in between; the close still says whether a write failed late.
  const int lock = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (::close(std::exchange(fd_, -1)) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(name_.c_str(), local.c_str()) != 0) error = errno;
  if (lock >= 0) ::close(lock);
  if (error != 0) return std::unexpected(error);
  name_.clear();
  return {};
}

// Links the complete file under a temporary name beside `local`. Through the descriptor's link
// in /proc, which needs no privilege (linkat with AT_EMPTY_PATH does).
int TemporaryFile::give_name(const std::filesystem::path& local) {
  const std::string descriptor = "/proc/self/fd/" + std::to_string(fd_);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = temporary_name(local, random_letters());
    if (::linkat(AT_FDCWD, descriptor.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      name_ = std::move(name);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

void remove_leftovers(const std::filesystem::path& folder) {
  static const std::regex kLeftover(R"(\.joblog-[0-9]{8}-[0-9]{6}\.pdf\.[A-Za-z0-9]{6})");
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    std::error_code unknown;
    if (!std::regex_match(entry->path().filename().string(), kLeftover) ||
        entry->symlink_status(unknown).type() != std::filesystem::file_type::regular)
      continue;
    const std::string path = entry->path();
    // Open for writing: where flock is carried out as a byte-range lock (NFS), an exclusive lock
    // on a file open only for reading fails. A leftover that may be read but not written (left
    // 0644 by another user) is opened for reading: on a local file system the lock works so too.
    constexpr int kFlags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    int fd = ::open(path.c_str(), O_WRONLY | kFlags);
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | kFlags);
    if (fd < 0) continue;
    // A running download holds its file's lock until the file is in place.
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      (void)::unlink(path.c_str());
    ::close(fd);
  }
}

}  // namespace kormal::api
