#pragma once

// The simulated IBM i host of tests/host: a real OpenSSH server on loopback with a test user whose
// PATH finds a fake `system` (CL commands, SQL on SQLite printed as QZDFMDB2 prints it).

#include <filesystem>
#include <string>

#include "common/json.h"

namespace kormal::testing {

struct SimHostOptions {
  // 0 picks a free port; 22 is for tests that run in a network namespace of their own.
  int port = 0;
  // A user created without home directory: OpenSSH then writes its "Could not chdir to home
  // directory ..." notice on the standard error of every channel.
  bool no_home = false;
  // The catalogue: {"LIBRARY": {"svr00": [{"column": value, ...}, ...]}, ...}; empty for the
  // default fixture of tests/host.
  Json catalogue;
};

// Starts the host in the constructor (throws std::runtime_error when it cannot) and removes
// everything it made (processes, user, folders) in the destructor.
class SimHost {
 public:
  explicit SimHost(SimHostOptions options = {});
  ~SimHost();
  SimHost(const SimHost&) = delete;
  SimHost& operator=(const SimHost&) = delete;

  std::string host() const { return "127.0.0.1"; }
  int port() const;
  const std::string& user() const;
  const std::string& password() const;

  // The host's state folder; the fake `system` reads `knobs.json` there on every call.
  const std::filesystem::path& state() const;
  // Knobs of the fake `system`, for example {"chunk_bytes": 3, "chunk_delay_ms": 2} (output in
  // small pieces) or {"stderr_only": true}, and of the host's scp ({"transfer_rate": 65536}, bytes
  // a second that the file's data of an upload or a download moves at); see tests/host/README.md.
  void set_knobs(const Json& knobs);

  // The host dies: every process of every SSH session ends at once; the listener stays.
  void kill_sessions();
  // Every session process stops (SIGSTOP) or goes on (SIGCONT).
  void freeze();
  void thaw();
  // New host keys, the listener restarted on the same port: the next log-in sees a changed key.
  void rekey();
  // sshd dies whole, the listener with every session: a log-in is refused until `restart`.
  void kill_sshd();
  // sshd starts again on the same port, with the same keys and user.
  void restart();

  // What the fake host wrote: the install program's recorded parameters, files under /tmp, ...
  std::string read_file(const std::filesystem::path& path) const;

  // Where a path of the host lies on this machine: the host's /tmp is the state's tmp/ folder (it
  // has a /tmp of its own), a relative path is taken inside the state folder.
  std::filesystem::path host_path(const std::filesystem::path& path) const;
  // Every call of the install command KORMALINST, oldest first:
  // [{"parameters": {"LIB": ..., "VORLIB": ..., ...}, "command": "VORPKGTMP/KORMALINST ..."}].
  Json install_calls() const;
  // Every call of `system`, oldest first: [{"argv": [...], "cwd": "..."}].
  Json system_calls() const;

 private:
  struct Impl;
  Impl* impl_;
};

// Writes a package save file that the host can install: RST restores what lies under
// dist/kormal/package/ (the inner service/service.savf holds the install command KORMALINST);
// `filler_bytes` of extra data make a bigger file.
void make_package(const std::filesystem::path& file, const std::string& version = "2.1.214",
                  std::size_t filler_bytes = 0);

// The parameters that the install program records for an installation of package 2.1.214 with
// the wizard's defaults: a new server KORM214 on port 5250 under RAVELINT and TESSIVANE.
inline Json default_install_parameters() {
  return Json::parse(R"({"LIB": "KORM214", "VORLIB": "RAVELINT", "IFSPATH": "/brenmoor/korm214",
                         "TESSIVANE": "TESSIVANE", "INSTPATH": "/tmp", "VERSION": "2.1.214",
                         "CORP": "*NO", "NEWSVR": "*YES", "NEWNAME": "KORM214",
                         "NEWNBR": "5250"})");
}

}  // namespace kormal::testing
