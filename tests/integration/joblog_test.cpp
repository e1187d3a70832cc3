// The job-log download against the simulated host, with a job log of the same name already in
// the folder "log": sizes announced far beyond memory and disk, a write that fails midway,
// transfers that break off after they began, and a program ended in the middle of one. The folder
// "log" lies on small file systems in memory, mounted in a mount namespace of this process's own,
// so that no test fills the disk.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "api/joblog.h"
#include "engine_fixture.h"

namespace kormal::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kTiB = kMiB << 20;

// A file system in memory (tmpfs) of `bytes` on a fresh folder: a small disk for "log".
class SmallDisk {
 public:
  explicit SmallDisk(std::uint64_t bytes) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("kormal-log", folder_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.c_str()) != 0)
      throw std::runtime_error(std::string("mount tmpfs: ") + std::strerror(errno));
  }
  ~SmallDisk() { ::umount2(folder_.path().c_str(), MNT_DETACH); }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  const std::filesystem::path& path() const { return folder_.path(); }

 private:
  TempFolder folder_;
};

// The largest file this process may write, for as long as it lives; a write beyond it fails
// with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &before_);
    ignored_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = before_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &before_);
    ::signal(SIGXFSZ, ignored_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit before_{};
  sighandler_t ignored_ = SIG_DFL;
};

// The process's resident memory in KiB: "VmRSS" now, or "VmHWM" its peak since `reset_peak`.
std::uint64_t memory_kib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1));
  throw std::runtime_error("no " + field + " in /proc/self/status");
}

void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  return names;
}

// How much the process `pid` ("self" for this one) has written to the files it holds open in
// `folder`, named there or not (a file without a name shows in /proc as "{folder}/#{inode}
// (deleted)"): the size of the largest.
std::uint64_t arrived(const std::string& pid, const std::filesystem::path& folder) {
  std::uint64_t largest = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator fd("/proc/" + pid + "/fd", error), end;
       !error && fd != end; fd.increment(error)) {
    std::error_code closed;  // meanwhile
    const std::string target = std::filesystem::read_symlink(fd->path(), closed);
    if (closed || !target.starts_with(folder.string() + "/")) continue;
    const std::uint64_t size = std::filesystem::file_size(fd->path(), closed);
    if (!closed) largest = std::max(largest, size);
  }
  return largest;
}

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Whether two files hold the same bytes, read a piece at a time.
bool same_content(const std::filesystem::path& one, const std::filesystem::path& other) {
  std::ifstream a(one, std::ios::binary);
  std::ifstream b(other, std::ios::binary);
  std::vector<char> piece_a(kMiB);
  std::vector<char> piece_b(kMiB);
  while (a && b) {
    a.read(piece_a.data(), static_cast<std::streamsize>(piece_a.size()));
    b.read(piece_b.data(), static_cast<std::streamsize>(piece_b.size()));
    if (a.gcount() != b.gcount() || piece_a != piece_b) return false;
  }
  return a.eof() && b.eof();
}

// The argument with which this program, started again, is a downloader (see `Downloader`).
constexpr std::string_view kDownloaderArgument = "--download-the-job-log";

// The download in a process of its own, as the program runs it: this test program started again
// with `kDownloaderArgument` logs in to the host (whose key this process recorded) and downloads
// the host's job log into `local`. Without /proc (`with_proc` false) it cannot give a file without
// a name its name, and fills a named file from the start. It is killed when this object goes, at
// the latest.
class Downloader {
 public:
  Downloader(const SimHost& host, const std::filesystem::path& local, bool with_proc) {
    std::vector<std::string> words = {"/proc/self/exe", std::string(kDownloaderArgument),
                                      host.host(),      std::to_string(host.port()),
                                      host.user(),      host.password(),
                                      local.string(),   with_proc ? "with-proc" : "without-proc"};
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (const int error = ::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ))
      throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(error));
  }
  ~Downloader() { end(SIGKILL); }
  Downloader(const Downloader&) = delete;
  Downloader& operator=(const Downloader&) = delete;

  // "-1" once it has ended.
  std::string pid() const { return std::to_string(pid_); }

  bool running() {
    if (pid_ > 0 && ::waitpid(pid_, &status_, WNOHANG) == pid_) pid_ = -1;
    return pid_ > 0;
  }

  // Sends `signal` unless the process has ended, waits for its end and gives its wait status.
  int end(int signal) {
    if (pid_ > 0) {
      ::kill(pid_, signal);
      ::waitpid(pid_, &status_, 0);
      pid_ = -1;
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
};

// The downloader's side: 0 when the job log was downloaded.
int download_as_told(char** argv) {
  if (std::string_view(argv[7]) == "without-proc" &&
      (::unshare(CLONE_NEWNS) != 0 ||
       ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
       ::umount2("/proc", MNT_DETACH) != 0)) {
    std::perror("a mount namespace without /proc");
    return 3;
  }
  if (auto connected = api::connect(argv[4], argv[5], argv[2], std::stoi(argv[3])); !connected) {
    std::fprintf(stderr, "log-in: %s\n", connected.error().display().c_str());
    return 2;
  }
  return api::download_joblog(argv[6], std::string(api::kJoblogRemotePath)) ? 0 : 1;
}

class JobLog : public EngineTest {
 protected:
  static constexpr std::string_view kOlderLog =
      "%PDF-1.4\n% the job log of the installation before\n%%EOF\n";
  static constexpr const char* kRemote = "/tmp/kormal_install.pdf";

  // A job log already under the name the download takes.
  static std::filesystem::path older_log(const std::filesystem::path& folder) {
    const auto local = folder / "joblog-20240117-093005.pdf";
    std::ofstream(local, std::ios::binary) << kOlderLog;
    return local;
  }

  // The host's job log: `size` bytes, a sparse file that costs no disk, with a few marks at
  // places where pieces of the transfer meet.
  static std::filesystem::path remote_log(const SimHost& host, std::uint64_t size) {
    const auto file = host.host_path(kRemote);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "%PDF-1.4\n";
    std::filesystem::resize_file(file, size);
    std::fstream marks(file, std::ios::binary | std::ios::in | std::ios::out);
    for (const std::uint64_t at : {(std::uint64_t{64} << 10) - 3, kMiB + 5, size / 2, size - 6})
      if (at + 6 <= size) marks.seekp(static_cast<std::streamoff>(at)).write("mark!\n", 6);
    return file;
  }

  // The session takes the next command.
  static void expect_session_works(const std::string& after) {
    const auto outcome = run({"echo still here\n"});
    EXPECT_FALSE(outcome.wrote_error) << after << ": " << outcome.text(true);
    EXPECT_EQ(outcome.text(false), "still here\n") << after;
  }
};

// Whatever size the host announces, memory stays the same: the file goes to the disk in pieces,
// and one that the folder "log" cannot hold is refused before anything is written.
TEST_F(JobLog, SizesFarBeyondMemoryAndDisk) {
  SimHost host;
  log_in(host);
  // Where the download is refused, the largest file lies below the disk's size: a write that
  // began would end in "File too large" before the disk is full, so "No space left" says that
  // nothing was written.
  struct Case {
    const char* name;
    std::uint64_t size;  // of the host's job log
    std::uint64_t disk;  // the size of the file system of "log"
    rlim_t file_limit;   // the largest file this process may write
    std::string error;   // the first line said; none for a download that works
  } cases[] = {
      {"1 TiB, far beyond memory and disk", kTiB, 8 * kMiB, 4 * kMiB,
       "ERROR: No space left on device (os error 28)"},
      {"a little more than the disk holds", 9 * kMiB, 8 * kMiB, 4 * kMiB,
       "ERROR: No space left on device (os error 28)"},
      {"a write that fails midway", 6 * kMiB, 64 * kMiB, kMiB,
       "ERROR: File too large (os error 27)"},
      {"256 MiB that fit", 256 * kMiB, 300 * kMiB, RLIM_INFINITY, ""},
  };
  for (const auto& c : cases) {
    SmallDisk log(c.disk);
    const auto local = older_log(log.path());
    const auto remote = remote_log(host, c.size);
    reset_peak();
    const std::uint64_t resident = memory_kib("VmRSS");
    ::testing::internal::CaptureStdout();
    bool downloaded = false;
    {
      FileSizeLimit limit(c.file_limit);
      downloaded = api::download_joblog(local, kRemote);
    }
    const std::string said = ::testing::internal::GetCapturedStdout();
    const std::uint64_t peak = memory_kib("VmHWM");

    EXPECT_EQ(downloaded, c.error.empty()) << c.name;
    EXPECT_EQ(said, c.error.empty() ? "" : c.error + "\nPath: " + local.string() + "\n") << c.name;
    // Nothing but the job log under its name: no piece of the new one, no temporary file.
    EXPECT_EQ(names_in(log.path()), std::vector<std::string>{local.filename().string()}) << c.name;
    if (downloaded)
      EXPECT_TRUE(same_content(local, remote)) << c.name;
    else
      EXPECT_TRUE(slurp(local) == kOlderLog) << c.name << ": the job log there changed";
    // A generous bound: the whole file in memory would be 256 MiB at the least.
    EXPECT_LT(peak - std::min(peak, resident), 100 * 1024)
        << c.name << ": resident memory rose " << peak - resident << " KiB";
    expect_session_works(c.name);
  }
}

// A transfer that breaks off after it began leaves the job log already under the target name as
// it was and no temporary file; the next remote action works.
TEST_F(JobLog, ATransferCutShortKeepsTheJobLogThere) {
  SimHost host;
  log_in(host);
  // The file's data reaches the program at 1 MiB a second: the cut falls into the transfer.
  host.set_knobs({{"transfer_rate", 1 << 20}});
  struct Case {
    const char* name;
    std::function<void()> cut;
    bool session_lives;  // without a new log-in
    std::string said;    // the line said, or its start when the host's end is cut
  } cases[] = {
      {"the host dies", [&] { host.kill_sessions(); }, false, "Error: "},
      {"the job log shrinks on the host, whose scp reports it after the data",
       [&] { std::filesystem::resize_file(host.host_path(kRemote), 0); }, true,
       "Error: scp: /tmp/kormal_install.pdf: Broken pipe\n"},
  };
  for (const auto& c : cases) {
    TempFolder log;
    const auto local = older_log(log.path());
    remote_log(host, 4 * kMiB);
    ::testing::internal::CaptureStdout();
    auto download =
        std::async(std::launch::async, [&] { return api::download_joblog(local, kRemote, 10s); });
    // The first piece of the job log is on the disk.
    const auto began = [&] { return arrived("self", log.path()) > 0; };
    for (int i = 0; i < 30'000 && !began(); ++i) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(began()) << c.name;
    EXPECT_EQ(download.wait_for(0s), std::future_status::timeout) << c.name;
    c.cut();
    const bool downloaded = download.get();
    const std::string said = ::testing::internal::GetCapturedStdout();

    EXPECT_FALSE(downloaded) << c.name;
    if (c.session_lives)
      EXPECT_EQ(said, c.said) << c.name;
    else
      EXPECT_TRUE(said.starts_with(c.said) && said.find('\n') == said.size() - 1)
          << c.name << ": " << said;
    EXPECT_EQ(names_in(log.path()), std::vector<std::string>{local.filename().string()}) << c.name;
    EXPECT_TRUE(slurp(local) == kOlderLog) << c.name << ": the job log there changed";
    if (!c.session_lives) log_in(host);
    expect_session_works(c.name);
  }
}

// A download that the program's end cuts short (its window closed, Ctrl+C, SIGTERM, a kill) leaves
// nothing in "log": the file fills without a name. The program leaves SIGINT and SIGTERM their
// default action, which ends it as SIGKILL does. What a download on a file system without such
// files left there under the temporary pattern goes with the next download; nothing else there is
// touched, nor the file of another instance's download under way.
TEST_F(JobLog, ADownloadEndedWithTheProgramLeavesNoFileBehind) {
  SimHost host;
  log_in(host);
  // The job log reaches the downloader in 16 s: it is still receiving when it is killed.
  host.set_knobs({{"transfer_rate", 1 << 18}});
  SmallDisk log(64 * kMiB);
  const auto older = older_log(log.path());
  const auto remote = remote_log(host, 4 * kMiB);
  // Killed while it receives: `true` where the file fills without a name, `false` where it is
  // named from the start, as on a file system without files without a name.
  const auto killed_while_receiving = [&](bool with_proc) {
    Downloader downloader(host, older, with_proc);
    const auto began = [&] { return arrived(downloader.pid(), log.path()) > 0; };
    for (int i = 0; i < 6'000 && downloader.running() && !began(); ++i)
      std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(began()) << "the downloader received nothing";
    const int status = downloader.end(SIGKILL);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  };
  killed_while_receiving(true);
  EXPECT_EQ(names_in(log.path()), std::vector<std::string>{older.filename().string()});
  EXPECT_TRUE(slurp(older) == kOlderLog) << "the job log there changed";

  killed_while_receiving(false);
  std::vector<std::string> left = names_in(log.path());
  std::erase(left, older.filename().string());
  ASSERT_EQ(left.size(), 1U) << "a named file that the next download removes";
  EXPECT_TRUE(left[0].starts_with("." + older.filename().string() + ".")) << left[0];
  EXPECT_TRUE(slurp(older) == kOlderLog) << "the job log there changed";

  enum class Kind { kLeftAlready, kFile, kLocked, kLink };
  struct Entry {
    std::string name;
    Kind kind;
    bool stays;
  } entries[] = {
      // Left by downloads ended on a file system without files without a name: the one above,
      // and two more.
      {left[0], Kind::kLeftAlready, false},
      {".joblog-20240117-093005.pdf.Xy7Q2z", Kind::kFile, false},
      {".joblog-20231231-235959.pdf.000000", Kind::kFile, false},
      // Another instance's download under way: it holds the file's lock.
      {".joblog-20240117-093005.pdf.Lk9Ab3", Kind::kLocked, true},
      // A symbolic link to a file elsewhere.
      {".joblog-20240117-093005.pdf.Sy4Mb0", Kind::kLink, true},
      {".joblog-20240117-093005.pdf.abc", Kind::kFile, true},
      {".joblog-20240117-093005.pdf.abcdefg", Kind::kFile, true},
      {".joblog-x.pdf.ABCDEF", Kind::kFile, true},
      {"joblog-20240116-080000.pdf", Kind::kFile, true},
      {"notes.txt", Kind::kFile, true},
  };
  TempFolder elsewhere;
  std::vector<int> locks;
  for (const auto& entry : entries) {
    const auto path = log.path() / entry.name;
    const std::string content = "the file " + entry.name;
    if (entry.kind == Kind::kLeftAlready) continue;
    if (entry.kind == Kind::kLink)
      std::filesystem::create_symlink(elsewhere.write(entry.name, content), path);
    else
      std::ofstream(path, std::ios::binary) << content;
    if (entry.kind == Kind::kLocked) {
      locks.push_back(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_EQ(::flock(locks.back(), LOCK_EX), 0) << std::strerror(errno);
    }
  }

  host.set_knobs(Json::object());
  const auto next = log.path() / "joblog-20240118-101500.pdf";
  ::testing::internal::CaptureStdout();
  const bool downloaded = api::download_joblog(next, kRemote);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  for (const int lock : locks) ::close(lock);

  EXPECT_TRUE(downloaded);
  EXPECT_TRUE(same_content(next, remote));
  EXPECT_TRUE(slurp(older) == kOlderLog) << "the job log there changed";
  std::vector<std::string> kept = {older.filename().string(), next.filename().string()};
  for (const auto& entry : entries) {
    const auto path = log.path() / entry.name;
    if (!entry.stays) {
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path))) << entry.name;
      continue;
    }
    kept.push_back(entry.name);
    EXPECT_EQ(std::filesystem::is_symlink(path), entry.kind == Kind::kLink) << entry.name;
    EXPECT_EQ(slurp(path), "the file " + entry.name) << entry.name;
  }
  auto names = names_in(log.path());
  std::ranges::sort(names);
  std::ranges::sort(kept);
  EXPECT_EQ(names, kept);
}

}  // namespace
}  // namespace kormal::testing

// AddressSanitizer keeps up to 256 MiB of freed memory out of use, to catch a use after free:
// every packet that the transfer went through would stay resident, and hide what the download
// itself holds. A small quarantine still catches what it is for.
extern "C" const char* __asan_default_options() {  // NOLINT(bugprone-reserved-identifier)
  return "quarantine_size_mb=8";
}

// The tests mount file systems: in a mount namespace of this process's own, made before any
// thread starts, so that every thread of the process sees them and nothing else does. A
// downloader that a test starts stays in the test's namespace and sees them too.
int main(int argc, char** argv) {
  if (argc == 8 && argv[1] == kormal::testing::kDownloaderArgument)
    return kormal::testing::download_as_told(argv);
  if (::unshare(CLONE_NEWNS) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    std::perror("a mount namespace of its own");
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
