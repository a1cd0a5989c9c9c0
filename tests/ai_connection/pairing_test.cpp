#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.hpp"
#include "norvo/ai_connection/device_channel.hpp"
#include "norvo/ai_connection/pairing.hpp"

namespace {

using namespace norvo::ai_connection;
using namespace norvo::ai_connection::testing;

TEST(Pairing, MalformedCodesAreRefusedWithoutAnyCall) {
  StandInService service;
  AiConnectionState state(service.settings());
  const std::vector<std::string> codes = {
      std::string(63, 'a'),
      std::string(65, 'a'),
      std::string(63, 'a') + "g",
      std::string(63, 'a') + " ",
      std::string(62, 'a') + "\xC3\xA4",  // a non-ASCII letter, two bytes
      "",
  };
  for (const auto& code : codes) {
    auto result = ai_connection_review(state, code);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "PAIRING_INVALID");
  }
  EXPECT_EQ(service.call_count(), 0u);
}

TEST(Pairing, ReviewReturnsWhatTheServiceReportsAndApprovePairs) {
  StandInService service;
  AiConnectionState state(service.settings());
  const std::string code = std::string(32, 'A') + std::string(32, 'f');
  auto reviewed = ai_connection_review(state, code);
  ASSERT_TRUE(reviewed) << reviewed.error();
  EXPECT_EQ(*reviewed, (Json{{"callback", "https://assistant.invalid/callback"},
                             {"client", Json{{"name", "Stand-in Assistant"}}},
                             {"expires", 4102444800000ULL}}));
  EXPECT_FALSE(reviewed->contains("claim"));

  auto approved = ai_connection_approve(state);
  ASSERT_TRUE(approved) << approved.error();
  EXPECT_TRUE(approved->is_null());
  EXPECT_EQ(ai_connection_info(state)["connected"], true);

  // The code travels exactly as entered, upper case included.
  EXPECT_EQ(service.calls("/pair/review").at(0).body["code"], code);
  auto approve_call = service.calls("/pair/approve").at(0);
  EXPECT_EQ(approve_call.body["code"], code);
  EXPECT_EQ(approve_call.body["consent"], true);
  EXPECT_EQ(approve_call.raw_body.find("\"claim\""), 1u);  // members in sorted order

  // While paired, a well-formed code needs a disconnect first; a malformed
  // one is still refused for its form.
  std::size_t calls = service.call_count();
  EXPECT_EQ(ai_connection_review(state, pairing_code('b')).error(), "DISCONNECT_BEFORE_PAIRING");
  EXPECT_EQ(ai_connection_review(state, "short").error(), "PAIRING_INVALID");
  EXPECT_EQ(service.call_count(), calls);
}

TEST(Pairing, ReviewAnswersWithoutAStringClaimKeepTheEarlierPairing) {
  StandInService service;
  AiConnectionState state(service.settings());
  ASSERT_TRUE(ai_connection_review(state, pairing_code('a')));

  for (const char* body : {R"({"claim":5})", R"({"claim":null})", R"({"client":"x"})", R"(["claim"])"}) {
    service.script("/pair/review", {200, body});
    auto result = ai_connection_review(state, pairing_code('b'));
    ASSERT_FALSE(result) << body;
    EXPECT_EQ(result.error(), "PAIRING_INVALID") << body;
  }
  service.script("/pair/review", {503, R"({"error":"SERVICE_BUSY"})"});
  EXPECT_EQ(ai_connection_review(state, pairing_code('b')).error(), "SERVICE_BUSY");

  ASSERT_TRUE(ai_connection_approve(state));
  EXPECT_EQ(service.calls("/pair/approve").at(0).body["code"], pairing_code('a'));
}

TEST(Pairing, MissingReportMembersComeBackAsNull) {
  StandInService service;
  AiConnectionState state(service.settings());
  service.script("/pair/review", {200, R"({"claim":"","client":{"n":[1]}})"});
  auto reviewed = ai_connection_review(state, pairing_code());
  ASSERT_TRUE(reviewed) << reviewed.error();
  EXPECT_EQ(*reviewed, (Json{{"callback", nullptr}, {"client", Json{{"n", {1}}}}, {"expires", nullptr}}));
}

TEST(Pairing, ApproveSendsTheLatestReviewAndUsesItUp) {
  StandInService service;
  AiConnectionState state(service.settings());
  EXPECT_EQ(ai_connection_approve(state).error(), "PAIRING_NOT_REVIEWED");

  ASSERT_TRUE(ai_connection_review(state, pairing_code('1')));
  ASSERT_TRUE(ai_connection_review(state, pairing_code('2')));
  service.script("/pair/approve", {400, R"({"error":"PAIRING_EXPIRED"})"});
  EXPECT_EQ(ai_connection_approve(state).error(), "PAIRING_EXPIRED");
  auto sent = service.calls("/pair/approve").at(0).body;
  EXPECT_EQ(sent["code"], pairing_code('2'));
  EXPECT_EQ(sent["claim"], "claim-22222222-1");
  EXPECT_EQ(ai_connection_approve(state).error(), "PAIRING_NOT_REVIEWED");
  EXPECT_EQ(service.calls("/pair/approve").size(), 1u);
}

TEST(Pairing, ApproveWithoutBothCredentialsLeavesTheDeviceUnpaired) {
  StandInService service;
  AiConnectionState state(service.settings());
  for (const char* body : {R"({"deviceId":"d"})", R"({"deviceId":"d","deviceToken":3})", R"({"deviceToken":"t"})"}) {
    ASSERT_TRUE(ai_connection_review(state, pairing_code()));
    service.script("/pair/approve", {200, body});
    EXPECT_EQ(ai_connection_approve(state).error(), "PAIRING_INVALID") << body;
    EXPECT_EQ(ai_connection_info(state)["connected"], false);
  }
}

TEST(Pairing, UnusableLocksAnswerConnectionFailed) {
  StandInService service;
  {
    AiConnectionState state(service.settings());
    state.device.poison_for_test();
    EXPECT_EQ(ai_connection_review(state, pairing_code()).error(), "AI_CONNECTION_FAILED");
  }
  {
    AiConnectionState state(service.settings());
    state.pairing.poison_for_test();
    EXPECT_EQ(ai_connection_review(state, pairing_code()).error(), "AI_CONNECTION_FAILED");
    EXPECT_EQ(ai_connection_approve(state).error(), "AI_CONNECTION_FAILED");
  }
  {
    AiConnectionState state(service.settings());
    ASSERT_TRUE(ai_connection_review(state, pairing_code()));
    state.op_lock.poison_for_test();
    EXPECT_EQ(ai_connection_approve(state).error(), "AI_CONNECTION_FAILED");
    EXPECT_EQ(ai_connection_approve(state).error(), "PAIRING_NOT_REVIEWED");
  }
}

}  // namespace
