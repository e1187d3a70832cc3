// Queries on one thread while another thread's command streams output, on the same session: no
// race, no deadlock, every answer right. ThreadSanitizer runs this test too.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "api/catalogue.h"
#include "engine_fixture.h"

namespace kormal::testing {
namespace {

using namespace std::chrono_literals;

class SharedSession : public EngineTest {};

TEST_F(SharedSession, QueriesRunWhileACommandStreams) {
  SimHost host;
  log_in(host);
  auto installing = std::async(std::launch::async, [] {
    return run({"i=0; while [ $i -lt 40 ]; do echo line $i; sleep 0.05; i=$((i+1)); done\n",
                "sleep 1; echo quiet-then-done\n"});
  });
  int queries = 0;
  while (installing.wait_for(0s) != std::future_status::ready && queries < 200) {
    const auto servers = api::get_ravelint_servers("RAVELINT");
    ASSERT_TRUE(servers) << servers.error();
    EXPECT_EQ(*servers, (std::vector<std::string>{"TESSDEMO", "TESSIVANE"}));
    EXPECT_EQ(api::check_server_exists("RAVELINT", "TESSIVANE"), "8080");
    EXPECT_EQ(api::check_library_exists("RAVELINT"), true);
    ++queries;
  }
  ASSERT_EQ(installing.wait_for(60s), std::future_status::ready);
  const auto outcome = installing.get();
  EXPECT_FALSE(outcome.wrote_error) << outcome.text(true);
  std::string expected;
  for (int i = 0; i < 40; ++i) expected += "line " + std::to_string(i) + "\n";
  EXPECT_EQ(outcome.text(false), expected + "quiet-then-done\n");
  EXPECT_GT(queries, 0);
}

TEST_F(SharedSession, TwoLogInsAtOnceEachConnectTheirOwnSession) {
  SimHost host;
  for (int round = 0; round < 10; ++round) {
    std::future<std::expected<void, api::RemoteError>> first;
    std::future<std::expected<void, api::RemoteError>> second;
    {
      // Both log-ins line up behind SESSION, so that one may replace the session between the
      // other's exchange and its connecting.
      auto held = api::get_session();
      const auto connect = [&] {
        return api::connect(host.user(), host.password(), host.host(), host.port());
      };
      first = std::async(std::launch::async, connect);
      second = std::async(std::launch::async, connect);
      std::this_thread::sleep_for(50ms);
    }
    const auto one = first.get();
    const auto two = second.get();
    EXPECT_TRUE(one) << "round " << round << ": " << one.error().display();
    EXPECT_TRUE(two) << "round " << round << ": " << two.error().display();
    EXPECT_EQ(run({"echo in\n"}).text(false), "in\n") << "round " << round;
  }
}

}  // namespace
}  // namespace kormal::testing
