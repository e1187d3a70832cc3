// The program's side of the upload and installation benchmarks (bench/run.py): logs in to a host
// once and then does what the driver asks, one JSON request per line on standard input, one JSON
// answer per line on standard output, timing only the work itself:
//
//   {"do": "upload", "local": FILE, "remote": PATH}     upload_savf of FILE to PATH on the host
//   {"do": "install", "folder": DIR, "args": {...}}      install with "bin" and "log" in DIR;
//     with "expect": "error"                             the host's knobs make it end in an
//                                                        error: the outcome asked for
//   {"do": "commands", "folder": DIR, "args": {...}}     the remote commands of that installation,
//                                                        for the driver's script of ssh calls
//   answers: {"seconds": S, "records": N} (install: also "payload_bytes", the records' size as
//   JSON text) or {"error": TEXT}
//
//   kormal_install_bench --host H --port P --user U --password-file F
//
// The password comes from a file so that it shows in no process list. Known hosts are recorded in
// $XDG_CONFIG_HOME, which the driver points at a folder of its own.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "api/install.h"
#include "api/install_commands.h"
#include "api/joblog.h"
#include "api/package_upload.h"
#include "api/parameter_checks.h"
#include "api/records.h"
#include "api/resource_files.h"
#include "api/ssh_session.h"
#include "common/json.h"
#include "shell/app.h"

namespace {

using Clock = std::chrono::steady_clock;
using kormal::Json;

// Resource folders "bin" and "log" in a folder of the driver's.
class BenchApp : public kormal::shell::App {
 public:
  explicit BenchApp(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::optional<std::filesystem::path> resource_path(std::string_view relative) const override {
    return folder_ / relative;
  }
  std::expected<void, std::string> build_window(kormal::shell::WindowDescription) override {
    return std::unexpected("the benchmark opens no windows");
  }

 private:
  std::filesystem::path folder_;
};

// Counts the records and their size and keeps the first error line; the page is not part of the
// measure.
class CountingWindow : public kormal::shell::Window {
 public:
  explicit CountingWindow(kormal::shell::App& app) : app_(app) {}
  const std::string& label() const override { return label_; }
  kormal::shell::App& app() const override { return app_; }
  void emit(std::string_view, std::string payload) override {
    ++records;
    payload_bytes += payload.size();
    if (first_error.empty() && payload.find("\"error\":true") != std::string::npos)
      first_error = std::move(payload);
  }
  void resolve(kormal::shell::CallId, Json) override {}
  void reject(kormal::shell::CallId, Json) override {}

  int records = 0;
  std::size_t payload_bytes = 0;
  std::string first_error;

 private:
  kormal::shell::App& app_;
  std::string label_ = "main";
};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

Json failure(std::string text) {
  return Json{{"error", std::move(text)}};
}

Json upload(const Json& request) {
  BenchApp app("/");
  CountingWindow window(app);
  const std::filesystem::path local = request.at("local").get<std::string>();
  const auto start = Clock::now();
  auto uploaded = kormal::api::upload_savf(window, local, request.at("remote").get<std::string>(),
                                           local.filename().string());
  const double seconds = seconds_since(start);
  if (!uploaded) return failure(uploaded.error());
  return Json{{"seconds", seconds}, {"records", window.records}};
}

Json install(const Json& request) {
  BenchApp app(request.at("folder").get<std::string>());
  auto window = std::make_shared<CountingWindow>(app);
  const auto start = Clock::now();
  auto installed = kormal::api::install(app, window, "kormal", request.at("args"));
  const double seconds = seconds_since(start);
  if (request.value("expect", "complete") == "error") {
    if (installed) return failure("the installation completed, where the host was to fail it");
  } else {
    if (!installed) return failure(installed.error() + " " + window->first_error);
    if (!installed->downloaded) return failure("no job log was downloaded");
  }
  return Json{
      {"seconds", seconds}, {"records", window->records}, {"payload_bytes", window->payload_bytes}};
}

// The steps of `install` as remote commands, in their order: the library check, the upload
// folder, then each command of the sequence as the runner starts it ("cd {folder} && ...").
Json commands(const Json& request) {
  BenchApp app(request.at("folder").get<std::string>());
  auto parameters = kormal::api::read_checked_install_parameters(request.at("args"));
  if (!parameters) return failure(parameters.error());
  const auto package = kormal::api::find_package(app);
  const std::string folder(kormal::api::kUploadFolder);
  Json sequence = Json::array();
  for (const auto& batch :
       {kormal::api::preparation_batch_1(package.name, folder), kormal::api::preparation_batch_2(),
        kormal::api::install_list(*parameters, folder, package.version)})
    for (const auto& command : batch) {
      std::string text = "cd ";
      text += folder;
      text += " && ";
      text += command;
      sequence.push_back(std::move(text));
    }
  return Json{{"check", kormal::api::ravelint_library_query(parameters->ravelint_libl)},
              {"folder", "mkdir -p " + folder},
              {"package", package.name},
              {"remote_package", folder + "/" + package.name},
              {"sequence", sequence},
              {"joblog", std::string(kormal::api::kJoblogRemotePath)},
              {"joblog_name", kormal::api::joblog_file_name_now()}};
}

std::string argument(int argc, char** argv, const char* name) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  std::fprintf(stderr, "missing %s\n", name);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string host = argument(argc, argv, "--host");
  const int port = std::atoi(argument(argc, argv, "--port").c_str());
  const std::string user = argument(argc, argv, "--user");
  std::ifstream password_file(argument(argc, argv, "--password-file"));
  std::string password;
  std::getline(password_file, password);
  if (auto connected = kormal::api::connect(user, password, host, port); !connected) {
    std::fprintf(stderr, "log-in failed: %s\n", connected.error().display().c_str());
    return 1;
  }
  std::cout << Json{{"ready", true}}.dump() << '\n' << std::flush;
  for (std::string line; std::getline(std::cin, line);) {
    Json answer;
    try {
      const Json request = Json::parse(line);
      const auto what = request.at("do").get<std::string>();
      if (what == "upload")
        answer = upload(request);
      else if (what == "install")
        answer = install(request);
      else if (what == "commands")
        answer = commands(request);
      else
        answer = failure("unknown request " + what);
    } catch (const std::exception& error) {
      answer = failure(error.what());
    }
    std::cout << answer.dump() << '\n' << std::flush;
  }
  return 0;
}
