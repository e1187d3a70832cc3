// Thousands of short commands and list queries in a row against the simulated host: each ends as
// soon as the host has answered. Within one pass, the read of one stream can take the other
// stream's last packets (output, end-of-file, close) off the socket; a loop that then waited on
// the socket would wait for a deadline (a query) or for ever (the runner) on a socket that stays
// silent.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "api/catalogue.h"
#include "engine_fixture.h"

namespace kormal::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class Stress : public EngineTest {};

// Any step slower than this waited for something that never came: the host answers each in a
// few milliseconds (a list query in well under 100 ms), even on a busy machine.
constexpr auto kBound = 3s;

// What a stalled runner is given before the host's sessions are killed to free it.
constexpr auto kRunnerRescue = kBound + 2s;

struct Step {
  std::string what;
  std::string command;  // for the runner; empty for a list query
  std::string output;
  std::string error;
};

// Short commands that end with output on one stream, on both or on none, and the list query.
const std::vector<Step>& steps() {
  static const std::vector<Step> all{
      {"output", "echo out\n", "out\n", ""},
      {"error", "echo err >&2\n", "", "err\n"},
      {"both", "echo out; echo err >&2\n", "out\n", "err\n"},
      {"error then output", "echo err >&2; echo out\n", "out\n", "err\n"},
      {"nothing", "true\n", "", ""},
      {"list query", "", "", ""},
  };
  return all;
}

// Every how many commands a list query runs (it starts a Python process on the host and takes
// about ten times as long as a command).
constexpr int kQueryEvery = 8;

TEST_F(Stress, ShortCommandsAndListQueriesEndAsSoonAsTheHostHasAnswered) {
  SimHost host;
  log_in(host);
  const int commands = 3000;

  std::mutex mutex;
  std::condition_variable changed;
  Clock::time_point step_started{};
  bool in_runner = false;
  bool finished = false;

  std::vector<std::string> slow;
  Clock::duration longest{};
  int queries = 0;
  std::thread worker([&] {
    const auto& kinds = steps();
    const Step& query = kinds.back();
    for (int i = 0; i < commands; ++i) {
      const bool with_query = i % kQueryEvery == 0;
      for (const Step* step : {&kinds[i % (kinds.size() - 1)], with_query ? &query : nullptr}) {
        if (!step) continue;
        {
          std::lock_guard lock(mutex);
          step_started = Clock::now();
          in_runner = !step->command.empty();
        }
        changed.notify_all();
        std::string failure;
        if (step->command.empty()) {
          ++queries;
          const auto list = api::get_ravelint_list(kBound + 1s);
          if (!list)
            failure = list.error();
          else if (*list != std::vector<std::string>{"RAVELINT", "RAVTEST"})
            failure = "wrong list";
        } else {
          const auto outcome = run({step->command});
          if (outcome.text(false) != step->output || outcome.text(true) != step->error)
            failure = "wrong records: [" + outcome.text(false) + "] [" + outcome.text(true) + "]";
        }
        const auto took = Clock::now() - step_started;
        {
          std::lock_guard lock(mutex);
          in_runner = false;
        }
        longest = std::max(longest, took);
        if (took > kBound || !failure.empty()) {
          slow.push_back(step->what + " #" + std::to_string(i) + " took " +
                         std::to_string(took / 1ms) + " ms " + failure);
          // A rescued runner's session is gone: log in again and go on.
          if (!api::get_ravelint_list(kBound)) log_in(host);
        }
      }
    }
    {
      std::lock_guard lock(mutex);
      finished = true;
    }
    changed.notify_all();
  });

  // The runner has no deadline of its own: a stalled one is freed by killing the host's sessions,
  // so that the test reports the stall instead of hanging.
  {
    std::unique_lock lock(mutex);
    while (!finished) {
      const auto started = step_started;
      if (!changed.wait_for(lock, 1s, [&] { return finished || step_started != started; }) &&
          in_runner && Clock::now() - step_started > kRunnerRescue) {
        lock.unlock();
        host.kill_sessions();
        lock.lock();
      }
    }
  }
  worker.join();

  std::printf("%d commands and %d list queries; the longest took %lld ms; %zu slow or wrong\n",
              commands, queries, static_cast<long long>(longest / 1ms), slow.size());
  for (const auto& line : slow) ADD_FAILURE() << line;
}

}  // namespace
}  // namespace kormal::testing
