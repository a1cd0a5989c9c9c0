#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "norvo/ai_connection/device_channel.hpp"
#include "norvo/ai_connection/pairing.hpp"

namespace {

using namespace norvo::ai_connection;
using namespace norvo::ai_connection::testing;

TEST(DeviceChannel, PollAndReplyWhileUnpairedMakeNoCall) {
  StandInService service;
  AiConnectionState state(service.settings());
  EXPECT_EQ(ai_connection_poll(state).error(), "AI_NOT_CONNECTED");
  EXPECT_EQ(ai_connection_reply(state, "r1", Json(nullptr)).error(), "AI_NOT_CONNECTED");
  EXPECT_TRUE(ai_connection_disconnect(state)->is_null());
  // Covers all three calls above, so the disconnect did not contact the service either.
  EXPECT_EQ(service.call_count(), 0u);
}

TEST(DeviceChannel, PollPassesTheAnswerThroughAndReplySendsTheResultWhole) {
  StandInService service;
  AiConnectionState state(service.settings());
  pair_device(state);

  const Json command{{"id", "cmd-1"}, {"request", Json{{"method", "GET"}, {"path", "/health"}}}};
  service.queue_command(command);
  auto polled = ai_connection_poll(state);
  ASSERT_TRUE(polled) << polled.error();
  EXPECT_EQ(*polled, (Json{{"command", command}}));
  EXPECT_EQ(service.calls("/device/poll").at(0).body,
            (Json{{"deviceId", "device-1"}, {"deviceToken", "token-1"}, {"wait", true}}));

  // A JSON null from the service is a successful poll holding null, not an error.
  service.script("/device/poll", {200, "null"});
  EXPECT_TRUE(ai_connection_poll(state)->is_null());

  // The values alone come to 5000 * 100 = 500'000 bytes, so a size limit or truncation on the way
  // would show in the comparison below.
  Json large = Json::object();
  for (int i = 0; i < 5000; ++i) large["k" + std::to_string(i)] = std::string(100, 'v');
  auto replied = ai_connection_reply(state, "cmd-1", large);
  ASSERT_TRUE(replied) << replied.error();
  EXPECT_TRUE(replied->is_null());
  EXPECT_EQ(service.calls("/device/reply").at(0).body["result"], large);

  ASSERT_TRUE(ai_connection_reply(state, "cmd-2", Json(nullptr)));
  auto null_reply = service.calls("/device/reply").at(1).body;
  // The presence check has to come first: looking up a missing key on a mutable Json inserts null,
  // which would satisfy the next line.
  ASSERT_TRUE(null_reply.contains("result"));
  EXPECT_TRUE(null_reply["result"].is_null());
}

TEST(DeviceChannel, ServiceErrorsReachTheCaller) {
  StandInService service;
  AiConnectionState state(service.settings());
  pair_device(state);
  service.script("/device/poll", {401, R"({"error":"DEVICE_UNAUTHORIZED"})"});
  EXPECT_EQ(ai_connection_poll(state).error(), "DEVICE_UNAUTHORIZED");
  // The body is not JSON and carries no error code to pass on, so the caller gets
  // AI_RESPONSE_INVALID.
  service.script("/device/reply", {500, "oops"});
  EXPECT_EQ(ai_connection_reply(state, "x", Json(1)).error(), "AI_RESPONSE_INVALID");
}

TEST(Disconnect, RevokesThePairedDeviceOnce) {
  StandInService service;
  AiConnectionState state(service.settings());
  pair_device(state);
  EXPECT_TRUE(ai_connection_disconnect(state)->is_null());
  EXPECT_EQ(service.calls("/device/revoke").size(), 1u);
  EXPECT_TRUE(service.active_devices().empty());
  EXPECT_EQ(ai_connection_info(state)["connected"], false);
  // With no device left there is nothing to revoke, so the call succeeds and the count stays at 1.
  EXPECT_TRUE(ai_connection_disconnect(state)->is_null());
  EXPECT_EQ(service.calls("/device/revoke").size(), 1u);
}

TEST(Disconnect, ForgetsLocallyEvenWhenTheServiceCannotBeReached) {
  AiConnectionState* state = nullptr;
  std::unique_ptr<AiConnectionState> owned;
  {
    // The service lives only in this block while the state is owned outside it, so the later
    // revocation finds nobody listening.
    StandInService service;
    owned = std::make_unique<AiConnectionState>(service.settings());
    state = owned.get();
    pair_device(*state);
  }
  EXPECT_EQ(ai_connection_disconnect(*state).error(), "AI_CONNECTION_UNAVAILABLE");
  EXPECT_EQ(ai_connection_info(*state)["connected"], false);
  // The failed revocation is not kept for another try: the second disconnect finds no device and
  // succeeds.
  EXPECT_TRUE(ai_connection_disconnect(*state)->is_null());
}

TEST(Disconnect, PassesOnTheServicesCodeButStaysUnpaired) {
  StandInService service;
  AiConnectionState state(service.settings());
  pair_device(state);
  service.script("/device/revoke", {403, R"({"error":"REVOCATION_DENIED"})"});
  EXPECT_EQ(ai_connection_disconnect(state).error(), "REVOCATION_DENIED");
  EXPECT_EQ(device(state).error(), "AI_NOT_CONNECTED");
}

TEST(Disconnect, DuringReviewDropsThePairingWithoutACall) {
  StandInService service;
  AiConnectionState state(service.settings());
  ASSERT_TRUE(ai_connection_review(state, pairing_code()));
  // Counted after the review, so calls made by the review itself do not matter.
  std::size_t calls = service.call_count();
  EXPECT_TRUE(ai_connection_disconnect(state)->is_null());
  EXPECT_EQ(service.call_count(), calls);
  EXPECT_EQ(ai_connection_approve(state).error(), "PAIRING_NOT_REVIEWED");
}

}  // namespace
