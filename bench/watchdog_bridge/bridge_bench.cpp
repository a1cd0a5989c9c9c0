// Throughput and latency of the watch-folder bridge under 8 clients that keep
// it busy, next to a minimal loopback HTTP echo server measured in the same
// run with the same clients, so the ratios say what the bridge's own work
// (strict checks, one-byte head reads, the relay to the front end, the accept
// poll) costs on this machine.
//
// The bridge is measured twice: as shipped, where the accept thread sleeps
// 50 ms whenever it finds no waiting connection, and with a 1 ms sleep, which
// leaves the cost of the request handling itself.
//
// Usage: bridge_bench [seconds per server, default 3]
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "inline_app.hpp"
#include "norvo/watchdog_bridge/bridge.hpp"
#include "support/loopback.hpp"

namespace {

namespace wb = norvo::watchdog_bridge;
using Clock = std::chrono::steady_clock;
using webshell::Json;

constexpr int kClients = 8;
constexpr const char* kToken = "bench-token";

// The front end's stand-in: every event is answered at once with its body.
class ReplyingApp : public norvo::testing::InlineApp {
 public:
  explicit ReplyingApp(wb::BridgeConfig config) {
    state().manage(std::make_shared<wb::WatchdogBridgeState>(std::move(config)));
  }
  void emit(std::string_view, Json payload) override {
    wb::watchdog_bridge_reply(bridge(), payload["id"].get<std::string>(), std::move(payload["body"]));
  }
  wb::WatchdogBridgeState& bridge() { return state().get<wb::WatchdogBridgeState>(); }
};

// The baseline: accept, read the head and the declared body, answer with the
// body, close; one thread per connection, no checks.
class EchoServer {
 public:
  EchoServer() {
    const auto listener = norvo::test::listen_loopback(128);
    listener_ = listener.fd;
    port_ = listener.port;
    std::thread([this] { accept_loop(); }).detach();
  }
  std::uint16_t port() const { return port_; }

 private:
  void accept_loop() {
    for (;;) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::thread([fd] { serve(fd); }).detach();
    }
  }

  static void serve(int fd) {
    std::string data;
    char buffer[4096];
    std::size_t head_end = std::string::npos;
    std::size_t length = 0;
    for (;;) {
      if (head_end != std::string::npos && data.size() >= head_end + 4 + length) break;
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      data.append(buffer, static_cast<std::size_t>(n));
      if (head_end == std::string::npos && (head_end = data.find("\r\n\r\n")) != std::string::npos) {
        auto at = data.find("Content-Length: ");
        if (at != std::string::npos && at < head_end) length = std::strtoull(data.c_str() + at + 16, nullptr, 10);
      }
    }
    std::string body = head_end == std::string::npos ? "" : data.substr(head_end + 4, length);
    std::string response = "HTTP/1.1 200 Response\r\nContent-Type: application/json\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    ::send(fd, response.data(), response.size(), MSG_NOSIGNAL);
    ::close(fd);
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
};

std::string request_bytes() {
  const std::string body = R"({"folder":"/home/user/Music/Incoming","recursive":true,"formats":["flac","wav"]})";
  return "POST /api/v1/service/run-now HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
         std::string(kToken) + "\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

struct Result {
  std::size_t ok = 0;
  std::size_t busy = 0;
  std::size_t failed = 0;
  double seconds = 0;
  std::vector<double> latencies_ms;  // of the 200 answers

  double throughput() const { return ok / seconds; }
  double percentile(double p) const {
    if (latencies_ms.empty()) return 0;
    std::vector<double> sorted = latencies_ms;
    std::size_t index = std::min(sorted.size() - 1, static_cast<std::size_t>(p * sorted.size()));
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(index), sorted.end());
    return sorted[index];
  }
};

// One request on a fresh connection; the status, or 0 on failure.
int one_request(std::uint16_t port, const std::string& request) {
  const int fd = norvo::test::connect_loopback(port);
  if (fd < 0) return 0;
  int status = 0;
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    std::string response;
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) response.append(buffer, static_cast<std::size_t>(n));
    if (response.starts_with("HTTP/1.1 ")) status = std::atoi(response.c_str() + 9);
  }
  ::close(fd);
  return status;
}

Result drive(std::uint16_t port, std::chrono::duration<double> duration) {
  const std::string request = request_bytes();
  std::vector<Result> per_client(kClients);
  const auto start = Clock::now();
  const auto end = start + duration;
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      Result& mine = per_client[static_cast<std::size_t>(i)];
      while (Clock::now() < end) {
        auto sent = Clock::now();
        int status = one_request(port, request);
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
        if (status == 200) {
          mine.ok += 1;
          mine.latencies_ms.push_back(ms);
        } else if (status == 503) {
          mine.busy += 1;
        } else {
          mine.failed += 1;
        }
      }
    });
  }
  for (auto& client : clients) client.join();
  Result total;
  total.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (auto& r : per_client) {
    total.ok += r.ok;
    total.busy += r.busy;
    total.failed += r.failed;
    total.latencies_ms.insert(total.latencies_ms.end(), r.latencies_ms.begin(), r.latencies_ms.end());
  }
  return total;
}

void print(const char* name, const Result& r) {
  std::printf("%-18s %9.0f req/s  p50 %7.2f ms  p99 %7.2f ms  (%zu ok, %zu busy, %zu failed)\n", name,
              r.throughput(), r.percentile(0.50), r.percentile(0.99), r.ok, r.busy, r.failed);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  const std::chrono::duration<double> duration(seconds > 0 ? seconds : 3.0);

  // The applications outlive every detached bridge thread.
  static ReplyingApp shipped{wb::BridgeConfig{}};
  wb::BridgeConfig quick_config;
  quick_config.accept_poll = std::chrono::milliseconds(1);
  static ReplyingApp quick{quick_config};

  auto start = [](ReplyingApp& app) -> std::optional<std::pair<std::uint16_t, std::string>> {
    const std::uint16_t port = norvo::test::free_port();
    auto lease = wb::start_bridge(app, app.bridge(), {kToken, std::to_string(port)});
    if (!lease || !lease->is_string()) {
      std::fprintf(stderr, "bridge_bench: the bridge did not start: %s\n", lease ? "no token" : lease.error().c_str());
      return std::nullopt;
    }
    return std::pair{port, lease->get<std::string>()};
  };
  auto shipped_bridge = start(shipped);
  auto quick_bridge = start(quick);
  if (!shipped_bridge || !quick_bridge) return 1;
  EchoServer echo;

  std::printf("%d clients, %.1f s per server, one request per connection\n", kClients, duration.count());
  Result bridge = drive(shipped_bridge->first, duration);
  Result bridge_quick = drive(quick_bridge->first, duration);
  Result baseline = drive(echo.port(), duration);
  print("bridge", bridge);
  print("bridge, 1 ms poll", bridge_quick);
  print("echo", baseline);
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  std::printf("ratio bridge/echo:            throughput %.3f  p99 latency %.2f\n",
              ratio(bridge.throughput(), baseline.throughput()),
              ratio(bridge.percentile(0.99), baseline.percentile(0.99)));
  std::printf("ratio bridge (1 ms poll)/echo: throughput %.3f  p99 latency %.2f\n",
              ratio(bridge_quick.throughput(), baseline.throughput()),
              ratio(bridge_quick.percentile(0.99), baseline.percentile(0.99)));
  wb::watchdog_bridge_stop(shipped.bridge(), shipped_bridge->second);
  wb::watchdog_bridge_stop(quick.bridge(), quick_bridge->second);
  return 0;
}
