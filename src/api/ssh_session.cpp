#include "api/ssh_session.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "api/known_hosts.h"

namespace kormal::api {
namespace {

using namespace std::chrono_literals;

// A connect that gets no answer gives up after this, and the next address is tried.
constexpr auto kConnectTimeout = 10s;
// The handshake and the authentication together.
constexpr auto kLogInTimeout = 30s;
// A vanished peer is noticed after 60 s of silence plus 6 probes 10 s apart.
constexpr int kKeepIdleSeconds = 60;
constexpr int kKeepIntervalSeconds = 10;
constexpr int kKeepCount = 6;
// How often a waiter looks whether another thread's call read its data from the socket.
constexpr auto kWaitSlice = 10ms;

class Socket {
 public:
  explicit Socket(int fd = -1) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Socket& operator=(Socket&&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

struct AddrInfoFree {
  void operator()(addrinfo* info) const { freeaddrinfo(info); }
};

// The addresses of `host` in the resolver's order. A bracketed IPv6 literal is taken as it is;
// any other text goes to the system resolver.
std::expected<std::vector<sockaddr_storage>, RemoteError> resolve(std::string_view host) {
  std::vector<sockaddr_storage> addresses;
  // The resolver reads a C string: a NUL would make it resolve only the text before it.
  if (host.find('\0') != std::string_view::npos)
    return std::unexpected(RemoteError::engine("The host name contains a NUL character"));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    const std::string literal(host.substr(1, host.size() - 2));
    if (inet_pton(AF_INET6, literal.c_str(), &v6.sin6_addr) == 1) {
      sockaddr_storage storage{};
      std::memcpy(&storage, &v6, sizeof v6);
      addresses.push_back(storage);
      return addresses;
    }
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string name(host);
  const int rc = getaddrinfo(name.c_str(), "80", &hints, &found);
  if (rc != 0) {
    const int code = rc == EAI_SYSTEM ? errno : rc;
    const char* text = rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc);
    return std::unexpected(RemoteError::system(code, text));
  }
  std::unique_ptr<addrinfo, AddrInfoFree> list(found);
  for (auto* info = found; info; info = info->ai_next) {
    if (info->ai_family != AF_INET && info->ai_family != AF_INET6) continue;
    sockaddr_storage storage{};
    std::memcpy(&storage, info->ai_addr, info->ai_addrlen);
    addresses.push_back(storage);
  }
  return addresses;
}

void set_port(sockaddr_storage& address, int port) {
  if (address.ss_family == AF_INET) {
    reinterpret_cast<sockaddr_in&>(address).sin_port = htons(static_cast<std::uint16_t>(port));
  } else {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
    v6.sin6_port = htons(static_cast<std::uint16_t>(port));
    v6.sin6_flowinfo = 0;
    v6.sin6_scope_id = 0;
  }
}

// One connect, given up after kConnectTimeout. Gives the socket or the errno of the failure.
std::expected<Socket, int> connect_one(const sockaddr_storage& address) {
  Socket socket(::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (socket.get() < 0) return std::unexpected(errno);
  const socklen_t length =
      address.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    if (errno != EINPROGRESS) return std::unexpected(errno);
    pollfd ready{socket.get(), POLLOUT, 0};
    const int polled =
        ::poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(kConnectTimeout).count()));
    if (polled == 0) return std::unexpected(ETIMEDOUT);
    if (polled < 0) return std::unexpected(errno);
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0)
      return std::unexpected(errno);
    if (error != 0) return std::unexpected(error);
  }
  // Small packets go out at once (each remote command otherwise stalls on Nagle's algorithm and
  // delayed acknowledgements), and a peer that vanished is noticed by keepalive probes.
  const int on = 1;
  setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  setsockopt(socket.get(), SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(socket.get(), IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdleSeconds, sizeof kKeepIdleSeconds);
  setsockopt(socket.get(), IPPROTO_TCP, TCP_KEEPINTVL, &kKeepIntervalSeconds,
             sizeof kKeepIntervalSeconds);
  setsockopt(socket.get(), IPPROTO_TCP, TCP_KEEPCNT, &kKeepCount, sizeof kKeepCount);
  return socket;
}

// The first address that accepts wins; when none does, the error of the last attempt.
std::expected<Socket, RemoteError> open_connection(std::vector<sockaddr_storage> addresses,
                                                   int port) {
  if (addresses.empty())
    return std::unexpected(RemoteError::engine("could not resolve to any addresses"));
  int last_error = 0;
  for (auto& address : addresses) {
    set_port(address, port);
    auto socket = connect_one(address);
    if (socket) return std::move(*socket);
    last_error = socket.error();
  }
  return std::unexpected(RemoteError::system(last_error, std::strerror(last_error)));
}

struct Slot {
  std::mutex mutex;
  std::shared_ptr<SshSession> session;
};

Slot& slot() {
  // Never destroyed: when the last window closes, the process ends while a detached task may still
  // be using the session, and a destructor run at exit would pull it from under that task.
  static Slot* const instance = new Slot;
  return *instance;
}

}  // namespace

SshSession::SshSession() {
  static const int initialised = libssh2_init(0);
  if (initialised != 0) {
    std::fputs("libssh2 could not be initialised\n", stderr);
    std::abort();
  }
  handle_ = libssh2_session_init_ex(nullptr, nullptr, nullptr, nullptr);
  if (!handle_) {
    std::fputs("out of memory: no SSH session could be created\n", stderr);
    std::abort();
  }
}

SshSession::~SshSession() {
  // No channel is left but those whose close the host never answered. With the connection shut
  // first, freeing them cannot wait for the host again.
  if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
  libssh2_session_free(handle_);
  if (socket_ >= 0) ::close(socket_);
}

RemoteError SshSession::last_error(int code) const {
  char* message = nullptr;
  libssh2_session_last_error(handle_, &message, nullptr, 0);
  return RemoteError::session(code, message ? message : "");
}

bool SshSession::wait_socket(const SocketWait& wait, Deadline deadline) const {
  short events = 0;
  if (wait.directions & LIBSSH2_SESSION_BLOCK_INBOUND) events |= POLLIN;
  if (wait.directions & LIBSSH2_SESSION_BLOCK_OUTBOUND) events |= POLLOUT;
  if (events == 0) events = POLLIN;
  for (;;) {
    if (activity_.load() != wait.activity) return true;
    auto slice = std::chrono::duration_cast<std::chrono::milliseconds>(kWaitSlice);
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left <= 0ms) return false;
      slice = std::min(slice, left);
    }
    pollfd ready{socket_, events, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(slice.count()));
    // Readiness, a broken connection (POLLERR, POLLHUP) and failures all go back to libssh2,
    // which reports them.
    if (polled != 0) return true;
  }
}

std::expected<void, RemoteError> SshSession::log_in(std::vector<sockaddr_storage> addresses,
                                                    std::string_view host, int port,
                                                    std::string_view user,
                                                    std::string_view password,
                                                    const std::filesystem::path& known_hosts) {
  auto socket = open_connection(std::move(addresses), port);
  if (!socket) return std::unexpected(socket.error());
  {
    std::lock_guard lock(inner_);
    libssh2_session_flag(handle_, LIBSSH2_FLAG_COMPRESS, 1);
    libssh2_session_set_blocking(handle_, 0);
    socket_ = socket->release();
  }
  const auto deadline = deadline_after(kLogInTimeout);
  const int fd = socket_;
  auto shaken = run([fd](LIBSSH2_SESSION* handle) { return libssh2_session_handshake(handle, fd); },
                    deadline);
  if (!shaken) return std::unexpected(shaken.error());

  // The host must be the one that answered before, checked before the password leaves.
  std::expected<void, RemoteError> known;
  locked([&](LIBSSH2_SESSION* handle) { known = check_host_key(handle, host, port, known_hosts); });
  if (!known) return known;

  if (user.find('\0') != std::string_view::npos || password.find('\0') != std::string_view::npos)
    return std::unexpected(RemoteError::session(
        LIBSSH2_ERROR_INVAL,
        "provided data contained a nul byte and could not be used as as string"));
  auto authenticated = run(
      [&](LIBSSH2_SESSION* handle) {
        return libssh2_userauth_password_ex(handle, user.data(), static_cast<unsigned>(user.size()),
                                            password.data(), static_cast<unsigned>(password.size()),
                                            nullptr);
      },
      deadline);
  if (!authenticated) return std::unexpected(authenticated.error());
  logged_in_ = true;
  return {};
}

SessionLock get_session() {
  auto& instance = slot();
  std::unique_lock lock(instance.mutex);
  if (!instance.session) instance.session = std::make_shared<SshSession>();
  return SessionLock(std::move(lock), instance.session);
}

std::expected<void, RemoteError> connect(std::string_view user, std::string_view password,
                                         std::string_view host, int port) {
  auto addresses = resolve(host);
  if (!addresses) return std::unexpected(addresses.error());
  auto fresh = std::make_shared<SshSession>();
  {
    auto session = get_session();
    // The old session lives on while a channel of it is open.
    auto old = session.session();
    session.replace(fresh);
    session.unlock();
  }
  // The session made above, even when another log-in has replaced it meanwhile: a session is
  // connected only once, and the other log-in connects its own.
  auto session = get_session();
  return fresh->log_in(std::move(*addresses), host, port, user, password, known_hosts_path());
}

std::filesystem::path known_hosts_path() {
  std::filesystem::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    config = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
      const passwd* entry = getpwuid(getuid());
      home = entry ? entry->pw_dir : "/";
    }
    config = std::filesystem::path(home) / ".config";
  }
  return config / "kormal" / "known_hosts";
}

}  // namespace kormal::api
