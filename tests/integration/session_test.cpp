// Log-in against the simulated host on a port of its own: good and bad log-ins, unreachable and
// foreign peers, and the known-hosts check.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "engine_fixture.h"

namespace kormal::testing {
namespace {

class Session : public EngineTest {};

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A loopback listener that answers every connection with `greeting` and closes it; port 0 while
// it cannot listen.
class ForeignListener {
 public:
  explicit ForeignListener(std::string greeting) : greeting_(std::move(greeting)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      (void)!::write(client, greeting_.data(), greeting_.size());
      ::shutdown(client, SHUT_RDWR);
      ::close(client);
    });
  }
  ~ForeignListener() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return port_; }

 private:
  std::string greeting_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// A loopback port on which nothing listens.
int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

TEST_F(Session, AGoodLogInRecordsTheHostKey) {
  SimHost host;
  log_in(host);
  const auto recorded = read_text(known_hosts());
  EXPECT_EQ(recorded.rfind("[127.0.0.1]:" + std::to_string(host.port()) + " ", 0), 0u) << recorded;
  EXPECT_EQ(run({"echo in\n"}).text(false), "in\n");
  // The same key again is accepted and not recorded twice.
  log_in(host);
  EXPECT_EQ(read_text(known_hosts()), recorded);
}

TEST_F(Session, FailedLogInsGiveTheirDisplayTexts) {
  SimHost host;
  ForeignListener http("HTTP/1.0 400 Bad Request\r\n\r\n");
  ASSERT_NE(http.port(), 0);
  struct Case {
    const char* name;
    std::string password;
    int port;
    api::RemoteError::Origin origin;
    std::optional<int> code;  // none where libssh2's code for a broken handshake may vary
    std::string expected_start;
  } cases[] = {
      {"wrong password", "wrong", host.port(), api::RemoteError::Origin::session, -18,
       "[Session(-18)] Authentication failed (username/password)"},
      {"password with a NUL", std::string("a\0b", 3), host.port(),
       api::RemoteError::Origin::session, -34,
       "[Session(-34)] provided data contained a nul byte and could not be used as as string"},
      {"refused port", host.password(), closed_port(), api::RemoteError::Origin::system, 111,
       "Connection refused (os error 111)"},
      {"no SSH server", host.password(), http.port(), api::RemoteError::Origin::session,
       std::nullopt, "[Session("},
  };
  for (const auto& c : cases) {
    const auto connected = api::connect(host.user(), c.password, host.host(), c.port);
    ASSERT_FALSE(connected) << c.name;
    EXPECT_EQ(connected.error().display().rfind(c.expected_start, 0), 0u)
        << c.name << ": " << connected.error().display();
    EXPECT_EQ(connected.error().origin, c.origin) << c.name;
    if (c.code) {
      EXPECT_EQ(connected.error().code, *c.code) << c.name;
    }
    // The failed log-in replaced the session: remote actions fail cleanly until the next one.
    const auto outcome = run({"echo x\n"});
    EXPECT_TRUE(outcome.wrote_error) << c.name;
  }
  log_in(host);
  EXPECT_EQ(run({"echo back\n"}).text(false), "back\n");
}

TEST_F(Session, AChangedHostKeyIsRefusedBeforeThePasswordIsSent) {
  SimHost host;
  log_in(host);
  const auto recorded = read_text(known_hosts());
  host.rekey();
  // With a wrong password the answer is still about the key: the password was never tried.
  for (const std::string& password : {std::string("wrong"), host.password()}) {
    const auto connected = api::connect(host.user(), password, host.host(), host.port());
    ASSERT_FALSE(connected);
    const std::string text = connected.error().display();
    EXPECT_NE(text.find("has changed"), std::string::npos) << text;
    EXPECT_NE(text.find(known_hosts().string()), std::string::npos) << text;
    EXPECT_NE(text.find("SHA256:"), std::string::npos) << text;
  }
  EXPECT_EQ(read_text(known_hosts()), recorded);
  // Once the user removes the old line, the new key is recorded.
  std::filesystem::remove(known_hosts());
  log_in(host);
}

TEST_F(Session, AHostNameWithANulIsRefusedAndTheSessionKept) {
  SimHost host;
  log_in(host);
  const std::string name = host.host() + std::string("\0.example", 9);
  const auto connected = api::connect(host.user(), host.password(), name, host.port());
  ASSERT_FALSE(connected);
  EXPECT_EQ(connected.error(), api::RemoteError::engine("The host name contains a NUL character"));
  // Refused with the name, before SESSION is touched: the earlier log-in still serves.
  EXPECT_EQ(run({"echo kept\n"}).text(false), "kept\n");
}

TEST_F(Session, TwoLogInsInARowUseTheSecondSession) {
  SimHost first;
  SimHost second;
  log_in(first);
  log_in(second);
  EXPECT_EQ(run({"whoami\n"}).text(false), second.user() + "\n");
}

}  // namespace
}  // namespace kormal::testing
