// Starting and stopping the bridge: leases, the environment, the port, the
// connection limit and failures to start threads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "harness.hpp"

namespace {

using namespace bridge_test;
using namespace std::chrono_literals;
namespace wb = norvo::watchdog_bridge;

// Body of the 503 sent when a connection gets no thread, either because the limit is reached or
// because its thread could not be started.
const std::string kBusy = R"({"error":{"code":"WATCHDOG_BUSY"}})";

// The connection limit and the reply wait keep their defaults here; a test that depends on either
// sets it on the returned config, except that the ninth-connection test relies on the default
// limit of eight.
BridgeConfig quick() {
  BridgeConfig config;
  config.accept_poll = 5ms;
  config.read_deadline = 2s;
  return config;
}

// Destroying the app clears the running flag and blocks until the bridge's threads have ended,
// aborting the process if they outlast kHangGuard. A test must therefore leave nothing that could
// keep a thread waiting that long.
std::unique_ptr<FakeApp> new_app(BridgeConfig config = quick()) {
  return std::make_unique<FakeApp>(std::move(config));
}

// The result has three forms: a JSON string with the lease, JSON null when the bridge stays off,
// or an error text. No owning web view is named, unlike in RunningBridge.
std::expected<Json, std::string> start(FakeApp& app, std::uint16_t port, std::optional<std::string> token = "tok") {
  return wb::start_bridge(app, app.bridge(), {std::move(token), std::to_string(port)});
}

// Opens a real connection and drops it on return, so each probe of a running bridge briefly
// occupies a connection there. It sends no request, so it takes no number from the lease counter.
bool listening(std::uint16_t port) { return Client(port).connected(); }

// Stops the bridge and waits until its accept thread has let the port go.
void stop_and_wait(FakeApp& app, const std::string& lease, std::uint16_t port) {
  wb::watchdog_bridge_stop(app.bridge(), lease);
  // At most 4000 pauses of 5 ms, about 20 s. Running out is not reported here, so a test that
  // depends on the port being closed must check it afterwards.
  for (int i = 0; i < 4000 && listening(port); ++i) std::this_thread::sleep_for(5ms);
}

// The result of `with` is dereferenced unchecked, so this is for use only while the session lock
// is usable.
bool session_running(FakeApp& app) {
  return *app.bridge().session.with([](std::optional<wb::BridgeSession>& s) { return s.has_value(); });
}

TEST(BridgeLifecycle, LeasesComeFromTheCounterAndOnlyTheCurrentOneStops) {
  auto owned = new_app();
  FakeApp& app = *owned;
  // Echoing the lease makes the response body show which lease the event carried.
  app.auto_reply = [](const Json& event) -> std::optional<Json> { return event["lease"]; };
  const auto port = free_port();
  EXPECT_EQ(start(app, port), Json("0"));
  EXPECT_EQ(start(app, port), Json("1"));

  // An outdated, an absent and an unknown lease are each answered with null, just like a
  // successful stop, so only the request that follows shows that the bridge is still running.
  EXPECT_EQ(wb::watchdog_bridge_stop(app.bridge(), "0"), nullptr);
  EXPECT_EQ(wb::watchdog_bridge_stop(app.bridge(), std::nullopt), nullptr);
  EXPECT_EQ(wb::watchdog_bridge_stop(app.bridge(), "other"), nullptr);
  Response response = round_trip(port, post("health", "1", "tok"));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "\"1\"") << "events carry the newest lease";

  stop_and_wait(app, "1", port);
  EXPECT_FALSE(session_running(app));
  EXPECT_FALSE(listening(port));
  EXPECT_EQ(wb::watchdog_bridge_stop(app.bridge(), "1"), nullptr);

  // The request took id "2", so the next lease is "3".
  EXPECT_EQ(start(app, port), Json("3"));
  stop_and_wait(app, "3", port);
}

TEST(BridgeLifecycle, NoUsableTokenLeavesTheBridgeOffWithoutUsingALease) {
  // In order: unset, empty, blank, a line break at the end and one inside, bytes that are not
  // UTF-8 (0xC3 needs a continuation byte and 0x28 is none), and a no-break space with a tab. The
  // trailing line break is refused, not trimmed away.
  const std::optional<std::string> tokens[] = {
      std::nullopt, "", "   ", "tok\n", "to\rk", "\xC3\x28", "\xC2\xA0\t",
  };
  auto owned = new_app();
  FakeApp& app = *owned;
  const auto port = free_port();
  for (const auto& token : tokens) {
    EXPECT_EQ(start(app, port, token), Json(nullptr)) << token.value_or("<unset>");
    EXPECT_FALSE(listening(port));
  }
  // Lease "0" shows that none of the seven refused starts took a number.
  EXPECT_EQ(start(app, port, "  tok  "), Json("0"));
  EXPECT_EQ(round_trip(port, post("health", "1", "  tok  ")).status, 401) << "the token is trimmed";
  stop_and_wait(app, "0", port);
}

TEST(BridgeLifecycle, PortValues) {
  struct Case {
    std::optional<std::string> raw;
    // Empty where the value must be refused.
    std::optional<std::uint16_t> port;
  } cases[] = {
      {std::nullopt, 47835}, {"\xFF", 47835},    {"+47835", 47835}, {"00080", 80},
      {"65535", 65535},      {"1", 1},           {" 47835", {}},    {"47835 ", {}},
      {"0", {}},             {"65536", {}},      {"-1", {}},        {"", {}},
      {"+", {}},             {"99999999999", {}}, {"0x50", {}},
  };
  // An unset or non-UTF-8 value falls back to 47835, while readable text that is no port is an
  // error. One leading plus and leading zeros are accepted, so "00080" gives 80; spaces, hex and
  // values outside 1 to 65535 are not.
  for (const auto& c : cases) {
    auto port = wb::watchdog_port(c.raw);
    if (c.port) {
      EXPECT_EQ(port, *c.port) << c.raw.value_or("<unset>");
    } else {
      ASSERT_FALSE(port) << c.raw.value_or("<unset>");
      EXPECT_EQ(port.error(), "Invalid Watchdog port");
    }
  }
}

TEST(BridgeLifecycle, StartWhileRunningKeepsSocketAndTokenUnlessGivenNoToken) {
  auto owned = new_app();
  FakeApp& app = *owned;
  app.auto_reply = [](const Json& event) -> std::optional<Json> { return event["lease"]; };
  const auto port = free_port();
  ASSERT_EQ(start(app, port, "first"), Json("0"));
  // Neither a missing token nor a bad port disturbs the running bridge or its lease, and neither
  // takes a number.
  EXPECT_EQ(start(app, port, std::nullopt), Json(nullptr));
  auto bad_port = wb::start_bridge(app, app.bridge(), {"first", "0"});
  ASSERT_FALSE(bad_port);
  EXPECT_EQ(bad_port.error(), "Invalid Watchdog port");
  // This request takes number 1 from the counter shared with leases, which is why the next start
  // gets "2".
  EXPECT_EQ(round_trip(port, post("health", "1", "first")).body, "\"0\"");

  // A new token and port do not reach the running bridge; only the lease changes.
  EXPECT_EQ(start(app, free_port(), "second"), Json("2"));
  EXPECT_EQ(round_trip(port, post("health", "1", "second")).status, 401);
  EXPECT_EQ(round_trip(port, post("health", "1", "first")).body, "\"2\"");
  stop_and_wait(app, "2", port);
}

TEST(BridgeLifecycle, PortInUseLeavesTheBridgeOffAndUsesUpALease) {
  auto owned = new_app();
  FakeApp& app = *owned;
  const auto port = free_port();
  // Holds the port so that the bridge cannot bind it.
  const int holder = norvo::test::listen_loopback(1, port).fd;
  ASSERT_GE(holder, 0);

  auto refused = start(app, port);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Watchdog API port is unavailable");
  EXPECT_FALSE(session_running(app));
  ::close(holder);

  const auto other = free_port();
  // The failed bind had already taken "0", unlike a missing token or an invalid port, which are
  // turned down before a lease is drawn.
  EXPECT_EQ(start(app, other), Json("1"));
  stop_and_wait(app, "1", other);
}

TEST(BridgeLifecycle, StartAfterTheStoppedBridgeLetGoOfThePortSucceeds) {
  auto owned = new_app();
  FakeApp& app = *owned;
  const auto port = free_port();
  ASSERT_EQ(start(app, port), Json("0"));
  // Without this wait the old listener could still hold the port, and the second start would be
  // refused as in the test above.
  stop_and_wait(app, "0", port);
  EXPECT_EQ(start(app, port), Json("1"));
  stop_and_wait(app, "1", port);
}

TEST(BridgeLifecycle, NinthConnectionIsAnsweredBusyAtOnceAndServedOnceOneEnds) {
  BridgeConfig config = quick();
  // The eight requests must stay unanswered while the ninth is tried; a short wait would end one
  // early and free its place.
  config.reply_wait = 20s;
  auto owned = new_app(config);
  FakeApp& app = *owned;
  const auto port = free_port();
  ASSERT_EQ(start(app, port), Json("0"));

  std::vector<std::unique_ptr<Client>> held;
  for (int i = 0; i < 8; ++i) {
    held.push_back(std::make_unique<Client>(port));
    held.back()->send(post("health", std::to_string(i), "tok"));
  }
  // Events may arrive in any order; each body names its client.
  std::vector<std::string> ids(8);
  // Collecting all eight events proves that every place is taken before the ninth client connects.
  for (int i = 0; i < 8; ++i) {
    auto event = app.next_event();
    ASSERT_TRUE(event);
    // Client 3 sends body 3, so its request id lands in ids[3]. A body outside 0 to 7 makes `at`
    // throw.
    ids.at(event->payload["body"].get<std::size_t>()) = event->payload["id"].get<std::string>();
  }
  // The busy answer comes without any reply from the front end.
  Response ninth = round_trip(port, post("health", "9", "tok"));
  EXPECT_EQ(ninth.status, 503);
  EXPECT_EQ(ninth.body, kBusy);

  wb::watchdog_bridge_reply(app.bridge(), ids[0], Json("done"));
  EXPECT_EQ(parse_response(held[0]->read_all()).status, 200);
  // A connection ends once its client has read the answer and closed; the
  // accept thread and seven connections are then left.
  held[0]->hang_up();
  ASSERT_TRUE(app.wait_until_threads_at_most(8));
  // Connecting before the freed thread had ended could still count as a ninth connection and be
  // answered busy.
  Client next(port);
  next.send(post("health", "10", "tok"));
  auto event = app.next_event();
  ASSERT_TRUE(event) << "the connection after the freed one is served";
  EXPECT_EQ(event->payload["body"], 10);
  wb::watchdog_bridge_reply(app.bridge(), event->payload["id"].get<std::string>(), Json(10));
  EXPECT_EQ(parse_response(next.read_all()).status, 200);
  // Releases the seven waiting threads, which the app's destructor would otherwise have to wait
  // for.
  for (std::size_t i = 1; i < ids.size(); ++i) wb::watchdog_bridge_reply(app.bridge(), ids[i], Json(i));
  for (std::size_t i = 1; i < held.size(); ++i) EXPECT_EQ(parse_response(held[i]->read_all()).status, 200);
  stop_and_wait(app, "0", port);
}

TEST(BridgeLifecycle, ThreadsThatCannotStartLeaveNothingBehind) {
  // Atomic because the bridge's accept thread reads it while the test changes it, and shared
  // because the starter keeps its own handle.
  auto refuse = std::make_shared<std::atomic<bool>>(true);
  BridgeConfig config = quick();
  config.max_connections = 1;
  // A refusal returns false without running the task, and ThreadTracker then takes back its count,
  // so the app does not wait for a thread that never existed.
  config.start_thread = [refuse](std::function<void()> task) {
    return !refuse->load() && wb::start_detached_thread(std::move(task));
  };
  auto owned = new_app(config);
  FakeApp& app = *owned;
  app.auto_reply = [](const Json&) -> std::optional<Json> { return Json("ok"); };
  const auto port = free_port();

  auto failed = start(app, port);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Bridge initialization failed");
  EXPECT_FALSE(session_running(app));
  EXPECT_FALSE(listening(port)) << "the listener was closed";

  refuse->store(false);
  // The start that failed for want of a thread had used up "0".
  ASSERT_EQ(start(app, port), Json("1"));
  // The accept thread is already running, so from here only connection threads are refused.
  refuse->store(true);
  Response unserved = round_trip(port, post("health", "1", "tok"));
  EXPECT_EQ(unserved.status, 503);
  EXPECT_EQ(unserved.body, kBusy);
  // With a limit of one, a connection left counted would make every later
  // one busy.
  refuse->store(false);
  EXPECT_EQ(round_trip(port, post("health", "1", "tok")).status, 200);
  stop_and_wait(app, "1", port);
}

TEST(BridgeLifecycle, UnusableLocksChangeNothingAndNeverFailStopOrReply) {
  BridgeConfig config = quick();
  config.reply_wait = 300ms;
  auto owned = new_app(config);
  FakeApp& app = *owned;
  const auto port = free_port();
  ASSERT_EQ(start(app, port), Json("0"));

  app.bridge().pending.poison_for_test();
  // A reply that cannot be delivered still answers null, so the front end never sees a failure.
  EXPECT_EQ(wb::watchdog_bridge_reply(app.bridge(), "1", Json(1)), nullptr);
  // The front end still hears of the request, but no reply can reach it.
  Response response = round_trip(port, post("health", "1", "tok"));
  EXPECT_EQ(response.status, 503);
  auto event = app.next_event();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->payload["lease"], "0");

  // With the session lock unusable no stop can reach the bridge; the test
  // ends it through its own handle on the running flag.
  auto running = *app.bridge().session.with([](std::optional<wb::BridgeSession>& s) { return s->running; });
  // The running flag has to be fetched before this line, since the session cannot be read
  // afterwards.
  app.bridge().session.poison_for_test();
  auto locked = start(app, port);
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error(), "Bridge lock failed");
  EXPECT_EQ(wb::watchdog_bridge_stop(app.bridge(), "0"), nullptr);
  EXPECT_TRUE(listening(port)) << "a stop that cannot take the lock stops nothing";
  // The response is ignored; the request is sent only for its event, whose lease is null because
  // the session can no longer be read.
  round_trip(port, post("health", "2", "tok"));
  event = app.next_event();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->payload["lease"], nullptr);
  // FakeApp's destructor also goes through the session lock and could not stop the bridge, so
  // without this line it would wait out the guard and abort.
  running->store(false);
}

}  // namespace
