// `verify_connection`, which always goes to port 22: this binary runs in a network namespace of
// its own (see CMakeLists.txt), where the simulated host listens on 127.0.0.1:22 and no name
// server can be reached.

#include <gtest/gtest.h>

#include "api/catalogue.h"
#include "api/session.h"
#include "engine_fixture.h"

namespace kormal::testing {
namespace {

class VerifyConnection : public EngineTest {};

TEST_F(VerifyConnection, AnswersWithAStatus) {
  SimHost host(host_options(22, false));
  const auto good = api::verify_connection(host.host(), host.user(), host.password());
  EXPECT_FALSE(good.error);
  EXPECT_FALSE(good.update);
  EXPECT_FALSE(good.replace);
  EXPECT_EQ(good.message, "");
  EXPECT_EQ(good.prevmessage, "");
  EXPECT_EQ(api::check_library_exists("RAVELINT"), true);

  // A host name that cannot be resolved leaves the session of the last log-in as it was.
  // So does a host text that already holds a port: the name to resolve then ends in ":22".
  for (const char* name : {"no-such-host.invalid", "127.0.0.1:22"}) {
    const auto unknown = api::verify_connection(name, host.user(), host.password());
    EXPECT_TRUE(unknown.error) << name;
    EXPECT_NE(unknown.message.find(" (os error "), std::string::npos) << unknown.message;
    EXPECT_EQ(api::check_library_exists("RAVELINT"), true) << name;
  }

  const auto wrong = api::verify_connection(host.host(), host.user(), "wrong");
  EXPECT_TRUE(wrong.error);
  EXPECT_FALSE(wrong.update);
  EXPECT_FALSE(wrong.replace);
  EXPECT_EQ(wrong.message, "[Session(-18)] Authentication failed (username/password)");
  EXPECT_EQ(wrong.prevmessage, "");
  // The failed log-in replaced the session.
  EXPECT_FALSE(api::check_library_exists("RAVELINT"));

  // A bracketed IPv6 literal is connected on port 22 too: nothing listens there.
  // An unbracketed one is resolved as a name, to the same address.
  for (const char* name : {"[::1]", "::1"}) {
    const auto v6 = api::verify_connection(name, host.user(), host.password());
    EXPECT_TRUE(v6.error) << name;
    EXPECT_EQ(v6.message, "Connection refused (os error 111)") << name;
  }
}

}  // namespace
}  // namespace kormal::testing
