// The command runner against the simulated host: records, their order and flags, the
// home-directory notice, read borders, large outputs and a host that dies.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "api/sql_query.h"
#include "engine_fixture.h"

namespace kormal::testing {
namespace {

using namespace std::chrono_literals;

// Adds nothing to EngineTest; each test below but the last starts its own SimHost and logs in to
// it before run sends commands to it.
class Runner : public EngineTest {};

TEST_F(Runner, RecordsFollowTheStreams) {
  SimHost host;
  log_in(host);
  // Expected results of one command: wrote_error, the joined output records as text(false) gives
  // them, and the joined error records as text(true) gives them.
  struct Case {
    const char* name;
    std::string command;
    bool wrote_error;
    std::string output;
    std::string error;
  } cases[] = {
      {"nothing", "true\n", false, "", ""},
      {"standard output only", "echo hello\n", false, "hello\n", ""},
      {"standard error only", "echo oops >&2\n", true, "", "oops\n"},
      {"a failing command that writes nothing counts as clean", "false\n", false, "", ""},
      {"remote text is escaped for the page", "echo '<b>&' >&2\n", true, "", "&lt;b&gt;&amp;\n"},
      {"the folder is the host's /tmp", "pwd\n", false, "/tmp\n", ""},
  };
  // The cases share one session, so each command runs after the previous one's records are all in.
  for (const auto& c : cases) {
    const auto outcome = run({c.command});
    EXPECT_EQ(outcome.wrote_error, c.wrote_error) << c.name;
    EXPECT_EQ(outcome.text(false), c.output) << c.name;
    EXPECT_EQ(outcome.text(true), c.error) << c.name;
    // For "nothing" there may be no records, and this loop then checks nothing.
    for (const auto& record : outcome.records) {
      EXPECT_TRUE(record.update) << c.name;
      EXPECT_FALSE(record.replace) << c.name;
      EXPECT_EQ(record.prevmessage, "") << c.name;
    }
  }
}

TEST_F(Runner, EveryCommandRunsAndAnEmptyListSendsNothing) {
  SimHost host;
  log_in(host);
  // A command that writes to standard error does not stop the next one: both records come back in
  // command order.
  const auto outcome = run({"echo one >&2\n", "echo two\n"});
  EXPECT_TRUE(outcome.wrote_error);
  ASSERT_EQ(outcome.records.size(), 2u);
  EXPECT_EQ(outcome.records[0].message, "one\n");
  EXPECT_EQ(outcome.records[1].message, "two\n");
  // An empty list gives no records and wrote_error stays false.
  const auto empty = run({});
  EXPECT_FALSE(empty.wrote_error);
  EXPECT_TRUE(empty.records.empty());
}

TEST_F(Runner, TheErrorChunkOfAPassComesFirst) {
  SimHost host;
  log_in(host);
  // The command writes a first line, then waits for the test's go before it writes its output and
  // then its error. The record of the first line holds the runner until the host has written
  // both, and until a second command on the same session has run to its end: the host sends what
  // the first command wrote before the second one's end, so the second one's reads take both
  // streams' data off the socket, and the runner's next pass finds both waiting.
  const auto go = host.host_path("/tmp/go");
  const auto written = host.host_path("/tmp/both-written");
  // std::exchange returns the old value, so only the first call of the callback, the record of
  // "a", does the work below.
  bool first = true;
  std::string exchange;
  const auto outcome = run(
      {"printf 'a\\n'; while [ ! -e go ]; do sleep 0.01; done; printf 'O\\n'; printf 'E\\n' >&2; "
       "touch both-written\n"},
      [&](const std::string&) {
        if (!std::exchange(first, false)) return;
        std::ofstream{go};
        // Waits at most 2000 × 5 ms, about 10 s, for the marker the command touches after writing
        // both streams.
        for (int i = 0; i < 2000 && !std::filesystem::exists(written); ++i)
          std::this_thread::sleep_for(5ms);
        // Runs on the same session while the runner is still held inside its callback.
        const auto other = api::run_and_read(api::get_session().session(), "echo other",
                                             api::Stream::output, api::deadline_after(20s));
        exchange = other ? *other : other.error().display();
      });
  EXPECT_EQ(exchange, "other\n");
  std::string order;
  for (const auto& record : outcome.records)
    order += record.error ? "[" + record.message + "]" : record.message;
  // Error records are bracketed: "E" comes before "O" although the host wrote "O" first.
  EXPECT_EQ(order, "a\n[E\n]O\n");
}

TEST_F(Runner, LongOutputArrivesInReadsOfAtMost1024BytesAndWhole) {
  SimHost host;
  log_in(host);
  // 3001 bytes: an "x" and 1000 three-byte characters, so that 1024-byte reads end inside one.
  const auto outcome =
      run({"printf x; i=0; while [ $i -lt 1000 ]; do printf '\\342\\202\\254'; "
           "i=$((i+1)); done\n"});
  EXPECT_FALSE(outcome.wrote_error);
  // 3001 bytes cannot fit in two reads of 1024, so at least three records come back.
  EXPECT_GE(outcome.records.size(), 3u);
  std::string expected = "x";
  for (int i = 0; i < 1000; ++i) expected += "\xE2\x82\xAC";
  EXPECT_EQ(outcome.text(false), expected);
  // A record may run up to 3 bytes past a 1024-byte read, room for the rest of one three-byte
  // character cut by the read border.
  for (const auto& record : outcome.records) EXPECT_LE(record.message.size(), 1024u + 3u);
}

TEST_F(Runner, TheHomeDirectoryNoticeIsNoError) {
  // On this host the notice comes with the commands: in every case it is kept out of both
  // wrote_error and the error text.
  SimHost host(host_options(0, true));
  log_in(host);
  struct Case {
    const char* name;
    std::string command;
    bool wrote_error;
    std::string error;
  } cases[] = {
      {"the notice alone", "true\n", false, ""},
      {"the notice with a real error", "echo 'CPF9801: Object not found.' >&2\n", true,
       "CPF9801: Object not found.\n"},
      {"output beside the notice", "echo fine\n", false, ""},
  };
  for (const auto& c : cases) {
    const auto outcome = run({c.command});
    EXPECT_EQ(outcome.wrote_error, c.wrote_error) << c.name;
    EXPECT_EQ(outcome.text(true), c.error) << c.name;
  }
}

TEST_F(Runner, ANoticeCutByAReadBorderIsStillTheNotice) {
  SimHost host;
  log_in(host);
  // The sleep splits the notice across two reads of standard error; only the real line after it
  // remains as error text.
  const auto outcome =
      run({"printf 'Could not chdir to home dir' >&2; sleep 0.3; "
           "printf 'ectory /home/x: No such file or directory\\nCPF0001: real\\n' >&2\n"});
  EXPECT_TRUE(outcome.wrote_error);
  EXPECT_EQ(outcome.text(true), "CPF0001: real\n");
}

TEST_F(Runner, TwentyMegabytesOnOneStreamEnd) {
  SimHost host;
  log_in(host);
  constexpr std::size_t kSize = 20'000'000;
  // Runs once with all the data on standard error and once on standard output, with nothing on the
  // other stream.
  for (const bool to_error : {true, false}) {
    const std::string redirect = to_error ? " >&2" : "";
    // Runs on its own thread so that a runner that never ends fails the test after 120 s instead
    // of hanging it.
    auto running = std::async(std::launch::async, [&] {
      return run(
          {"head -c " + std::to_string(kSize) + " /dev/zero | tr '\\0' z" + redirect + "\n"});
    });
    ASSERT_EQ(running.wait_for(120s), std::future_status::ready) << "to_error " << to_error;
    const auto outcome = running.get();
    EXPECT_EQ(outcome.wrote_error, to_error);
    EXPECT_EQ(outcome.text(to_error).size(), kSize);
    EXPECT_TRUE(outcome.text(!to_error).empty());
  }
}

TEST_F(Runner, AHostThatDiesEndsTheCommandWithAnErrorAndTheNextLogInWorks) {
  SimHost host;
  log_in(host);
  std::promise<void> started;
  bool first = true;
  auto running = std::async(std::launch::async, [&] {
    // The callback fires on the "started" record, so the sessions are killed only once the command
    // is surely running.
    return run({"echo started; sleep 60\n"}, [&](const std::string&) {
      if (std::exchange(first, false)) started.set_value();
    });
  });
  ASSERT_EQ(started.get_future().wait_for(20s), std::future_status::ready);
  host.kill_sessions();
  // The runner must notice the dead host and return within 30 s.
  ASSERT_EQ(running.wait_for(30s), std::future_status::ready);
  const auto outcome = running.get();
  EXPECT_TRUE(outcome.wrote_error);
  ASSERT_FALSE(outcome.records.empty());
  EXPECT_TRUE(outcome.records.back().error);
  EXPECT_EQ(outcome.records.back().message.rfind("[Session(", 0), 0u)
      << outcome.records.back().message;

  // A new log-in replaces the broken session and commands work again.
  log_in(host);
  EXPECT_EQ(run({"echo again\n"}).text(false), "again\n");
}

TEST_F(Runner, AHostThatStopsAnsweringDoesNotHoldTheSessionForEver) {
  SimHost host;
  log_in(host);
  host.freeze();
  // The channel of the command cannot open: the runner, holding SESSION meanwhile, gives up.
  auto running = std::async(std::launch::async, [] { return run({"echo x\n"}); });
  // Thawed before the assertion, so the host answers again whatever the result.
  const bool ended = running.wait_for(120s) == std::future_status::ready;
  host.thaw();
  ASSERT_TRUE(ended);
  const auto outcome = running.get();
  EXPECT_TRUE(outcome.wrote_error);
  ASSERT_EQ(outcome.records.size(), 1u);
  EXPECT_NE(outcome.records[0].message.find("Timed out"), std::string::npos)
      << outcome.records[0].message;
  // No new log-in: the session that timed out still serves the next command.
  EXPECT_EQ(run({"echo again\n"}).text(false), "again\n");
}

TEST_F(Runner, ACommandWithANulIsNotSentAndTheNextOneRuns) {
  SimHost host;
  log_in(host);
  // The length 9 is given so the string keeps the NUL and "b\n" after it.
  const auto outcome = run({std::string("echo a\0b\n", 9), "echo next\n"});
  EXPECT_TRUE(outcome.wrote_error);
  ASSERT_EQ(outcome.records.size(), 2u);
  EXPECT_TRUE(outcome.records[0].error);
  EXPECT_EQ(outcome.records[0].message, "The command contains a NUL character and cannot be sent");
  EXPECT_FALSE(outcome.records[1].error);
  EXPECT_EQ(outcome.records[1].message, "next\n");
}

TEST_F(Runner, WithoutLogInEveryCommandFailsCleanly) {
  // The process's first remote action: SESSION is created unconnected.
  const auto outcome = run({"echo one\n", "echo two\n"});
  EXPECT_TRUE(outcome.wrote_error);
  ASSERT_EQ(outcome.records.size(), 2u);
  for (const auto& record : outcome.records) EXPECT_TRUE(record.error);
}

}  // namespace
}  // namespace kormal::testing
