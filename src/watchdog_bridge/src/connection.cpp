#include "norvo/watchdog_bridge/connection.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "norvo/common/json_reader.hpp"

namespace norvo::watchdog_bridge {

namespace {

using Clock = std::chrono::steady_clock;

timeval to_timeval(Clock::duration duration) {
  // Rounded up: a zero time-out would mean "wait for ever" to the socket.
  auto micros = std::chrono::ceil<std::chrono::microseconds>(duration).count();
  if (micros < 1) micros = 1;
  return timeval{static_cast<time_t>(micros / 1000000), static_cast<suseconds_t>(micros % 1000000)};
}

bool set_timeout(int socket, int option, Clock::duration duration) {
  timeval tv = to_timeval(duration);
  return ::setsockopt(socket, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

bool set_blocking(int socket) {
  int flags = ::fcntl(socket, F_GETFL);
  return flags >= 0 && ::fcntl(socket, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// Reads from the socket while the request's deadline allows, narrowing the
// read time-out to the time left before every read.
class SocketSource final : public RequestSource {
 public:
  SocketSource(int socket, Clock::time_point deadline) : socket_(socket), deadline_(deadline) {}

  ReadResult read(char* into, std::size_t size) override {
    for (;;) {
      auto now = Clock::now();
      if (now >= deadline_) return {ReadResult::Kind::DeadlineReached};
      if (!set_timeout(socket_, SO_RCVTIMEO, deadline_ - now)) return {ReadResult::Kind::TimeoutUnset};
      ssize_t n = ::recv(socket_, into, size, 0);
      if (n > 0) return {ReadResult::Kind::Data, static_cast<std::size_t>(n)};
      if (n == 0) return {ReadResult::Kind::End};
      if (errno != EINTR) return {ReadResult::Kind::Failed};
    }
  }

 private:
  int socket_;
  Clock::time_point deadline_;
};

bool is_error_reply(const Json& reply) { return reply.is_object() && reply.contains("error"); }

// Hands the request to the front end and waits for its reply. Empty when the
// event could not be sent or no reply came in time.
std::optional<Json> relay(webshell::AppHandle& app, WatchdogBridgeState& state, Request request) {
  const std::string id = state.next_number();
  auto slot = std::make_shared<ReplySlot>();
  // The slot is waiting before the lease is read: a page replaced after this
  // read clears the lease first and then abandons every waiting slot, this
  // one included, so the wait below can never outlive the page.
  // With an unusable lock nothing is stored; the front end still hears of the
  // request, but its reply cannot arrive and the wait runs out.
  state.pending.with([&](auto& pending) { pending[id] = slot; });
  auto forget = [&] { state.pending.with([&](auto& pending) { pending.erase(id); }); };
  // With no page holding the lease nobody would answer: unavailable at once.
  // (An unusable lock says nothing either way, so the request goes out.)
  std::optional<std::optional<std::string>> read =
      state.session.with([](std::optional<BridgeSession>& session) -> std::optional<std::string> {
        if (!session) return std::nullopt;
        return session->lease;
      });
  Json lease(nullptr);
  if (read.has_value()) {
    const std::optional<std::string>& held = read.value();
    if (!held.has_value() || held.value().empty()) {
      forget();
      return std::nullopt;
    }
    lease = Json(held.value());
  }

  bool emitted = true;
  try {
    app.emit(kApiEvent, Json{{"action", std::move(request.action)},
                             {"body", std::move(request.body)},
                             {"id", id},
                             {"lease", std::move(lease)}});
  } catch (...) {
    emitted = false;
  }
  std::optional<Json> reply;
  if (emitted) reply = slot->wait_for(state.config().reply_wait);
  forget();
  return reply;
}

void serve(webshell::AppHandle& app, int socket, std::string_view bearer_token) {
  WatchdogBridgeState& state = app.state().get<WatchdogBridgeState>();
  const BridgeConfig& config = state.config();
  if (!set_blocking(socket) || !set_timeout(socket, SO_RCVTIMEO, config.read_deadline) ||
      !set_timeout(socket, SO_SNDTIMEO, config.write_timeout)) {
    respond(socket, kInternalError, error_body("REQUEST_REJECTED"));
    return;
  }
  SocketSource source(socket, Clock::now() + config.read_deadline);
  auto request = read_request(source, bearer_token, config.approve);
  if (!request) {
    respond(socket, request.error().status, error_body("REQUEST_REJECTED"));
    return;
  }
  auto reply = relay(app, state, std::move(*request));
  if (!reply) {
    respond(socket, kUnavailable, error_body("WATCHDOG_UNAVAILABLE"));
    return;
  }
  respond(socket, is_error_reply(*reply) ? kUnprocessable : kOk, *reply);
}

// Reads and drops whatever the client still sends until it closes its side,
// the socket fails, or `drain_time` has passed. With no time at all, one read
// takes what has already arrived.
void drain(int socket, Clock::duration drain_time) {
  const auto deadline = Clock::now() + drain_time;
  char discard[16384];
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd ready{socket, POLLIN, 0};
    int polled = ::poll(&ready, 1, static_cast<int>(std::max<decltype(left)>(left, 0)));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return;
    ssize_t n = ::recv(socket, discard, sizeof discard, MSG_DONTWAIT);
    if (n == 0 || left <= 0) return;
    if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return;
  }
}

}  // namespace

void end_gracefully(int socket, std::chrono::milliseconds drain_time) {
  // Closing a socket that holds unread bytes answers the client with a
  // reset, and a client still sending the rest of a refused request then
  // fails on its next write before it reads the answer. Shutting the write
  // side down first ends the answer cleanly; draining lets the client finish
  // writing and read it.
  ::shutdown(socket, SHUT_WR);
  drain(socket, drain_time);
}

std::expected<Request, Rejection> read_request(RequestSource& source, std::string_view bearer_token,
                                               const Approver& approve) {
  auto read = read_raw_request(source, bearer_token);
  if (auto* rejected = std::get_if<Rejection>(&read)) return std::unexpected(*rejected);
  RawRequest& raw = std::get<RawRequest>(read);
  if (raw.action.starts_with(kApplyPrefix) && !approve(raw.approval, "POST", raw.target, raw.body)) {
    return std::unexpected(Rejection{kForbidden});
  }
  // The shared reader's nesting limit keeps a deeply nested body, small
  // enough to pass the size limit, from exhausting the stack.
  auto body = parse_json(raw.body);
  if (!body) return std::unexpected(Rejection{kBadRequest});
  return Request{std::move(raw.action), std::move(*body)};
}

Json error_body(std::string_view code) { return Json{{"error", {{"code", code}}}}; }

std::string response_bytes(std::uint16_t status, const Json& body) {
  const std::string text = to_compact_json(body);
  std::string out = "HTTP/1.1 " + std::to_string(status) + " Response\r\n";
  out += "Content-Type: application/json\r\n";
  out += "Content-Length: " + std::to_string(text.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  out += text;
  return out;
}

void respond(int socket, std::uint16_t status, const Json& body) {
  const std::string bytes = response_bytes(status, body);
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL: a client that has hung up must not kill the process
    // with SIGPIPE.
    ssize_t n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

void handle_connection(webshell::AppHandle& app, int socket, std::string_view bearer_token) {
  // A connection thread has nobody to report to; whatever goes wrong, the
  // process must stay up.
  try {
    serve(app, socket, bearer_token);
    end_gracefully(socket, app.state().get<WatchdogBridgeState>().config().drain_time);
  } catch (...) {
  }
}

}  // namespace norvo::watchdog_bridge
