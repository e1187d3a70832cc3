// The simulated host seen from outside, over SSH with OpenSSH's own client: log-in, the fake
// `system` on the user's PATH, the host's private /tmp, the home-directory notice, and the
// controls that kill sessions or sshd, freeze sessions, slow transfers and change the host key.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/sim_host.h"
#include "support/temp_folder.h"

// Drives a simulated SSH host from outside with the real ssh and scp clients under sshpass. Each
// client is started by posix_spawn with its output redirected to files in a TempFolder.
// SshClient's start or spawn launches a client, finish waits for it and reads the files of the
// same name, and first_output polls those files while the client runs. Each test then checks the
// exit status, the standard output and error, and what the host itself recorded or stored.
extern char** environ;

namespace kormal::testing {
namespace {

// Filled in by finish from the child's wait status and its two output files.
struct Result {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Reads the whole file as bytes. A file that cannot be opened gives the empty text, which
// first_output treats as no output yet.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// OpenSSH's client through sshpass; the password travels in the environment (SSHPASS), never on
// a command line. Output goes to files in `folder`.
class SshClient {
 public:
  // The known_hosts file lives in the test's folder, so every client starts with no recorded host
  // key and its first connection records one.
  SshClient(const SimHost& host, const TempFolder& folder)
      : host_(host), folder_(folder), known_hosts_(folder.path() / "known_hosts") {}

  pid_t start(const std::string& command, const std::string& name = "ssh") const {
    // accept-new takes an unknown host key but refuses a changed one. The two authentication
    // options leave only the password that sshpass -e reads from SSHPASS. LogLevel=ERROR keeps
    // ssh's warnings out of the captured error text, which the tests compare exactly.
    std::vector<std::string> words{"/usr/bin/sshpass",
                                   "-e",
                                   "/usr/bin/ssh",
                                   "-o",
                                   "StrictHostKeyChecking=accept-new",
                                   "-o",
                                   "UserKnownHostsFile=" + known_hosts_.string(),
                                   "-o",
                                   "PubkeyAuthentication=no",
                                   "-o",
                                   "PreferredAuthentications=password",
                                   "-o",
                                   "LogLevel=ERROR",
                                   "-p",
                                   std::to_string(host_.port()),
                                   host_.user() + "@" + host_.host(),
                                   command};
    return spawn(words, name);
  }

  pid_t spawn(std::vector<std::string> words, const std::string& name) const {
    // argv points into `words`, which this call owns by value, so the pointers stay valid through
    // posix_spawn.
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    // The child gets this process's environment plus SSHPASS.
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    environment.push_back("SSHPASS=" + host_.password());
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    const auto out = (folder_.path() / (name + ".out")).string();
    const auto err = (folder_.path() / (name + ".err")).string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is /dev/null, so the client never waits for input. The output files are
    // truncated, so a later spawn under the same name replaces them.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    // This is posix_spawn, not posix_spawnp, so argv[0] must be a full path. It returns an error
    // number instead of setting errno.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + words[0]);
    return pid;
  }

  Result finish(pid_t pid, const std::string& name = "ssh") const {
    int status = 0;
    // Blocks until the client exits, and only then reads the files, so they hold all of its
    // output.
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(folder_.path() / (name + ".out")),
            slurp(folder_.path() / (name + ".err"))};
  }

  Result run(const std::string& command) const { return finish(start(command)); }

  // The first output of a command started with `start`, once there is some (at most a minute).
  std::string first_output(const std::string& name) const {
    const auto file = folder_.path() / (name + ".out");
    // 6000 polls of 10 ms make the minute; after that the text is returned even if it is still
    // empty.
    for (int i = 0; i < 6000 && slurp(file).empty(); ++i) usleep(10'000);
    return slurp(file);
  }

  // Uses the same host-key file and checks as start. -q drops the progress meter, and -P, upper
  // case for scp, gives the port. The output goes to scp.out and scp.err.
  Result copy_to_host(const std::filesystem::path& local, const std::string& remote) const {
    // scp -O speaks the SCP protocol itself, as the installer does, instead of SFTP.
    return finish(spawn({"/usr/bin/sshpass", "-e", "/usr/bin/scp", "-O", "-q", "-o",
                         "StrictHostKeyChecking=accept-new", "-o",
                         "UserKnownHostsFile=" + known_hosts_.string(), "-o",
                         "PubkeyAuthentication=no", "-P", std::to_string(host_.port()),
                         local.string(), host_.user() + "@" + host_.host() + ":" + remote},
                        "scp"),
                  "scp");
  }

  // With the file gone, accept-new records whatever key the host presents next.
  void forget_host_keys() const { std::filesystem::remove(known_hosts_); }

 private:
  // These are references, so the SimHost and TempFolder must outlive the client; every test here
  // declares them first.
  const SimHost& host_;
  const TempFolder& folder_;
  std::filesystem::path known_hosts_;
};

TEST(SimHost, RunsClCommandsThroughSystemOverSsh) {
  SimHost host;
  TempFolder folder;
  SshClient ssh(host, folder);

  struct Case {
    std::string command;
    int status;
    std::string out;
    std::string err;
  };
  // The first command runs in /tmp, which the check of calls[0] below relies on. Each failing CL
  // command gives status 255 and its messages on standard error.
  const Case cases[] = {
      {"cd /tmp && system -v -q \"CRTLIB VORPKGTMP\"\n", 0, "CRTLIB VORPKGTMP\n", ""},
      {"system -v \"CRTLIB VORPKGTMP\"", 255, "CRTLIB VORPKGTMP\n",
       "CPF2111: Library VORPKGTMP already exists.\n"},
      {"system 'CHKOBJ OBJ(RAVELINT) objtype(*LIB)'", 0, "", ""},
      {"system 'CHKOBJ OBJ(NOLIB) objtype(*LIB)'", 255, "",
       "CPF9801: Object NOLIB in library QSYS not found.\n"},
      {"system \"call QSYS/QZDFMDB2 'select svport from RAVELINT.svr00 where svname = "
       "''TESSIVANE'' '\"",
       0, "\nSVPORT     \n-----------\n       8080\n\n  1 RECORD(S) SELECTED.\n", ""},
      {"system \"DLTLIB RAVELINT\"", 255, "",
       "CPD0030: Command DLTLIB in library *LIBL not found.\nCPF0006: Errors occurred in "
       "command.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto result = ssh.run(c.command);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
  }
  // The host kept what it was asked, in order, with the folder each command started in.
  const auto calls = host.system_calls();
  // One recorded call per case shows that each command, failing or not, reached the fake system
  // exactly once.
  ASSERT_EQ(calls.size(), std::size(cases));
  EXPECT_EQ(calls[0]["argv"], Json::parse(R"(["-v", "-q", "CRTLIB VORPKGTMP"])"));
  EXPECT_EQ(calls[0]["cwd"], "/tmp");
}

TEST(SimHost, UserWithoutHomeGetsTheNoticeOnEveryChannel) {
  SimHostOptions options;
  options.no_home = true;
  SimHost host(options);
  TempFolder folder;
  SshClient ssh(host, folder);
  // The notice must open the standard error of every session, before any error of the command
  // itself.
  const auto notice =
      "Could not chdir to home directory /home/" + host.user() + ": No such file or directory\n";

  const auto quiet = ssh.run("true");
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, notice);

  const auto failing = ssh.run("system 'CHKOBJ OBJ(NOLIB) objtype(*LIB)'");
  EXPECT_EQ(failing.status, 255);
  EXPECT_EQ(failing.err, notice + "CPF9801: Object NOLIB in library QSYS not found.\n");
}

TEST(SimHost, InstallsAPackageUploadedBySCP) {
  SimHost host;
  TempFolder folder;
  SshClient ssh(host, folder);
  const auto package = folder.path() / "kormal-2.1.214.savf";
  make_package(package, "2.1.214");
  const auto copied = ssh.copy_to_host(package, "/tmp/kormal-2.1.214.savf");
  ASSERT_EQ(copied.status, 0) << copied.err;
  // The uploaded bytes arrive unchanged in the host's own /tmp.
  EXPECT_EQ(host.read_file("/tmp/kormal-2.1.214.savf"), slurp(package));

  // The installation's commands as the installer sends them, each in /tmp.
  const std::string commands[] = {
      "system -v -q \"CRTLIB VORPKGTMP\"",
      "system -v  \"CLRLIB VORPKGTMP\"",
      "system -v -q \"RMDIR DIR('/tmp/install') SUBTREE(*all)\"",
      "system -v \"CPYFRMSTMF FROMSTMF('/tmp/kormal-2.1.214.savf') "
      "TOMBR('/QSYS.LIB/VORPKGTMP.LIB/VORPKG.FILE') MBROPT(*REPLACE)\"",
      "system -v -q \"RST DEV('/QSYS.LIB/VORPKGTMP.LIB/VORPKG.FILE') "
      "OBJ(('/dist/kormal/package/*' *INCLUDE '/tmp/install')) CRTPRNDIR(*YES) "
      "ALWOBJDIF(*ALL)\"",
      "system -v \"CPYFRMSTMF FROMSTMF('/tmp/install/service/service.savf') "
      "TOMBR('/QSYS.LIB/VORPKGTMP.LIB/SERVICE.FILE') MBROPT(*REPLACE)\"",
      "system -v -q \"RSTOBJ OBJ(KORMALINS*) SAVLIB(VORPKGTMP) DEV(*SAVF) "
      "SAVF(VORPKGTMP/SERVICE) RSTLIB(VORPKGTMP)\"",
      "system -s \"VORPKGTMP/KORMALINST LIB(KORM214) VORLIB(RAVELINT) IFSPATH('/brenmoor/korm214') "
      "TESSIVANE(TESSIVANE) INSTPATH('/tmp') VERSION('2.1.214') CORP(*NO) NEWSVR(*YES) "
      "NEWNAME('KORM214') NEWNBR(5250)\"",
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command);
    const auto result = ssh.run("cd /tmp && " + command + "\n");
    // The first installation has no /tmp/install to remove: RMDIR fails, quietly (-q).
    EXPECT_EQ(result.status, command.find("RMDIR") == std::string::npos ? 0 : 255);
    EXPECT_EQ(result.err, "");
  }

  const auto calls = host.install_calls();
  // The whole sequence of commands records exactly one installation, and it must carry the default
  // parameters.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["parameters"], default_install_parameters());
  // The PDF that the installation leaves in the host's /tmp is checked only at its start and end.
  const auto pdf = host.read_file("/tmp/kormal_install.pdf");
  EXPECT_TRUE(pdf.starts_with("%PDF-1.4\n"));
  EXPECT_TRUE(pdf.ends_with("%%EOF\n"));
  // The host's /tmp is its own: the machine's /tmp is untouched.
  EXPECT_NE(host.host_path("/tmp/kormal_install.pdf"), "/tmp/kormal_install.pdf");
  // The package's files were restored into the host's /tmp/install.
  EXPECT_TRUE(std::filesystem::is_regular_file(host.host_path("/tmp/install/VERSION")));
}

// The sessions die and the listener stays; then sshd dies whole and comes back on its port.
TEST(SimHost, KilledSessionsOrSshdEndTheirCommands) {
  SimHost host;
  TempFolder folder;
  SshClient ssh(host, folder);
  const int port = host.port();
  // Both rounds use the same host: first only the sessions are killed, then sshd itself.
  for (const bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "kill_sshd" : "kill_sessions");
    const pid_t running = ssh.start("echo started; exec sleep 600", "long");
    // Waiting for "started" makes sure the session is up before it is killed.
    ASSERT_EQ(ssh.first_output("long"), "started\n");
    whole ? host.kill_sshd() : host.kill_sessions();
    // ssh reports the lost connection with status 255.
    EXPECT_EQ(ssh.finish(running, "long").status, 255);
    if (whole) {
      // With sshd gone, nothing listens on the port until restart brings it back on the same one.
      const auto refused = ssh.run("true");
      EXPECT_EQ(refused.status, 255);
      EXPECT_NE(refused.err.find("Connection refused"), std::string::npos) << refused.err;
      host.restart();
      EXPECT_EQ(host.port(), port);
    }
    const auto again = ssh.run("echo again");  // the same host key after the restart too
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "again\n");
  }
}

TEST(SimHost, TransferRateKeepsATransferUnderWay) {
  SimHost host;
  TempFolder folder;
  SshClient ssh(host, folder);
  std::string data;
  // 300000 bytes of a repeating 0 to 250 pattern; the test expects the copy to still be running
  // when its first bytes are seen.
  for (int i = 0; i < 300'000; ++i) data += static_cast<char>(i % 251);
  host.set_knobs(Json::parse(R"({"transfer_rate": 100000})"));
  const std::string remote = host.user() + "@127.0.0.1:/tmp/data.bin";
  struct Case {
    const char* name;
    std::filesystem::path from;
    std::filesystem::path to;  // where the file arrives
    std::string source;        // and how scp names the two
    std::string target;
  } cases[] = {
      {"upload", folder.path() / "data.bin", host.host_path("/tmp/data.bin"),
       (folder.path() / "data.bin").string(), remote},
      {"download", host.host_path("/tmp/data.bin"), folder.path() / "back.bin", remote,
       (folder.path() / "back.bin").string()},
  };
  std::ofstream(cases[0].from, std::ios::binary) << data;
  for (const auto& c : cases) {
    // This client skips recording the host key (StrictHostKeyChecking=no and /dev/null as the
    // known hosts file) and names the host 127.0.0.1. The upload must run first, because the
    // download copies back its result.
    const pid_t copying = ssh.spawn(
        {"/usr/bin/sshpass", "-e", "/usr/bin/scp", "-O", "-q", "-o", "StrictHostKeyChecking=no",
         "-o", "UserKnownHostsFile=/dev/null", "-o", "PubkeyAuthentication=no", "-P",
         std::to_string(host.port()), c.source, c.target},
        "scp");
    // The first bytes arrive while the rest is still on its way.
    for (int i = 0;
         i < 3000 && !(std::filesystem::exists(c.to) && std::filesystem::file_size(c.to) > 0); ++i)
      usleep(10'000);
    // Up to 3000 polls of 10 ms wait for a non-empty target. A file smaller than the data, and an
    // scp that waitpid with WNOHANG still reports as running (0), show the transfer is under way.
    ASSERT_TRUE(std::filesystem::exists(c.to)) << c.name;
    EXPECT_LT(std::filesystem::file_size(c.to), data.size()) << c.name;
    EXPECT_EQ(waitpid(copying, nullptr, WNOHANG), 0) << c.name;
    EXPECT_EQ(ssh.finish(copying, "scp").status, 0) << c.name;
    EXPECT_EQ(slurp(c.to), data) << c.name;
  }
}

TEST(SimHost, FrozenSessionsGoOnWhenThawed) {
  SimHost host;
  TempFolder folder;
  SshClient ssh(host, folder);
  const pid_t running = ssh.start("echo started; sleep 0.3; echo done", "paused");
  ASSERT_EQ(ssh.first_output("paused"), "started\n");

  host.freeze();
  // A new log-in is served meanwhile: only the sessions that were open are frozen.
  EXPECT_EQ(ssh.run("echo new").out, "new\n");
  host.thaw();
  // Both lines and status 0 after the thaw show that the frozen session resumed rather than died.
  const auto finished = ssh.finish(running, "paused");
  EXPECT_EQ(finished.status, 0);
  EXPECT_EQ(finished.out, "started\ndone\n");
}

TEST(SimHost, HostGoesAwayWithItsOwner) {
  TempFolder folder;
  // The host's state folder is named after the temp folder but placed in /var/tmp, outside it.
  const auto state = std::filesystem::path("/var/tmp") / folder.path().filename();
  // These are writable char arrays because posix_spawn takes char* const argv; the sleep process
  // is the owner passed to simhost.py.
  char sleep_path[] = "/bin/sleep";
  char seconds[] = "600";
  char* sleep_argv[] = {sleep_path, seconds, nullptr};
  pid_t owner = 0;
  ASSERT_EQ(posix_spawn(&owner, sleep_path, nullptr, nullptr, sleep_argv, environ), 0);

  const auto out = folder.path() / "start.out";
  // Adjacent string literals join KORMAL_SIM_HOST_DIR at compile time, before the std::string
  // parts are appended. The start command's JSON output goes to start.out.
  const std::string command = "/usr/bin/python3 " KORMAL_SIM_HOST_DIR "/simhost.py start --state " +
                              state.string() + " --owner " + std::to_string(owner) + " > " +
                              out.string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  const auto user = Json::parse(slurp(out)).at("user").get<std::string>();
  // The host's user exists as a real system account while the host runs.
  ASSERT_NE(getpwnam(user.c_str()), nullptr);

  kill(owner, SIGKILL);
  waitpid(owner, nullptr, 0);
  // After the owner is killed and reaped, this polls for up to 30 s for the state folder to
  // disappear; the account must be gone too.
  for (int i = 0; i < 3000 && std::filesystem::exists(state); ++i) usleep(10'000);
  EXPECT_FALSE(std::filesystem::exists(state));
  EXPECT_EQ(getpwnam(user.c_str()), nullptr);
}

TEST(SimHost, RekeyPresentsANewHostKeyOnTheSamePort) {
  SimHost host;
  TempFolder folder;
  SshClient ssh(host, folder);
  ASSERT_EQ(ssh.run("true").status, 0);  // records the first key
  const int port = host.port();

  host.rekey();
  // After rekey the recorded key no longer matches, so accept-new refuses with ssh's
  // changed-identification warning.
  const auto refused = ssh.run("true");
  EXPECT_EQ(refused.status, 255);
  EXPECT_NE(refused.err.find("REMOTE HOST IDENTIFICATION HAS CHANGED"), std::string::npos)
      << refused.err;

  // Forgetting the recorded key lets the next connection accept the new one, on a port that has
  // not changed.
  ssh.forget_host_keys();
  EXPECT_EQ(host.port(), port);
  EXPECT_EQ(ssh.run("true").status, 0);
}

}  // namespace
}  // namespace kormal::testing
