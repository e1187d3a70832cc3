// Remote commands on one logged-in session: the installer's runner beside OpenSSH's own client on
// a shared connection (ControlMaster), against the simulated host, A B A B. Each side runs the
// same batch of short commands, each on a channel of its own; the peer also pays for starting the
// `ssh` client per command. Prints the ratio runner / peer per round and their median.
//
//   build/dev/bench/kormal_remote_commands_bench [--commands N] [--runs N]
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "api/remote_command.h"
#include "api/ssh_session.h"
#include "support/sim_host.h"
#include "support/temp_folder.h"

// Declared here so that posix_spawnp hands each ssh and sshpass child this process's environment,
// which includes the XDG_CONFIG_HOME that main sets before any child starts.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Counts the records; the runner's page is not part of the measure.
class CountingWindow : public kormal::shell::Window {
 public:
  const std::string& label() const override { return label_; }
  // Any call of app() ends the process at once; the window only counts what the runner emits.
  kormal::shell::App& app() const override { std::abort(); }
  // Each record only raises the count and its payload is dropped, so the runner's side pays
  // nothing for building pages.
  void emit(std::string_view, std::string) override { ++records; }
  void resolve(kormal::shell::CallId, kormal::Json) override {}
  void reject(kormal::shell::CallId, kormal::Json) override {}
  int records = 0;

 private:
  std::string label_ = "main";
};

// argv points into the strings of `arguments`, which stay alive until posix_spawnp returns; the
// program is looked up on PATH. Gives the child's pid, not waited on, or -1 when it could not be
// spawned.
pid_t start_process(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// The child's exit status, or -1 when it could not be started or did not exit normally (for
// instance when a signal ended it).
int run_process(std::vector<std::string> arguments) {
  const pid_t pid = start_process(std::move(arguments));
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Wall time of `work` on the steady clock, in seconds.
double seconds_of(auto&& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int commands = 100;
  int runs = 5;
  // Flags are read in pairs and anything else is skipped; the values go through atoi unchecked.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--commands") == 0) commands = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
  }
  // Known hosts are recorded under XDG_CONFIG_HOME, so pointing it at this temporary folder keeps
  // the log-in below out of the user's own configuration.
  kormal::testing::TempFolder folder;
  ::setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
  kormal::testing::SimHost host;
  const auto port = std::to_string(host.port());
  const auto destination = host.user() + "@" + host.host();
  // The runner's single log-in, with the same credentials the peer uses: every command of the
  // runner's batch goes over this session.
  if (auto connected = kormal::api::connect(host.user(), host.password(), host.host(), host.port());
      !connected) {
    std::fprintf(stderr, "log-in failed: %s\n", connected.error().display().c_str());
    return 1;
  }

  // The peer's shared connection, logged in once with the same password.
  const auto control = (folder.path() / "control").string();
  // sshpass reads the password from this file with -f, so it never appears among ssh's arguments.
  const auto password_file = folder.write("password", host.password()).string();
  // Options shared by the master, the peer's commands and the stop request: one control path, and
  // a host key that is neither checked nor recorded.
  const std::vector<std::string> ssh = {"ssh",
                                        "-p",
                                        port,
                                        "-o",
                                        "ControlPath=" + control,
                                        "-o",
                                        "StrictHostKeyChecking=no",
                                        "-o",
                                        "UserKnownHostsFile=/dev/null",
                                        "-o",
                                        "LogLevel=ERROR"};
  auto master = ssh;
  // sshpass goes in front of ssh so that it can type the password for the one log-in of the shared
  // connection.
  master.insert(master.begin(), {"sshpass", "-f", password_file});
  // ControlMaster=yes with -N logs in and runs no command; it only holds the connection open for
  // the peer's clients.
  master.insert(master.end(), {"-o", "ControlMaster=yes", "-N", destination});
  const pid_t master_pid = start_process(master);
  // Polls up to 100 times, 100 ms apart (about 10 s), for the control socket to appear, which
  // shows that the master has logged in.
  for (int i = 0; i < 100 && !std::filesystem::exists(control); ++i) usleep(100'000);
  if (master_pid < 0 || !std::filesystem::exists(control)) {
    std::fprintf(stderr, "the peer's shared connection could not be opened\n");
    return 1;
  }

  // The batch holds `commands` copies of "true\n" (100 by default), the cheapest command, so the
  // cost measured is that of the channels.
  const std::vector<std::string> batch(commands, "true\n");
  auto window = std::make_shared<CountingWindow>();
  // ControlMaster=no makes each client use the existing master only; BatchMode=yes makes it fail
  // rather than ask for a password. "cd /tmp && true" has the same form as the runner's commands
  // in its folder /tmp.
  auto peer_command = ssh;
  peer_command.insert(peer_command.end(), {"-o", "ControlMaster=no", "-o", "BatchMode=yes",
                                           destination, "cd /tmp && true"});
  // One untimed trial shows that the shared connection carries commands before any round is
  // measured.
  if (run_process(peer_command) != 0) {
    std::fprintf(stderr, "the peer's command failed\n");
    return 1;
  }
  std::vector<double> ratios;
  // runs + 1 rounds in all: with runs 5, rounds 0 to 5 are timed and only rounds 1 to 5 give
  // ratios.
  for (int round = 0; round <= runs; ++round) {
    const double runner = seconds_of([&] { kormal::api::run_commands(window, batch, "/tmp"); });
    const double peer = seconds_of([&] {
      // The peer starts one ssh client per command, one after the other; their exit statuses are
      // not looked at.
      for (int i = 0; i < commands; ++i) run_process(peer_command);
    });
    if (round == 0) continue;  // warm-up
    ratios.push_back(runner / peer);
    std::printf("round %d: runner / peer = %.3f\n", round, ratios.back());
  }
  // The median is the middle ratio after sorting: index 2 of 5 ratios; with an even count, the
  // upper of the two middle ones.
  std::sort(ratios.begin(), ratios.end());
  std::printf("median runner / peer for %d commands: %.3f\n", commands, ratios[ratios.size() / 2]);
  std::printf(
      "the runner opens a channel per command on its session; the peer starts a new ssh client per "
      "command over one shared connection: not channel against channel\n");

  // "-O exit" asks the master over the control socket to end the shared connection.
  auto stop = ssh;
  stop.insert(stop.end(), {"-O", "exit", destination});
  run_process(stop);
  // Reaps the master, which is the sshpass process started above.
  waitpid(master_pid, nullptr, 0);
  return 0;
}
