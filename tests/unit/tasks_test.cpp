#include "api/tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>

#include "api/dispatch.h"
#include "shell/task_runtime.h"
#include "support/command_fixture.h"

namespace kormal::api {
namespace {

using testing::Delivery;
using testing::drain_until;
using testing::RecordingWindow;
using testing::TestApp;

using Tasks = testing::CommandTest;

TEST_F(Tasks, ArgumentErrorsUseTheOwnedForm) {
  EXPECT_EQ(rejection("verify_connection", Json{{"host", "h"}, {"user", "u"}}),
            "invalid args `password` for command `verify_connection`: command verify_connection "
            "missing required key password");
  EXPECT_EQ(rejection("verify_connection", Json{{"host", 5}, {"user", "u"}, {"password", "p"}}),
            "invalid args `host` for command `verify_connection`: invalid type: integer `5`, "
            "expected a string");
  EXPECT_EQ(rejection("install", Json{{"args", Json::object()}}),
            "invalid args `product` for command `install`: command install missing required key "
            "product");
  EXPECT_EQ(rejection("install", Json{{"product", "kormal"}}),
            "invalid args `args` for command `install`: command install missing required key args");
  EXPECT_EQ(rejection("install_manuel", Json::object()),
            "invalid args `args` for command `install_manuel`: command install_manuel missing "
            "required key args");
  EXPECT_EQ(rejection("install", Json{{"product", Json::array()}, {"args", nullptr}}),
            "invalid args `product` for command `install`: invalid type: sequence, expected a "
            "string");
}

TEST_F(Tasks, InstallArgsWithoutTheFlagsAreRefusedBeforeAnythingIsSent) {
  // `args` may be any value, null included: it gets past the reader to the body, which refuses it
  // with one error line before it contacts the host.
  const std::string text =
      "invalid install parameter `KORMAL_CREATE_SERVER`: expected 0 or 1, found null";
  EXPECT_EQ(rejection("install", Json{{"product", "kormal"}, {"args", nullptr}}), text);
  const auto& deliveries = window->deliveries();
  ASSERT_EQ(deliveries.size(), 2u);
  EXPECT_EQ(deliveries[0].name, "install-status");
  EXPECT_EQ(Json::parse(deliveries[0].payload), Json({{"update", false},
                                                      {"error", true},
                                                      {"replace", false},
                                                      {"message", text},
                                                      {"prevmessage", ""}}));
}

TEST_F(Tasks, AFailedLogInIsAStatusNotARejection) {
  // An empty host name fails in the resolver at once, without any network.
  const Delivery login =
      call("verify_connection", Json{{"host", ""}, {"user", "u"}, {"password", "p"}});
  ASSERT_EQ(login.kind, Delivery::resolved);
  const Json status = Json::parse(login.payload);
  EXPECT_EQ(status["error"], true);
  EXPECT_NE(status["message"].get<std::string>().find(" (os error "), std::string::npos)
      << status["message"];
}

TEST_F(Tasks, TheFirstSpawnCreatesTheRunTime) {
  call("open_md", Json::object());
  const std::size_t workers = shell::task_runtime_workers();
  EXPECT_EQ(workers, std::max(1u, std::thread::hardware_concurrency()));
  call("open_file", Json::object());
  EXPECT_EQ(shell::task_runtime_workers(), workers);
}

// Stands in for an installation: many events, then one reply, from one worker.
TEST_F(Tasks, EventsReachThePageBeforeTheReplyAndInOrder) {
  constexpr int kEvents = 10'000;
  // Other tasks hold other workers for the whole emission: they start first and end only when
  // the emitting task is done.
  const int others = static_cast<int>(
      std::min<std::size_t>(3, std::max(1u, std::thread::hardware_concurrency()) - 1));
  std::atomic<int> others_running{0};
  std::atomic<bool> emitted{false};
  std::atomic<bool> overlapped{false};
  for (int t = 0; t < others; ++t)
    shell::spawn_task([&] {
      ++others_running;
      while (!emitted.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
      --others_running;
    });
  shell::spawn_task([&, w = window] {
    for (int i = 0; i < 100'000 && others_running.load() < others; ++i)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    const bool all_running_before = others_running.load() == others;
    for (int i = 0; i < kEvents; ++i) w->emit("install-status", std::to_string(i));
    overlapped.store(all_running_before && others_running.load() == others);
    emitted.store(true);
    w->resolve(1, Json(nullptr));
  });
  ASSERT_TRUE(drain_until(queue, [&] { return window->replies() == 1; }));
  const auto& deliveries = window->deliveries();
  ASSERT_EQ(deliveries.size(), static_cast<std::size_t>(kEvents + 1));
  for (int i = 0; i < kEvents; ++i) {
    ASSERT_EQ(deliveries[i].kind, Delivery::event);
    ASSERT_EQ(deliveries[i].payload, std::to_string(i));
  }
  EXPECT_EQ(deliveries.back().kind, Delivery::resolved);
  if (others > 0) {
    EXPECT_TRUE(overlapped.load());
  }
  drain_until(queue, [&] { return others_running.load() == 0; });
}

// Runs one task on every worker of the run time at once; true when they all met there. A task
// that was spawned before has then ended: each worker took its meeting task after its last one.
bool every_worker_meets() {
  struct Meeting {
    std::size_t workers = shell::task_runtime_workers();
    std::atomic<std::size_t> arrived{0};
    std::atomic<std::size_t> met{0};
    std::atomic<std::size_t> left{0};
  };
  auto meeting = std::make_shared<Meeting>();
  for (std::size_t i = 0; i < meeting->workers; ++i)
    shell::spawn_task([meeting] {
      ++meeting->arrived;
      for (int wait = 0; wait < 20'000 && meeting->arrived.load() < meeting->workers; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (meeting->arrived.load() == meeting->workers) ++meeting->met;
      ++meeting->left;
    });
  for (int wait = 0; wait < 40'000 && meeting->left.load() < meeting->workers; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return meeting->met.load() == meeting->workers;
}

// Handlers that fail in the ways a body can: its own exception, one of the JSON library, memory
// running out, and something that is no std::exception at all.
void throws_runtime_error(const shell::CommandCall&) {
  throw std::runtime_error("a <b>bad</b> state");
}
void throws_json_error(const shell::CommandCall& call) {
  (void)call.args.at("missing");
}
void throws_bad_alloc(const shell::CommandCall&) {
  throw std::bad_alloc();
}
void throws_no_exception(const shell::CommandCall&) {
  throw 42;
}

TEST_F(Tasks, WhatATaskThrowsIsARejectionAndEveryWorkerGoesOn) {
  const struct {
    CommandHandler handler;
    std::string text;
  } cases[] = {
      {throws_runtime_error, "Internal error: a <b>bad</b> state"},
      {throws_json_error,
       "Internal error: [json.exception.out_of_range.403] key 'missing' not found"},
      {throws_bad_alloc, "Internal error: out of memory"},
      {throws_no_exception, "Internal error: an unexpected failure"},
  };
  // Many more failing tasks than workers, so that each worker runs several of them; and as many
  // that the shell's own way spawns, with no reply to fall back on.
  shell::spawn_task([] {});
  const std::size_t workers = shell::task_runtime_workers();
  ASSERT_GE(workers, 1u);
  std::map<shell::CallId, std::string> expected;
  for (std::size_t round = 0; round < 4 * workers; ++round) {
    for (const auto& c : cases) {
      expected[++last_id] = c.text;
      spawn_command({"get_readme", Json::object(), window, last_id}, c.handler);
    }
    shell::spawn_task([] { throw std::runtime_error("a failing task of the shell"); });
    shell::spawn_task([] { throw 7; });
  }
  ASSERT_TRUE(drain_until(queue, [&] { return window->replies() == expected.size(); }));
  for (const auto& delivery : window->deliveries()) {
    ASSERT_EQ(delivery.kind, Delivery::rejected);
    EXPECT_EQ(Json::parse(delivery.payload), Json(expected.at(delivery.call))) << delivery.call;
  }

  EXPECT_TRUE(every_worker_meets()) << "a worker has gone";
  // And a real command after them all replies.
  EXPECT_EQ(call("open_file", Json::object()).kind, Delivery::resolved);
}

void emits_then_throws(const shell::CommandCall& call) {
  call.window->emit("install-status", R"({"message":"before"})");
  throw std::runtime_error("a <b>bad</b> state");
}

TEST_F(Tasks, AnInstallationThatThrowsLogsTheErrorBeforeItsRejection) {
  spawn_command({"install", Json::object(), window, 1}, emits_then_throws);
  ASSERT_TRUE(drain_until(queue, [&] { return window->replies() == 1; }));
  const auto& deliveries = window->deliveries();
  ASSERT_EQ(deliveries.size(), 3u);
  EXPECT_EQ(deliveries[0].payload, R"({"message":"before"})");
  EXPECT_EQ(deliveries[1].kind, Delivery::event);
  EXPECT_EQ(deliveries[1].name, "install-status");
  EXPECT_EQ(Json::parse(deliveries[1].payload),
            Json({{"update", false},
                  {"error", true},
                  {"replace", false},
                  {"message", "Internal error: a &lt;b&gt;bad&lt;/b&gt; state"},
                  {"prevmessage", ""}}));
  EXPECT_EQ(deliveries[2].kind, Delivery::rejected);
  EXPECT_EQ(deliveries[2].payload, R"("Internal error: a <b>bad</b> state")");

  // Any other command only gets its rejection.
  spawn_command({"install_manuel", Json::object(), window, 2}, emits_then_throws);
  ASSERT_TRUE(drain_until(queue, [&] { return window->replies() == 2; }));
  ASSERT_EQ(deliveries.size(), 5u);
  EXPECT_EQ(deliveries[3].kind, Delivery::event);
  EXPECT_EQ(deliveries[4].kind, Delivery::rejected);
}

void replies_then_throws(const shell::CommandCall& call) {
  call.resolve(Json("done"));
  throw std::runtime_error("too late");
}

TEST_F(Tasks, AFailureAfterTheReplyIsNotAnsweredAgain) {
  spawn_command({"install", Json::object(), window, 1}, replies_then_throws);
  spawn_command({"get_readme", Json::object(), window, 2}, replies_then_throws);
  ASSERT_TRUE(every_worker_meets());
  queue.drain();
  const auto& deliveries = window->deliveries();
  ASSERT_EQ(deliveries.size(), 2u);
  for (const auto& delivery : deliveries) {
    EXPECT_EQ(delivery.kind, Delivery::resolved);
    EXPECT_EQ(delivery.payload, R"("done")");
  }
}

TEST(TasksClose, EndsTheProcessWithExitCodeZeroAndNoReply) {
  // A forked child would inherit the run time without its worker threads: start afresh.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        TestApp app;
        shell::MainQueue queue;
        auto window = std::make_shared<RecordingWindow>(app, queue);
        dispatch_command({"close", Json::object(), window, 1});
        std::this_thread::sleep_for(std::chrono::seconds(5));
        queue.drain();
        std::_Exit(window->replies() == 0 ? 3 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kormal::api
