#include "norvo/sidecar/api/server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "norvo/common/json_reader.hpp"
#include "norvo/sidecar/api/automation_api.hpp"
#include "norvo/sidecar/api/head_reader.hpp"
#include "norvo/sidecar/temp_names.hpp"
#include "norvo/sidecar/tool_runner.hpp"
#include "norvo/sidecar/stop_signals.hpp"

namespace norvo::sidecar::api {

namespace {

using Clock = std::chrono::steady_clock;

void log_line(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

// Accepted sockets waiting for a worker. Bounded, so a flood of connections
// is refused at the door instead of piling up.
struct ScreenedRequest {
  int fd;
  HttpRequest request;
  Clock::time_point deadline;
};

class ConnectionQueue {
 public:
  bool push(ScreenedRequest&& item) {
    std::lock_guard lock(mutex_);
    if (closed_ || waiting_.size() >= kMaxWaitingConnections) return false;
    waiting_.push_back(std::move(item));
    ready_.notify_one();
    return true;
  }
  // The next request, or nothing once the queue is closed.
  std::optional<ScreenedRequest> pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return closed_ || !waiting_.empty(); });
    if (closed_) return std::nullopt;
    ScreenedRequest item = std::move(waiting_.front());
    waiting_.pop_front();
    return item;
  }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (auto& item : waiting_) ::close(item.fd);
    waiting_.clear();
    ready_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<ScreenedRequest> waiting_;
  bool closed_ = false;
};

enum class ReadStatus { Data, Closed, TimedOut, Failed };

ReadStatus read_some(int fd, std::string& into, Clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return ReadStatus::TimedOut;
    pollfd watch{fd, POLLIN, 0};
    int ready = ::poll(&watch, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return ReadStatus::Failed;
    if (ready == 0) return ReadStatus::TimedOut;
    char chunk[65536];
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return ReadStatus::Failed;
    if (n == 0) return ReadStatus::Closed;
    into.append(chunk, static_cast<std::size_t>(n));
    return ReadStatus::Data;
  }
}

void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the client left or stopped reading; nothing to do
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void answer(int fd, const ApiResponse& response) {
  std::string body = norvo::to_compact_json(response.body);
  int status = response.status;
  if (body.size() > kMaxAnswerBytes) {
    status = 500;
    body = norvo::to_compact_json(
        error_response(500, "RESPONSE_TOO_LARGE", "The answer would exceed 1 MiB. Ask for a smaller batch.").body);
  }
  send_all(fd, response_bytes(status, body));
}

// Stops sending, then reads what the client still sends for a moment before
// closing. Closing with unread bytes would reset the connection and could
// destroy the answer before the client has read it (a refused large body).
void close_gently(int fd) {
  ::shutdown(fd, SHUT_WR);
  std::string discard;
  auto deadline = Clock::now() + std::chrono::milliseconds(kDrainMs);
  std::size_t drained = 0;
  while (drained < 4 * kMaxBodyBytes && read_some(fd, discard, deadline) == ReadStatus::Data) {
    drained += discard.size();
    discard.clear();
  }
  ::close(fd);
}

std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A request whose head arrived and passed the screen: the body is read here,
// on a worker, within the request's deadline.
void serve_request(AutomationApi& api, int fd, HttpRequest request, Clock::time_point deadline) {
  timeval send_timeout{kWriteTimeoutMs / 1000, suseconds_t{kWriteTimeoutMs % 1000} * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout);
  const ApiResponse timed_out = error_response(408, "REQUEST_TIMEOUT", "The request did not arrive in time.");

  if (auto expect = request.head.header("expect")) {
    if (lower(*expect) != "100-continue") {
      return answer(fd, error_response(417, "EXPECTATION_FAILED", "Only \"Expect: 100-continue\" is understood."));
    }
    // A client that waits for this sends its body only now, instead of
    // after a pause of its own.
    if (request.body.size() < request.head.content_length) send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n");
  }
  while (request.body.size() < request.head.content_length) {
    ReadStatus status = read_some(fd, request.body, deadline);
    if (status == ReadStatus::TimedOut) return answer(fd, timed_out);
    if (status != ReadStatus::Data) return;
  }
  request.body.resize(request.head.content_length);

  ApiResponse response;
  try {
    response = api.handle(request);
  } catch (const std::exception& error) {
    log_line(std::string("automation request failed: ") + error.what());
    response = error_response(500, "INTERNAL_ERROR", "The request failed because of an unexpected problem.");
  }
  answer(fd, response);
}

int open_listener(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Standard input is watched only when it is a pipe or a socket: then the
// host holds its other end for as long as it wants this process, and its
// end means the host is gone. A terminal or /dev/null says nothing.
bool stdin_is_a_lifeline() {
  struct stat info {};
  if (::fstat(0, &info) != 0) return false;
  return S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
}

}  // namespace

std::optional<std::uint16_t> parse_port_argument(std::string_view argument) {
  constexpr std::string_view prefix = "--port=";
  if (!argument.starts_with(prefix)) return std::nullopt;
  std::string_view digits = argument.substr(prefix.size());
  if (digits.empty() || digits.size() > 5 || digits.front() == '0') return std::nullopt;
  unsigned value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

int run_api_mode(int argc, char** argv, const Module& module) {
  std::optional<std::uint16_t> port;
  if (argc == 3) port = parse_port_argument(argv[2]);
  if (!port) {
    std::fprintf(stderr, "usage: %s --api --port=N\n", argc > 0 ? argv[0] : "module");
    return 2;
  }
  ApiConfig config = take_api_config_from_environment();
  if (config.token.empty()) {
    log_line("automation API: NORVO_AUTOMATION_API_TOKEN is not set; refusing to serve without a token");
    return 2;
  }

  const pid_t parent = ::getppid();
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
  install_stop_signals(wake[1]);
  int listener = open_listener(*port);
  if (listener < 0) {
    log_line("automation API: cannot listen on 127.0.0.1:" + std::to_string(*port));
    return 1;
  }

  AutomationApi api(module, std::move(config));
  ConnectionQueue queue;
  std::vector<std::thread> workers;
  workers.reserve(kConnectionWorkers);
  for (int i = 0; i < kConnectionWorkers; ++i) {
    workers.emplace_back([&] {
      while (auto item = queue.pop()) {
        serve_request(api, item->fd, std::move(item->request), item->deadline);
        close_gently(item->fd);
      }
    });
  }
  log_line("automation API: serving the " + module.display_name + " module on 127.0.0.1:" + std::to_string(*port));

  HeadReader heads(listener, wake[0], stdin_is_a_lifeline() ? 0 : -1, [&](int fd, std::string_view head_bytes) {
    // The head is complete: the token and the declared size are checked at
    // once, so a client without the token never reaches a worker.
    auto head_end = head_bytes.find("\r\n\r\n");
    auto parsed = parse_head(head_bytes.substr(0, head_end + 4));
    if (auto* rejection = std::get_if<HeadRejection>(&parsed)) {
      return std::optional<ApiResponse>(
          error_response(rejection->status, rejection->code, "The request could not be read."));
    }
    HttpRequest request{std::move(std::get<HttpHead>(parsed)), std::string(head_bytes.substr(head_end + 4))};
    if (auto refusal = api.screen(request.head)) return refusal;
    auto deadline = Clock::now() + std::chrono::milliseconds(kRequestDeadlineMs);
    if (!queue.push({fd, std::move(request), deadline})) {
      return std::optional<ApiResponse>(error_response(503, "SERVER_BUSY", "Too many connections. Try again shortly."));
    }
    return std::optional<ApiResponse>();
  });
  heads.run(parent);

  log_line("automation API: stopping");
  ::close(listener);
  queue.close();
  api.shutdown();
  if (module.on_shutdown) module.on_shutdown();
  ChildRegistry::instance().kill_all();
  for (auto& worker : workers) worker.join();
  TempNames::instance().remove_own();
  return 0;
}

}  // namespace norvo::sidecar::api
