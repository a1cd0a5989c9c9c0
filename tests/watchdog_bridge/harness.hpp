#pragma once
// A stand-in for the running application that records the bridge's events
// and lets a test answer them, plus a plain loopback HTTP client.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "inline_app.hpp"
#include "norvo/watchdog_bridge/bridge.hpp"
#include "norvo/watchdog_bridge/state.hpp"
#include "support/loopback.hpp"

namespace bridge_test {

using norvo::watchdog_bridge::BridgeConfig;
using norvo::watchdog_bridge::Json;
using norvo::watchdog_bridge::WatchdogBridgeState;

// A safety net so a broken bridge fails a test instead of hanging it; never
// an assertion on speed.
inline constexpr std::chrono::seconds kHangGuard{20};

// Counts the threads the bridge starts until each has returned, so the
// stand-in application they use can be freed once none is left.
class ThreadTracker {
 public:
  // `start` with every task it starts counted while it runs.
  norvo::watchdog_bridge::ThreadStarter counting(norvo::watchdog_bridge::ThreadStarter start) {
    return [live = live_, start = std::move(start)](std::function<void()> task) {
      live->change(+1);
      bool started = start([live, task = std::move(task)]() mutable {
        task();
        // The task's captures (sockets, contexts) go before the count drops.
        task = nullptr;
        live->change(-1);
      });
      if (!started) live->change(-1);
      return started;
    };
  }

  // True once at most `count` counted threads still run; false after the
  // guard.
  bool wait_until_at_most(int count) {
    std::unique_lock lock(live_->mutex);
    return live_->changed.wait_for(lock, kHangGuard, [&] { return live_->count <= count; });
  }
  bool wait_until_idle() { return wait_until_at_most(0); }

 private:
  struct Live {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
    void change(int by) {
      std::lock_guard lock(mutex);
      count += by;
      changed.notify_all();
    }
  };
  std::shared_ptr<Live> live_ = std::make_shared<Live>();
};

class FakeApp : public norvo::testing::InlineApp {
 public:
  explicit FakeApp(BridgeConfig config) {
    config.start_thread =
        threads_.counting(config.start_thread ? std::move(config.start_thread) : norvo::watchdog_bridge::start_detached_thread);
    state_ = std::make_shared<WatchdogBridgeState>(std::move(config));
    state().manage(state_);
  }

  // Stops a running bridge and waits for its threads, which use this
  // application, to end before it goes.
  ~FakeApp() override {
    state_->session.with([](std::optional<norvo::watchdog_bridge::BridgeSession>& session) {
      if (session) session->running->store(false);
    });
    if (!threads_.wait_until_idle()) {
      ADD_FAILURE() << "bridge threads still ran when the test ended";
      std::abort();
    }
  }

  void emit(std::string_view event, Json payload) override {
    if (emit_fails) throw std::runtime_error("no listeners");
    if (auto_reply) {
      if (auto reply = auto_reply(payload)) {
        norvo::watchdog_bridge::watchdog_bridge_reply(*state_, payload["id"].get<std::string>(),
                                                      std::move(*reply));
      }
    }
    {
      std::lock_guard lock(mutex_);
      events_.push_back({std::string(event), std::move(payload)});
    }
    arrived_.notify_all();
  }
  WatchdogBridgeState& bridge() { return *state_; }
  // The accept thread and the connection threads the bridge has running.
  bool wait_until_threads_at_most(int count) { return threads_.wait_until_at_most(count); }

  struct Event {
    std::string name;
    Json payload;
  };

  // The next recorded event, waiting for it if needed.
  std::optional<Event> next_event() {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, kHangGuard, [this] { return !events_.empty(); })) return std::nullopt;
    Event event = std::move(events_.front());
    events_.pop_front();
    return event;
  }

  std::size_t events_waiting() {
    std::lock_guard lock(mutex_);
    return events_.size();
  }

  std::atomic<bool> emit_fails{false};
  // When set (before any traffic), answers events at once from the
  // connection thread, as a front end that replies immediately would; an
  // empty answer leaves the event for the test to reply to.
  using AutoReply = std::function<std::optional<Json>(const Json& event)>;
  AutoReply auto_reply;

 private:
  ThreadTracker threads_;
  std::shared_ptr<WatchdogBridgeState> state_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Event> events_;
};

using norvo::test::free_port;

// One client connection to the bridge.
class Client {
 public:
  explicit Client(std::uint16_t port) : fd_(norvo::test::connect_loopback(port)), connected_(fd_ >= 0) {
    timeval guard{kHangGuard.count(), 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
  }
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }
  Client(const Client&) = delete;

  bool connected() const { return connected_; }

  // The server may answer and close before everything is sent; the rest of
  // the bytes are then dropped, as a real client's would be. False when a
  // write failed.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Ends the sending side; the answer can still be read.
  void half_close() { ::shutdown(fd_, SHUT_WR); }
  // Closes the connection without reading the answer.
  void hang_up() {
    ::close(fd_);
    fd_ = -1;
  }

  // Everything the server sends until it closes the connection.
  std::string read_all() {
    std::string out;
    char buffer[4096];
    for (;;) {
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return out;
      out.append(buffer, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  bool connected_;
};

struct Response {
  int status = 0;
  std::string body;
};

// Splits a response into status and body; status 0 when nothing came back.
inline Response parse_response(const std::string& raw) {
  Response out;
  if (raw.size() < 12 || !raw.starts_with("HTTP/1.1 ")) return out;
  out.status = std::stoi(raw.substr(9, 3));
  auto end = raw.find("\r\n\r\n");
  if (end != std::string::npos) out.body = raw.substr(end + 4);
  return out;
}

inline Response round_trip(std::uint16_t port, std::string_view request) {
  Client client(port);
  client.send(request);
  return parse_response(client.read_all());
}

inline std::string post(std::string_view action, std::string_view body, std::string_view token,
                        std::string_view extra_headers = "") {
  std::string out = "POST /api/v1/service/";
  out += action;
  out += " HTTP/1.1\r\nHost: 127.0.0.1:47835\r\nAuthorization: Bearer ";
  out += token;
  out += "\r\nContent-Type: application/json\r\nContent-Length: ";
  out += std::to_string(body.size());
  out += "\r\n";
  out += extra_headers;
  out += "\r\n";
  out += body;
  return out;
}

}  // namespace bridge_test

namespace bridge_test {

inline constexpr std::string_view kToken = "s3cret-token";

// A started bridge on a free loopback port. Its stand-in application goes
// with it, once the bridge's threads have ended.
// The web view a RunningBridge's lease belongs to.
inline constexpr std::string_view kOwner = "main";

class RunningBridge {
 public:
  explicit RunningBridge(BridgeConfig config, FakeApp::AutoReply auto_reply = nullptr,
                         std::string token = std::string(kToken))
      : app_(std::make_unique<FakeApp>(std::move(config))) {
    app_->auto_reply = std::move(auto_reply);
    for (int attempt = 0; attempt < 20 && !lease_; ++attempt) {
      port_ = free_port();
      auto started = norvo::watchdog_bridge::start_bridge(
          *app_, app_->bridge(), {token, std::to_string(port_)}, std::string(kOwner));
      if (started && started->is_string()) lease_ = started->get<std::string>();
    }
    if (!lease_) throw std::runtime_error("no bridge could be started");
  }
  ~RunningBridge() {
    if (lease_) norvo::watchdog_bridge::watchdog_bridge_stop(app_->bridge(), lease_);
  }

  FakeApp& app() { return *app_; }
  WatchdogBridgeState& state() { return app_->bridge(); }
  std::uint16_t port() const { return port_; }
  const std::string& lease() const { return *lease_; }

 private:
  std::unique_ptr<FakeApp> app_;
  std::uint16_t port_ = 0;
  std::optional<std::string> lease_;
};

}  // namespace bridge_test
