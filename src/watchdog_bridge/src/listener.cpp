/*
 * Opens the loopback listener and runs the bridge's threads. start_bridge creates the socket and
 * starts one accept thread, or only issues a new lease when a bridge is already running. The
 * accept thread polls for clients and gives each its own thread, up to the configured limit,
 * beyond which clients get a busy answer. Threads are never joined: they own their contexts
 * through shared pointers, and clearing the shared running flag is what ends the accept loop.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <thread>

#include "norvo/watchdog_bridge/bridge.hpp"
#include "norvo/watchdog_bridge/connection.hpp"

namespace norvo::watchdog_bridge {

namespace {

// Owns one socket and closes it once.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  // The source is left with -1, so its destructor closes nothing.
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Socket& operator=(Socket&&) = delete;
  ~Socket() { close(); }
  int fd() const { return fd_; }
  void close() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

 private:
  int fd_;
};

struct AcceptContext {
  webshell::AppHandle& app;
  std::string token;
  Socket listener;
  // Shared with the stored session, through which a stop command clears it.
  std::shared_ptr<std::atomic<bool>> running;
  // Shared with the connection threads, which may still be serving after the accept loop has
  // ended.
  std::shared_ptr<std::atomic<unsigned>> live_connections;
  BridgeConfig config;
};

struct ConnectionContext {
  webshell::AppHandle& app;
  std::string token;
  Socket connection;
  std::shared_ptr<std::atomic<unsigned>> live_connections;
};

std::optional<Socket> open_listener(std::uint16_t port) {
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.fd() < 0) return std::nullopt;
  int reuse = 1;
  // Lets a restarted bridge bind while old connections on the port linger in TIME_WAIT.
  if (::setsockopt(socket.fd(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0) return std::nullopt;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  // Loopback only, so other machines cannot connect.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return std::nullopt;
  if (::listen(socket.fd(), 128) != 0) return std::nullopt;
  return socket;
}

// With a blocking listener, accept would wait for the next client and the loop would not notice a
// cleared running flag until then.
bool set_non_blocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Refuses a connection without reading its request. The write time-out keeps
// a client that reads nothing from stalling the accept thread.
void answer_busy(int fd, const BridgeConfig& config) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // Split into whole seconds and the remainder: 3000 ms becomes 3 s and 0 µs.
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(config.write_timeout).count();
  timeval tv{static_cast<time_t>(micros / 1000000), static_cast<suseconds_t>(micros % 1000000)};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  respond(fd, kUnavailable, error_body("WATCHDOG_BUSY"));
  // The accept thread cannot wait for the client, so it takes only what has
  // already arrived; that still spares most clients a reset.
  end_gracefully(fd, std::chrono::milliseconds(0));
}

void connection_thread(ConnectionContext& context) {
  handle_connection(context.app, context.connection.fd(), context.token);
  // The place is given back before the socket closes, so a client that reconnects on seeing the
  // close does not find this connection still counted.
  context.live_connections->fetch_sub(1);
  context.connection.close();
}

void accept_loop(AcceptContext& context) {
  while (context.running->load()) {
    int fd = ::accept4(context.listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Reached when no client is waiting and also on accept errors, so neither makes the loop
      // spin.
      std::this_thread::sleep_for(context.config.accept_poll);
      continue;
    }
    Socket connection(fd);
    // fetch_add returns the count before this connection. With a limit of 8, the eighth client
    // sees 7 and is served; the ninth sees 8, is uncounted again and gets the busy answer.
    if (context.live_connections->fetch_add(1) >= context.config.max_connections) {
      context.live_connections->fetch_sub(1);
      answer_busy(connection.fd(), context.config);
      continue;
    }
    // The socket moves into the shared context, so it stays open for as long as the task needs it,
    // and the failure branch below must reach it through `served`.
    auto served = std::make_shared<ConnectionContext>(
        ConnectionContext{context.app, context.token, std::move(connection), context.live_connections});
    if (!context.config.start_thread([served] { connection_thread(*served); })) {
      // No thread serves it, so it must not stay counted.
      served->live_connections->fetch_sub(1);
      answer_busy(served->connection.fd(), context.config);
    }
  }
  // Closing the listener frees the port for the next bridge.
  context.listener.close();
}

}  // namespace

// Without a usable token the result is null rather than an error, and the port is not even looked
// at. A bad port is an error even while a bridge is running.
std::expected<Json, std::string> start_bridge(webshell::AppHandle& app, WatchdogBridgeState& state,
                                              const BridgeEnvironment& environment, const std::string& owner) {
  auto token = bearer_token(environment.token);
  if (!token) return Json(nullptr);
  auto port = watchdog_port(environment.port);
  if (!port) return std::unexpected(port.error());

  // The whole check and start happens under the session lock, so two simultaneous calls cannot
  // both open a listener.
  auto outcome = state.session.with([&](std::optional<BridgeSession>& session) -> std::expected<Json, std::string> {
    std::string lease = state.next_number();
    // The running bridge keeps the token and port it was started with; only the lease and its
    // owner change, which makes the previous lease useless for stopping it.
    if (session && session->running->load()) {
      session->lease = lease;
      session->owner = owner;
      return Json(lease);
    }
    auto listener = open_listener(*port);
    if (!listener) return std::unexpected(std::string("Watchdog API port is unavailable"));
    if (!set_non_blocking(listener->fd())) {
      return std::unexpected(std::string("Bridge initialization failed"));
    }
    auto running = std::make_shared<std::atomic<bool>>(true);
    auto context = std::make_shared<AcceptContext>(AcceptContext{
        app, *token, std::move(*listener), running, std::make_shared<std::atomic<unsigned>>(0u), state.config()});
    // The session is stored only once its accept thread exists, so no
    // bridge is ever marked running without one.
    if (!state.config().start_thread([context] { accept_loop(*context); })) {
      return std::unexpected(std::string("Bridge initialization failed"));
    }
    session = BridgeSession{std::move(running), std::move(lease), owner};
    return Json(session->lease);
  });
  // The outer result is empty when the lock could not be used; the inner one carries the lease or
  // the start error.
  if (!outcome) return std::unexpected(std::string("Bridge lock failed"));
  return std::move(*outcome);
}

}  // namespace norvo::watchdog_bridge
