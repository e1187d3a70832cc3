#pragma once

// Shared parts of the engine tests against the simulated host.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/records.h"
#include "api/remote_command.h"
#include "api/ssh_session.h"
#include "support/sim_host.h"
#include "support/temp_folder.h"
#include "support/test_app.h"

namespace kormal::testing {

// Options of the simulated host, one knob at a time.
inline SimHostOptions host_options(int port, bool no_home, Json catalogue = {}) {
  SimHostOptions options;
  options.port = port;
  options.no_home = no_home;
  options.catalogue = std::move(catalogue);
  return options;
}

// Every test records host keys in a known-hosts file of its own.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1); }

  static void log_in(const SimHost& host) {
    const auto connected = api::connect(host.user(), host.password(), host.host(), host.port());
    ASSERT_TRUE(connected) << connected.error().display();
  }

  std::filesystem::path known_hosts() const { return config_.path() / "kormal" / "known_hosts"; }

 private:
  TempFolder config_;
};

// What `run_commands` sent to its window.
struct RunOutcome {
  bool wrote_error = false;
  std::vector<api::Status> records;

  std::string text(bool error) const {
    std::string all;
    for (const auto& record : records)
      if (record.error == error) all += record.message;
    return all;
  }
};

inline api::Status parse_status(const std::string& payload) {
  const Json json = Json::parse(payload);
  api::Status status;
  status.update = json.at("update");
  status.error = json.at("error");
  status.replace = json.at("replace");
  status.message = json.at("message");
  status.prevmessage = json.at("prevmessage");
  return status;
}

// A recording window that calls `before_emit` (on the runner's thread) before each record.
class HookedWindow : public RecordingWindow {
 public:
  using Hook = std::function<void(const std::string& payload)>;
  HookedWindow(shell::App& app, shell::MainQueue& queue, Hook hook)
      : RecordingWindow(app, queue), hook_(std::move(hook)) {}
  void emit(std::string_view event, std::string payload) override {
    if (hook_) hook_(payload);
    RecordingWindow::emit(event, std::move(payload));
  }

 private:
  Hook hook_;
};

// Runs the commands in the host's /tmp and collects the records in the order the page gets them.
inline RunOutcome run(const std::vector<std::string>& commands,
                      HookedWindow::Hook before_emit = nullptr) {
  TestApp app;
  shell::MainQueue queue;
  auto recording = std::make_shared<HookedWindow>(app, queue, std::move(before_emit));
  RunOutcome outcome;
  outcome.wrote_error = api::run_commands(recording, commands, "/tmp");
  queue.drain();
  for (const auto& delivery : recording->deliveries()) {
    EXPECT_EQ(delivery.name, "install-status");
    outcome.records.push_back(parse_status(delivery.payload));
  }
  return outcome;
}

}  // namespace kormal::testing
