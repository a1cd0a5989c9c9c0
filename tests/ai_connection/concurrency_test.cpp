// Overlapping AI connection operations. These also run under ThreadSanitizer
// (tests/tsan/run), which checks the lock discipline on every access.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.hpp"
#include "norvo/ai_connection/confirmation_commands.hpp"
#include "norvo/ai_connection/device_channel.hpp"
#include "norvo/ai_connection/pairing.hpp"
#include "norvo/ai_connection/relay.hpp"

namespace {

using namespace norvo::ai_connection;
using namespace norvo::ai_connection::testing;

// Each test starts with a paired device and all modules installed, but makes its own first API
// call.
class Overlapping : public ::testing::Test {
 protected:
  void SetUp() override {
    modules.install_all();
    // The module directory has to be in the settings before the state is built from them.
    ConnectionSettings settings = service.settings();
    settings.module_dir = modules.path();
    state = std::make_unique<AiConnectionState>(settings);
    pair_device(*state);
  }

  // Members are destroyed in reverse order, so the state goes first, while the service and the
  // module directory it was set up with still exist.
  StandInService service;
  ModuleDir modules;
  std::unique_ptr<AiConnectionState> state;
};

// Both callers must see success, although only one revocation may reach the service.
TEST_F(Overlapping, TwoDisconnectsRevokeOnce) {
  auto disconnect = [&] { return ai_connection_disconnect(*state); };
  auto [a, b] = at_once(disconnect, disconnect);
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(service.calls("/device/revoke").size(), 1u);
  EXPECT_EQ(state->generation.load(), 2u);
}

TEST_F(Overlapping, TwoFirstRequestsStartOneProcess) {
  auto call = [&] { return ai_connection_api(*state, request("GET", "/whoami", "video"), std::nullopt); };
  auto [a, b] = at_once(call, call);
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b) << b.error();
  // "/whoami" reports the answering process's own id and port, so equal values show that both
  // calls reached the same process. The count below also rules out a second one left idle.
  EXPECT_EQ((*a)["data"]["pid"], (*b)["data"]["pid"]);
  EXPECT_EQ((*a)["data"]["port"], (*b)["data"]["port"]);
  EXPECT_EQ(api_process_count(*state), 1u);
}

// Polls, replies, relayed requests, confirmations and info calls run while a
// disconnect lands in the middle; every call ends with a value or one of the
// codes that describe the race, and the disconnect leaves nothing behind.
TEST_F(Overlapping, ADisconnectAmongRunningCallsLeavesNothingBehind) {
  // Read by several threads at once without a lock, which is fine because it is const.
  const std::set<std::string> expected_errors = {"AI_NOT_CONNECTED", "AI_CONNECTION_CANCELLED",
                                                 "DEVICE_UNAUTHORIZED", "API_UNAVAILABLE", "API_RESPONSE_INVALID"};
  std::atomic<bool> stop{false};
  std::atomic<int> unexpected{0};
  // Runs on the caller threads, hence the atomic counter.
  auto record = [&](const Result<Json>& result) {
    if (!result && expected_errors.count(result.error()) == 0) {
      ADD_FAILURE() << "unexpected error " << result.error();
      ++unexpected;
    }
  };

  std::vector<std::thread> callers;
  for (const char* media : {"audio", "image", "video", "cleanup"}) {
    // media is captured by value because the loop variable changes while the thread runs. The rest
    // is captured by reference and outlives the threads, which are joined below.
    callers.emplace_back([&, media] {
      while (!stop) record(ai_connection_api(*state, request("GET", "/whoami", media), std::nullopt));
    });
  }
  callers.emplace_back([&] {
    while (!stop) record(ai_connection_poll(*state));
  });
  callers.emplace_back([&] {
    while (!stop) record(ai_connection_reply(*state, "r", Json{{"ok", true}}));
  });
  callers.emplace_back([&] {
    Json job{{"method", "POST"}, {"path", "/jobs"}, {"mediaType", "audio"}, {"body", nullptr}};
    while (!stop) {
      // Opening allows just one error, a narrower rule than the shared set. The cancel result is
      // ignored because the disconnect may come between the two calls.
      auto opened = ai_connection_confirmation_open(*state, job);
      if (opened) {
        (void)ai_connection_confirmation_cancel(*state, (*opened)["id"]);
      } else if (opened.error() != "AI_NOT_CONNECTED") {
        ADD_FAILURE() << "unexpected error " << opened.error();
      }
      (void)ai_connection_info(*state);
    }
  });

  // Let every media type start its process before the disconnect.
  while (api_process_count(*state) < 4) std::this_thread::yield();
  auto disconnected = ai_connection_disconnect(*state);
  // Set only after the disconnect has returned, so the callers keep running throughout it.
  stop = true;
  // Joining comes before the checks: the counts below are then final, and a failed ASSERT cannot
  // leave the test with running threads, which would end the process.
  for (auto& caller : callers) caller.join();

  ASSERT_TRUE(disconnected) << disconnected.error();
  EXPECT_EQ(unexpected.load(), 0);
  EXPECT_EQ(api_process_count(*state), 0u);
  EXPECT_EQ(device(*state).error(), "AI_NOT_CONNECTED");
  // Starts at a value that fails the check, so a callback that never ran cannot pass for an empty
  // list.
  std::size_t open = 99;
  state->confirmations.with([&](Confirmations& all) { open = all.entries.size(); });
  EXPECT_EQ(open, 0u);
  EXPECT_TRUE(service.active_devices().empty());
}

// The disconnect races with a request that makes its process exit by itself. Either may win, so
// the result of the exit call is not checked; what counts is that the next pairing works.
TEST_F(Overlapping, APairingAfterADisconnectStartsFreshProcesses) {
  auto before = ai_connection_api(*state, request("GET", "/whoami", "audio"), std::nullopt);
  ASSERT_TRUE(before) << before.error();
  auto disconnect = [&] { return ai_connection_disconnect(*state); };
  auto exit_call = [&] { return ai_connection_api(*state, request("GET", "/exit"), std::nullopt); };
  auto [disconnected, exited] = at_once(disconnect, exit_call);
  ASSERT_TRUE(disconnected);
  (void)exited;

  pair_device(*state, pairing_code('e'));
  auto after = ai_connection_api(*state, request("GET", "/whoami", "audio"), std::nullopt);
  ASSERT_TRUE(after) << after.error();
  // A new process id shows that the process from before the disconnect was not used again.
  EXPECT_NE((*after)["data"]["pid"], (*before)["data"]["pid"]);
  EXPECT_EQ(api_process_count(*state), 1u);
}

// Holding the review at the service and waiting for the call to arrive there places the disconnect
// in the middle of it, without relying on timing.
TEST(OverlappingPairing, ADisconnectDuringReviewCancelsIt) {
  StandInService service;
  AiConnectionState state(service.settings());
  service.hold("/pair/review");
  auto review = std::async(std::launch::async, [&] { return ai_connection_review(state, pairing_code()); });
  service.wait_for_calls("/pair/review", 1);
  ASSERT_TRUE(ai_connection_disconnect(state));
  service.release("/pair/review");
  EXPECT_EQ(review.get().error(), "PAIRING_CANCELLED");
  // The cancelled review must leave nothing behind that could be approved.
  EXPECT_EQ(ai_connection_approve(state).error(), "PAIRING_NOT_REVIEWED");
}

// Here the service issues a device for a pairing that has already been cancelled on this side. The
// approve call has to hand that device back, or it would stay active with nobody using it.
TEST(OverlappingPairing, ADisconnectDuringApproveRevokesTheIssuedDevice) {
  StandInService service;
  AiConnectionState state(service.settings());
  ASSERT_TRUE(ai_connection_review(state, pairing_code()));
  service.hold("/pair/approve");
  auto approve = std::async(std::launch::async, [&] { return ai_connection_approve(state); });
  service.wait_for_calls("/pair/approve", 1);
  ASSERT_TRUE(ai_connection_disconnect(state));
  service.release("/pair/approve");
  EXPECT_EQ(approve.get().error(), "PAIRING_CANCELLED");

  auto revoked = service.calls("/device/revoke");
  // Asserted, not just expected, because the next line reads the first element.
  ASSERT_EQ(revoked.size(), 1u);
  EXPECT_EQ(revoked[0].body, (Json{{"deviceId", "device-1"}, {"deviceToken", "token-1"}}));
  EXPECT_TRUE(service.active_devices().empty());
  EXPECT_EQ(ai_connection_info(state)["connected"], false);
}

// The service answers the revocation with a 500, yet the caller must still get PAIRING_CANCELLED
// and not the error of that clean-up step.
TEST(OverlappingPairing, ARefusedRevocationStillEndsInCancelled) {
  StandInService service;
  AiConnectionState state(service.settings());
  ASSERT_TRUE(ai_connection_review(state, pairing_code()));
  service.hold("/pair/approve");
  service.script("/device/revoke", {500, R"({"error":"REVOKE_FAILED"})"});
  auto approve = std::async(std::launch::async, [&] { return ai_connection_approve(state); });
  service.wait_for_calls("/pair/approve", 1);
  ASSERT_TRUE(ai_connection_disconnect(state));
  service.release("/pair/approve");
  EXPECT_EQ(approve.get().error(), "PAIRING_CANCELLED");
}

}  // namespace
