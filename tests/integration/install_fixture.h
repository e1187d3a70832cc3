#pragma once

// Installations through the command `install`, as the page calls it, against the simulated host.

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "api/dispatch.h"
#include "api/records.h"
#include "engine_fixture.h"

namespace kormal::testing {

inline const std::string kPackage = "kormal-2.1.214.savf";

// The wizard's defaults for version 2.1.214, as a server of its own inside Tessivane.
inline Json wizard_args() {
  return Json::parse(R"({
    "KORMAL_INSTALL": 1, "KORMAL_LIBL": "KORM214", "RAVELINT_LIBL": "RAVELINT",
    "KORMAL_SERVER_ID": "KORM214", "KORMAL_IFS": "/brenmoor/korm214", "KORMAL_SERVER_PORT": 5250,
    "KORMAL_CREATE_SERVER": 1, "KORMAL_INSTALL_DEMO": 0, "KORMAL_UPDATE_TESSIVANE": 1,
    "TESSIVANE_SERVER_ID": "TESSIVANE"})");
}

// The compact JSON text of a record, as an "install-status" event carries it.
inline std::string record(bool update, bool error, bool replace, const std::string& message,
                          const std::string& prevmessage = "") {
  std::string text;
  api::write_status_json({update, error, replace, message, prevmessage}, text);
  return text;
}

// What the page received: each record as its JSON text and each phase event by name, with the
// runner's records of remote output joined into one item per run of them, its standard output
// ("output: ...") and then its error output ("error output: ..."), so that where the host's writes
// fell into reads, and which stream came first when both had data, does not matter. `own` holds
// the messages of the installation's own records that look like the runner's (update set, nothing
// else).
inline std::vector<std::string> summary(const std::vector<Delivery>& events,
                                        const std::set<std::string>& own) {
  std::vector<std::string> items;
  std::string output;
  std::string error;
  bool joining = false;
  const auto end_run = [&] {
    if (joining)
      items.push_back("output: " + output + (error.empty() ? "" : "\nerror output: " + error));
    output.clear();
    error.clear();
    joining = false;
  };
  for (const auto& event : events) {
    if (event.name != "install-status") {
      end_run();
      items.push_back("event " + event.name + " " + event.payload);
      continue;
    }
    const auto status = parse_status(event.payload);
    if (status.update && !status.replace && status.prevmessage.empty() &&
        !own.contains(status.message)) {
      (status.error ? error : output) += status.message;
      joining = true;
    } else {
      end_run();
      items.push_back(event.payload);
    }
  }
  end_run();
  return items;
}

// One run of the runner's records, as `summary` gives it.
inline std::string remote_output(const std::string& output, const std::string& error = "") {
  return "output: " + output + (error.empty() ? "" : "\nerror output: " + error);
}

// The upload's records for a package of `size` bytes named `name`, worked out afresh: after every
// piece of 4096 bytes (the last one shorter) the truncated percentage, a record when it changes.
inline std::vector<std::string> upload_records(const std::string& name, std::uint64_t size) {
  const auto line = [&](int percent) { return name + " - " + std::to_string(percent) + "%\n"; };
  std::vector<std::string> records{record(true, false, false, line(0), line(0))};
  int shown = 0;
  for (std::uint64_t sent = 0; sent < size;) {
    sent = std::min<std::uint64_t>(sent + 4096, size);
    const int percent =
        static_cast<int>(static_cast<double>(sent) / static_cast<double>(size) * 100.0);
    if (percent != shown)
      records.push_back(record(false, false, true, line(percent), line(percent - 1)));
    shown = percent;
  }
  return records;
}

class InstallTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    std::filesystem::create_directories(base.path() / "bin");
    std::filesystem::create_directories(base.path() / "log");
  }

  std::filesystem::path package_file() const { return base.path() / "bin" / kPackage; }
  std::filesystem::path log_folder() const { return base.path() / "log"; }
  void add_package(std::size_t filler_bytes = 0) const {
    make_package(package_file(), "2.1.214", filler_bytes);
  }

  struct Outcome {
    std::vector<Delivery> events;  // in the order the page got them
    Delivery reply;
  };

  // Calls `install` as the page does and plays the main loop until the reply.
  Outcome install(const Json& args, HookedWindow::Hook before_emit = nullptr,
                  std::chrono::seconds limit = std::chrono::seconds(120)) {
    auto window = std::make_shared<HookedWindow>(app, queue, std::move(before_emit));
    api::dispatch_command({"install", Json{{"product", "kormal"}, {"args", args}}, window, 1});
    EXPECT_TRUE(drain_until(
        queue, [&] { return window->replies() > 0; }, limit));
    Outcome outcome;
    for (const auto& delivery : window->deliveries()) {
      if (delivery.kind == Delivery::event)
        outcome.events.push_back(delivery);
      else
        outcome.reply = delivery;
    }
    return outcome;
  }

  // The files in "log".
  std::vector<std::string> logs() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(log_folder()))
      names.push_back(entry.path().filename().string());
    return names;
  }

  TempFolder base;
  TestApp app{base.path()};
  shell::MainQueue queue;
};

}  // namespace kormal::testing
