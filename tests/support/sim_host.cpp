/*
 * Drives the simulated host by running Python scripts from the host folder as child processes and
 * reading what they print. The constructor makes a unique state folder, starts the host with a
 * start command and reads the port, user and password from the JSON that command prints; the
 * destructor sends stop. Each control method runs one command against the same state folder, while
 * set_knobs, host_path, read_file and the call logs read or write files inside that folder
 * directly. The state folder path is the only link between this object and the running host, so
 * every method relies on the constructor having succeeded.
 */
#include "support/sim_host.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace kormal::testing {

namespace {

const char* const kPython = "/usr/bin/python3";

std::filesystem::path host_script(const char* name) {
  return std::filesystem::path(KORMAL_SIM_HOST_DIR) / name;
}

struct Finished {
  int status = -1;
  std::string out;
};

// Runs a script of tests/host with `arguments` and gathers its standard output; its standard
// error goes to ours, so that a failing start shows sshd's own words in the test log.
Finished run_script(const char* script, const std::vector<std::string>& arguments) {
  // argv[0] is the interpreter path and the script path comes second, so the script sees
  // `arguments` as its own arguments.
  std::vector<std::string> words{kPython, host_script(script).string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers point into `words`, which is not changed afterwards, so they stay valid through
  // the spawn call.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int pipe_fds[2];
  // O_CLOEXEC keeps both pipe ends out of any other child spawned meanwhile; the dup2 action still
  // gives this child a copy of the write end, without the flag, as its standard output.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  // Standard input comes from /dev/null, so a script cannot wait on the test's terminal.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  // posix_spawn returns an error number instead of setting errno, which is why strerror(spawned)
  // is used below.
  const int spawned = posix_spawn(&pid, kPython, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end is closed at once; otherwise read would never see end of file and the
  // loop below would block after the child exits.
  close(pipe_fds[1]);
  if (spawned != 0) {
    close(pipe_fds[0]);
    throw std::runtime_error(std::string("cannot run ") + script + ": " + std::strerror(spawned));
  }
  Finished finished;
  char buffer[4096];
  // Reads until end of file; a read interrupted by a signal is retried, and any other failure ends
  // the loop with what was gathered so far.
  for (;;) {
    const ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
    if (got > 0) {
      finished.out.append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipe_fds[0]);
  // Reaps the child so it leaves no zombie, retrying when a signal interrupts the wait.
  while (waitpid(pid, &finished.status, 0) < 0 && errno == EINTR) {
  }
  return finished;
}

bool succeeded(const Finished& finished) {
  // A script killed by a signal or exiting with a nonzero code counts as failed.
  return WIFEXITED(finished.status) && WEXITSTATUS(finished.status) == 0;
}

void control(const std::filesystem::path& state, const std::string& command) {
  if (!succeeded(run_script("simhost.py", {command, "--state", state.string()})))
    throw std::runtime_error("simhost.py " + command + " failed");
}

std::filesystem::path make_state_folder() {
  // mkdtemp replaces the six X characters in place with a unique suffix and creates the folder, so
  // the changed pattern is the new folder's path.
  std::string pattern = "/var/tmp/kormal-simhost-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error(std::string("cannot make a state folder: ") + std::strerror(errno));
  return pattern;
}

Json read_json_lines(const std::filesystem::path& file) {
  Json lines = Json::array();
  std::ifstream in(file);
  // Each non-empty line is one JSON document; blank lines, such as a trailing one, are skipped,
  // and a missing file yields no lines and so an empty array.
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(Json::parse(line));
  }
  return lines;
}

}  // namespace

// Filled by the constructor from the state folder it made and from the start script's output;
// never changed afterwards.
struct SimHost::Impl {
  std::filesystem::path state;
  int port = 0;
  std::string user;
  std::string password;
};

SimHost::SimHost(SimHostOptions options) : impl_(new Impl) {
  impl_->state = make_state_folder();
  // --owner: the host goes away with this process, also when a test is killed on a time-out.
  std::vector<std::string> arguments{"start",
                                     "--state",
                                     impl_->state.string(),
                                     "--port",
                                     std::to_string(options.port),
                                     "--owner",
                                     std::to_string(getpid())};
  // The catalogue file lies beside the state folder, not inside it, and is removed as soon as
  // start returns, whether or not start succeeded.
  const auto catalogue_file = impl_->state.string() + ".catalogue.json";
  if (options.no_home) arguments.push_back("--no-home");
  if (!options.catalogue.is_null()) {
    std::ofstream(catalogue_file) << options.catalogue.dump();
    arguments.insert(arguments.end(), {"--catalogue", catalogue_file});
  }
  const auto finished = run_script("simhost.py", arguments);
  std::filesystem::remove(catalogue_file);
  if (!succeeded(finished)) {
    // impl_ is a raw pointer and the destructor does not run for a constructor that throws, so it
    // is deleted here by hand.
    delete impl_;
    throw std::runtime_error("the simulated host did not start (see its error output above)");
  }
  // The start script's whole standard output must be one JSON object holding port, user and
  // password; at() throws if a key is missing.
  const auto started = Json::parse(finished.out);
  // Read back rather than taken from the options, because a port of 0 lets the script choose one.
  impl_->port = started.at("port").get<int>();
  impl_->user = started.at("user").get<std::string>();
  impl_->password = started.at("password").get<std::string>();
}

SimHost::~SimHost() {
  try {
    // A failing stop throws from control; it is swallowed because a destructor must not throw.
    control(impl_->state, "stop");
  } catch (...) {
    // A destructor cannot report; the next run's hosts are independent of this one.
  }
  delete impl_;
}

int SimHost::port() const {
  return impl_->port;
}
const std::string& SimHost::user() const {
  return impl_->user;
}
const std::string& SimHost::password() const {
  return impl_->password;
}
const std::filesystem::path& SimHost::state() const {
  return impl_->state;
}

void SimHost::set_knobs(const Json& knobs) {
  // Written whole and renamed into place: a `system` call never reads half a file.
  const auto file = impl_->state / "knobs.json";
  const auto temporary = impl_->state / "knobs.json.new";
  std::ofstream(temporary) << knobs.dump();
  // Group and others may read the file, so processes not running as its owner can still read the
  // knobs.
  std::filesystem::permissions(
      temporary, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                     std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  // Both names lie in the same folder, so the rename replaces any earlier knobs.json in one step.
  std::filesystem::rename(temporary, file);
}

void SimHost::kill_sessions() {
  control(impl_->state, "kill-sessions");
}
void SimHost::freeze() {
  control(impl_->state, "freeze");
}
void SimHost::thaw() {
  control(impl_->state, "thaw");
}
void SimHost::rekey() {
  control(impl_->state, "rekey");
}
void SimHost::kill_sshd() {
  control(impl_->state, "kill-sshd");
}
void SimHost::restart() {
  control(impl_->state, "restart");
}

std::filesystem::path SimHost::host_path(const std::filesystem::path& path) const {
  // The host's /tmp is the state's tmp/ folder; other absolute paths are the machine's own.
  const auto text = path.generic_string();
  // For example, "/tmp/a.savf" gives substr(4) "/a.savf" and so state/"tmp/a.savf", and "/tmp"
  // alone gives state/"tmp"; "/tmpx" matches neither test and is returned as the machine's own
  // path.
  if (text == "/tmp" || text.starts_with("/tmp/")) return impl_->state / ("tmp" + text.substr(4));
  if (path.is_relative()) return impl_->state / path;
  return path;
}

std::string SimHost::read_file(const std::filesystem::path& path) const {
  std::ifstream in(host_path(path), std::ios::binary);
  // A file that is absent or cannot be opened throws, so an empty result comes only from an empty
  // file.
  if (!in) throw std::runtime_error("the host has no file " + path.string());
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

Json SimHost::install_calls() const {
  return read_json_lines(impl_->state / "log/kormalinst.jsonl");
}

Json SimHost::system_calls() const {
  return read_json_lines(impl_->state / "log/system.jsonl");
}

void make_package(const std::filesystem::path& file, const std::string& version,
                  std::size_t filler_bytes) {
  // The script gets the output file, the version and the filler size as arguments; any failure
  // becomes an exception naming the file.
  if (!succeeded(run_script("make_package.py", {file.string(), "--version", version, "--filler",
                                                std::to_string(filler_bytes)})))
    throw std::runtime_error("make_package.py failed for " + file.string());
}

}  // namespace kormal::testing
