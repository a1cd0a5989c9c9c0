// The relay to the front end and the time limits, over real loopback sockets
// with the limits shortened.
#include <gtest/gtest.h>

#include <thread>

#include "harness.hpp"
#include "norvo/watchdog_bridge/connection.hpp"

namespace {

using namespace bridge_test;
using namespace std::chrono_literals;
namespace wb = norvo::watchdog_bridge;

BridgeConfig short_limits() {
  BridgeConfig config;
  config.accept_poll = 5ms;
  config.read_deadline = 300ms;
  config.reply_wait = 300ms;
  return config;
}

const std::string kUnavailable = R"({"error":{"code":"WATCHDOG_UNAVAILABLE"}})";

// Sends a request from a background thread and hands back its response.
class PendingRequest {
 public:
  PendingRequest(std::uint16_t port, std::string request)
      : thread_([this, port, request] { response_ = round_trip(port, request); }) {}
  Response finish() {
    thread_.join();
    return response_;
  }

 private:
  Response response_;
  std::thread thread_;
};

TEST(BridgeRelay, EventCarriesActionBodyIdAndLeaseAndTheReplyBecomesTheResponse) {
  BridgeConfig config = short_limits();
  config.reply_wait = 20s;
  RunningBridge bridge(config);
  struct Case {
    const char* reply;
    int status;
    const char* body;
  } cases[] = {
      {R"({"error":{"code":"RULE_MISSING"},"z":1})", 422, R"({"error":{"code":"RULE_MISSING"},"z":1})"},
      {R"({"error":null})", 422, R"({"error":null})"},
      {"[1,2]", 200, "[1,2]"},
      {"null", 200, "null"},
      {R"({"zeta":1,"alpha":{"y":2,"x":1}})", 200, R"({"alpha":{"x":1,"y":2},"zeta":1})"},
      {R"("error")", 200, R"("error")"},
  };
  for (const auto& c : cases) {
    PendingRequest request(bridge.port(), post("run-now", R"({"folder":"a"})", kToken));
    auto event = bridge.app().next_event();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->name, "norvo-watchdog-api");
    EXPECT_EQ(event->payload["action"], "run-now");
    EXPECT_EQ(event->payload["body"], Json::parse(R"({"folder":"a"})"));
    EXPECT_EQ(event->payload["lease"], bridge.lease());
    EXPECT_EQ(wb::watchdog_bridge_reply(bridge.state(), event->payload["id"].get<std::string>(),
                                        Json::parse(c.reply)),
              nullptr);
    Response response = request.finish();
    EXPECT_EQ(response.status, c.status) << c.reply;
    EXPECT_EQ(response.body, c.body) << c.reply;
  }
}

TEST(BridgeRelay, RequestIdsFollowOneAnotherAndNeverEqualALease) {
  RunningBridge bridge(short_limits(), [](const Json&) { return std::optional<Json>(Json(nullptr)); });
  ASSERT_EQ(round_trip(bridge.port(), post("health", "1", kToken)).status, 200);
  ASSERT_EQ(round_trip(bridge.port(), post("health", "2", kToken)).status, 200);
  auto first = bridge.app().next_event();
  auto second = bridge.app().next_event();
  ASSERT_TRUE(first && second);
  const auto id1 = std::stoull(first->payload["id"].get<std::string>());
  const auto id2 = std::stoull(second->payload["id"].get<std::string>());
  EXPECT_EQ(id2, id1 + 1);
  EXPECT_NE(first->payload["id"], bridge.lease());
  EXPECT_NE(second->payload["id"], bridge.lease());
}

TEST(BridgeRelay, NoReplyIsAnsweredUnavailableAndALateReplyChangesNothing) {
  RunningBridge bridge(short_limits());
  Response response = round_trip(bridge.port(), post("health", "1", kToken));
  EXPECT_EQ(response.status, 503);
  EXPECT_EQ(response.body, kUnavailable);
  auto event = bridge.app().next_event();
  ASSERT_TRUE(event);
  EXPECT_EQ(wb::watchdog_bridge_reply(bridge.state(), event->payload["id"].get<std::string>(), Json(1)), nullptr);
  EXPECT_TRUE(*bridge.state().pending.with([](auto& pending) { return pending.empty(); }));
}

TEST(BridgeRelay, FailedEmissionIsAnsweredUnavailableAtOnce) {
  BridgeConfig config = short_limits();
  config.reply_wait = 1h;  // a wait would hang the test, so passing shows none happened
  RunningBridge bridge(config);
  bridge.app().emit_fails = true;
  Response response = round_trip(bridge.port(), post("health", "1", kToken));
  EXPECT_EQ(response.status, 503);
  EXPECT_EQ(response.body, kUnavailable);
}

TEST(BridgeRelay, AReplacedPageLetsGoOfItsLeaseUntilTheNextPageStartsTheBridge) {
  BridgeConfig config = short_limits();
  config.reply_wait = 1h;  // only the replaced page can end this wait in time
  RunningBridge bridge(config);
  PendingRequest waiting(bridge.port(), post("health", "1", kToken));
  ASSERT_TRUE(bridge.app().next_event());

  // Another web view's page says nothing about this lease.
  bridge.state().page_replaced("preview");
  EXPECT_EQ(*bridge.state().session.with([](auto& s) { return s->lease; }), bridge.lease());

  bridge.state().page_replaced(kOwner);
  Response response = waiting.finish();
  EXPECT_EQ(response.status, 503);
  EXPECT_EQ(response.body, kUnavailable);
  // Until a page starts the bridge again nothing is relayed; the port stays open.
  response = round_trip(bridge.port(), post("health", "2", kToken));
  EXPECT_EQ(response.status, 503);
  EXPECT_EQ(bridge.app().events_waiting(), 0u);

  auto lease = wb::start_bridge(bridge.app(), bridge.state(), {std::string(kToken), std::to_string(bridge.port())},
                                std::string(kOwner));
  ASSERT_TRUE(lease && lease->is_string());
  PendingRequest answered(bridge.port(), post("health", "3", kToken));
  auto event = bridge.app().next_event();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->payload["lease"], *lease);
  wb::watchdog_bridge_reply(bridge.state(), event->payload["id"].get<std::string>(), Json::parse(R"({"status":"ok"})"));
  EXPECT_EQ(answered.finish().status, 200);
  wb::watchdog_bridge_stop(bridge.state(), lease->get<std::string>());
}

TEST(BridgeRelay, SilentClientIsRefusedAtTheDeadline) {
  RunningBridge bridge(short_limits());
  Client client(bridge.port());
  Response response = parse_response(client.read_all());
  EXPECT_EQ(response.status, 400);
}

TEST(BridgeRelay, DripFeedingClientIsCutOffAtTheDeadline) {
  RunningBridge bridge(short_limits());
  Client client(bridge.port());
  std::atomic<bool> answered{false};
  std::thread drip([&] {
    // Far more bytes than fit in the deadline at this pace; the bridge must
    // not wait for all of them.
    const std::string request = post("health", std::string(500, ' ') + "1", kToken);
    for (std::size_t i = 0; i < request.size() && !answered; ++i) {
      client.send(request.substr(i, 1));
      std::this_thread::sleep_for(10ms);
    }
  });
  Response response = parse_response(client.read_all());
  answered = true;
  drip.join();
  // Whether the last read timed out (400) or found the deadline passed (408)
  // depends on when the last byte landed; both end the request.
  EXPECT_TRUE(response.status == 400 || response.status == 408) << response.status;
  EXPECT_EQ(bridge.app().events_waiting(), 0u);
}

TEST(BridgeRelay, ClientStillSendingPastTheDeadlineGetsTimedOut) {
  BridgeConfig config = short_limits();
  config.read_deadline = 1ms;
  FakeApp app(config);  // served on this thread, so no detached thread holds it
  // A connected pair whose bytes are all waiting before serving starts:
  // reading 8,000 head bytes one per call takes far longer than 1 ms, so the
  // deadline passes while bytes are still there to read.
  auto listener = norvo::test::listen_loopback(1);
  ASSERT_GE(listener.fd, 0);
  Client client(listener.port);
  int served = ::accept(listener.fd, nullptr, nullptr);
  ::close(listener.fd);
  ASSERT_GE(served, 0);
  client.send("POST /api/v1/service/health HTTP/1.1\r\nX-Pad: " + std::string(8000, 'p'));

  wb::handle_connection(app, served, kToken);
  ::close(served);
  EXPECT_EQ(parse_response(client.read_all()).status, 408);
}

TEST(BridgeRelay, ClientThatHangsUpBeforeTheAnswerDoesNotHurtTheBridge) {
  BridgeConfig config = short_limits();
  config.reply_wait = 20s;
  config.max_connections = 1;
  // The second request is answered at once; the first waits for the test.
  RunningBridge bridge(config, [](const Json& event) -> std::optional<Json> {
    if (event["body"] == 2) return Json(2);
    return std::nullopt;
  });
  Client client(bridge.port());
  client.send(post("health", "1", kToken));
  auto event = bridge.app().next_event();
  ASSERT_TRUE(event);
  client.hang_up();
  // The large answer goes to a closed socket; without no-signal sends this
  // would end the process.
  wb::watchdog_bridge_reply(bridge.state(), event->payload["id"].get<std::string>(),
                            Json(std::string(1 << 20, 'x')));
  // With one connection allowed, the next request is served only once the
  // first connection's thread has written its answer and ended.
  Response next;
  for (int attempt = 0; attempt < 2000; ++attempt) {
    next = round_trip(bridge.port(), post("health", "2", kToken));
    if (next.status != 503) break;
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(next.status, 200);
  EXPECT_EQ(next.body, "2");
}

}  // namespace
