// The sweep of leftovers in the job-log folder, run as a user other than the files' owner: a
// leftover that user may read but not write goes too, unless a running download holds its lock.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "api/joblog_file.h"
#include "support/temp_folder.h"

namespace kormal {
namespace {

constexpr uid_t kNobody = 65534;

// Runs the sweep of `folder` in a child process that is the user nobody; its exit status.
int sweep_as_nobody(const std::filesystem::path& folder) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0)
      ::_exit(2);
    api::remove_leftovers(folder);
    ::_exit(0);
  }
  int status = -1;
  ::waitpid(child, &status, 0);
  return status;
}

TEST(JobLogSweep, ALeftoverThatMayBeReadButNotWrittenGoesUnlessItIsLocked) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to sweep as another user";
  testing::TempFolder log;
  // The folder is the sweeping user's; the files are root's.
  ASSERT_EQ(::chown(log.path().c_str(), kNobody, kNobody), 0) << std::strerror(errno);
  const struct {
    const char* name;
    mode_t mode;
    bool locked;
    bool stays;
  } cases[] = {
      {".joblog-20240117-093005.pdf.Rd0644", 0644, false, false},
      {".joblog-20240117-093005.pdf.Rd0444", 0444, false, false},
      // Another instance's download under way.
      {".joblog-20240117-093005.pdf.Lk0644", 0644, true, true},
      // Neither to be read nor written: no lock can be tried, so it stays.
      {".joblog-20240117-093005.pdf.No0600", 0600, false, true},
      {"joblog-20240117-093005.pdf", 0644, false, true},
  };
  std::vector<int> locks;
  for (const auto& c : cases) {
    const auto path = log.write(c.name, "content");
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    if (!c.locked) continue;
    locks.push_back(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(locks.back(), LOCK_EX), 0) << std::strerror(errno);
  }

  const int status = sweep_as_nobody(log.path());
  for (const int lock : locks) ::close(lock);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (const auto& c : cases)
    EXPECT_EQ(std::filesystem::exists(log.path() / c.name), c.stays) << c.name;
}

}  // namespace
}  // namespace kormal
