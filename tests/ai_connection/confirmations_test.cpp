/*
 * Exercises the life of a confirmation in the AI connection: it is opened for a state-changing
 * request, consumed once against the same request, or lost to expiry, cancelling, a disconnect or
 * a change of device. Two plain tests first pin the rules underneath, namely which requests need
 * approval and what the digest covers. The fixture tests then pair a device, open and consume on
 * one state, whose time comes from a clock the test sets. Requests come from two builders because
 * the media type decides which consuming call accepts them.
 */
#include <gtest/gtest.h>

#include <string>

#include "fixtures.hpp"
#include "norvo/ai_connection/confirmation_commands.hpp"
#include "norvo/ai_connection/device_channel.hpp"

namespace {

using namespace norvo::ai_connection;
using namespace norvo::ai_connection::testing;

// Passing nullptr gives a body that is present but null, which the digest test compares with a
// body that is missing.
Json job_request(Json body = Json{{"inputs", {"a.wav"}}, {"format", "flac"}}) {
  return Json{{"method", "POST"}, {"path", "/jobs"}, {"mediaType", "audio"}, {"body", std::move(body)}};
}

// Tests that consume through the command start from this request, since the command accepts the
// watchdog media type and turns the audio one away.
Json watch_request() {
  return Json{{"method", "POST"}, {"path", "/service/apply-run"}, {"mediaType", "watchdog"}, {"body", Json{{"planId", "p1"}}}};
}

// The method is matched by case and "/jobs" as a whole, while "/service/apply-" is a prefix that
// passes even with nothing after the hyphen.
TEST(RequiresApproval, OnlyStateChangingPosts) {
  EXPECT_TRUE(requires_approval("POST", "/jobs"));
  EXPECT_TRUE(requires_approval("POST", "/service/apply-"));
  EXPECT_TRUE(requires_approval("POST", "/service/apply-rename"));
  EXPECT_FALSE(requires_approval("post", "/jobs"));
  EXPECT_FALSE(requires_approval("GET", "/jobs"));
  EXPECT_FALSE(requires_approval("POST", "/jobs/"));
  EXPECT_FALSE(requires_approval("POST", "/jobs/preview"));
  EXPECT_FALSE(requires_approval("POST", "/service/apply"));
  EXPECT_FALSE(requires_approval("POST", "/service/prepare-rename"));
}

TEST(ConfirmationDigest, CoversMethodPathMediaTypeAndSortedBody) {
  // The two bodies differ only in key order, also in the nested object. The extra "key" and
  // "humanConfirmed" fields on b must not alter the digest either.
  Json a = job_request(Json::parse(R"({"b":1,"a":{"d":2,"c":3}})"));
  Json b = job_request(Json::parse(R"({"a":{"c":3,"d":2},"b":1})"));
  b["key"] = "k";
  b["humanConfirmed"] = true;
  EXPECT_EQ(*confirmation_digest(a), *confirmation_digest(b));

  // A missing body and an explicit null count as the same request.
  Json absent = job_request();
  absent.erase("body");
  EXPECT_EQ(*confirmation_digest(absent), *confirmation_digest(job_request(nullptr)));

  // Each of the three fields must be a string that feeds the digest: "POST" turned into "POSTx"
  // gives another digest, while a number or a missing field gives an error.
  for (const char* key : {"method", "path", "mediaType"}) {
    Json changed = a;
    changed[key] = changed[key].get<std::string>() + "x";
    EXPECT_NE(*confirmation_digest(changed), *confirmation_digest(a)) << key;
    changed[key] = 1;
    EXPECT_EQ(confirmation_digest(changed).error(), "INVALID_REQUEST") << key;
    changed.erase(key);
    EXPECT_EQ(confirmation_digest(changed).error(), "INVALID_REQUEST") << key;
  }
  // The zero byte between the parts keeps their borders apart.
  Json shifted = a;
  // Put end to end, "POST" with "/jobs" and "POST/jobs" with "" are the same text, so only a
  // separator can tell these two requests apart.
  shifted["method"] = "POST/jobs";
  shifted["path"] = "";
  EXPECT_NE(*confirmation_digest(shifted), *confirmation_digest(a));
  EXPECT_EQ(confirmation_digest(Json::array()).error(), "INVALID_REQUEST");
}

class Confirmations : public ::testing::Test {
 protected:
  // The clock has to be in the settings before the state is built from them. Its function shares
  // the stored value, so a later clock.set still reaches the running state.
  void SetUp() override {
    ConnectionSettings settings = service.settings();
    settings.clock = clock.clock();
    state = std::make_unique<AiConnectionState>(settings);
  }

  // Uses EXPECT because a fatal ASSERT cannot stand in a function that returns a value; after a
  // failure the caller gets a null Json.
  Json open(const Json& request) {
    auto opened = ai_connection_confirmation_open(*state, request);
    EXPECT_TRUE(opened) << opened.error();
    return opened ? *opened : Json();
  }

  // Members are destroyed in reverse order, so the state goes away while the service it was
  // configured for still exists.
  StandInService service;
  TestClock clock;
  std::unique_ptr<AiConnectionState> state;
};

TEST_F(Confirmations, OpenNeedsAPairedDeviceAndAStateChangingRequest) {
  EXPECT_EQ(ai_connection_confirmation_open(*state, job_request()).error(), "AI_NOT_CONNECTED");
  // A GET needs no confirmation, yet the answer while unpaired is AI_NOT_CONNECTED: the pairing is
  // checked before the request.
  Json get = job_request();
  get["method"] = "GET";
  EXPECT_EQ(ai_connection_confirmation_open(*state, get).error(), "AI_NOT_CONNECTED");

  pair_device(*state);
  EXPECT_EQ(ai_connection_confirmation_open(*state, get).error(), "CONFIRMATION_NOT_REQUIRED");
  Json lower = job_request();
  lower["method"] = "post";
  EXPECT_EQ(ai_connection_confirmation_open(*state, lower).error(), "CONFIRMATION_NOT_REQUIRED");
  // A missing field is reported as INVALID_REQUEST, not as a request that needs no confirmation.
  Json no_path = job_request();
  no_path.erase("path");
  EXPECT_EQ(ai_connection_confirmation_open(*state, no_path).error(), "INVALID_REQUEST");
  Json no_media = job_request();
  no_media.erase("mediaType");
  EXPECT_EQ(ai_connection_confirmation_open(*state, no_media).error(), "INVALID_REQUEST");

  // Without a time there is no expiry to set, so opening fails instead of creating a confirmation
  // that has none.
  clock.set(std::nullopt);
  EXPECT_EQ(ai_connection_confirmation_open(*state, job_request()).error(), "CLOCK_UNAVAILABLE");
  clock.set(1'000'000);
  Json opened = open(job_request());
  // The lifetime is 600'000 on the clock's scale: 1'000'000 + 600'000 = 1'600'000.
  EXPECT_EQ(opened["expires"], 1'600'000u);
  std::string id = opened["id"];
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST_F(Confirmations, AtMostFourOpenUntilOneExpires) {
  pair_device(*state);
  // These three expire at 1'600'000 and the fourth, opened 100 later, at 1'600'100. When the clock
  // reads 1'600'000 the fourth still holds its place, so three new ones fill the limit of four
  // again.
  for (int i = 0; i < 3; ++i) open(job_request());
  clock.set(1'000'100);
  open(job_request());
  EXPECT_EQ(ai_connection_confirmation_open(*state, job_request()).error(), "TOO_MANY_CONFIRMATIONS");
  clock.set(1'600'000);  // the first three reach their expiry
  open(job_request());
  open(job_request());
  open(job_request());
  EXPECT_EQ(ai_connection_confirmation_open(*state, job_request()).error(), "TOO_MANY_CONFIRMATIONS");
}

TEST_F(Confirmations, ConsumeIsSingleUseAndExpiresAtItsInstant) {
  pair_device(*state);
  std::string id = open(watch_request())["id"];
  ASSERT_TRUE(ai_connection_confirmation_consume(*state, id, watch_request()));
  EXPECT_EQ(ai_connection_confirmation_consume(*state, id, watch_request()).error(), "CONFIRMATION_INVALID_OR_USED");

  std::string late = open(watch_request())["id"];
  // Opened at 1'000'000, this one ends at exactly 1'600'000, so a clock equal to the expiry
  // already counts as too late. The failed attempt also removes it, as the second try shows.
  clock.set(1'600'000);
  EXPECT_EQ(ai_connection_confirmation_consume(*state, late, watch_request()).error(), "CONFIRMATION_EXPIRED");
  EXPECT_EQ(ai_connection_confirmation_consume(*state, late, watch_request()).error(), "CONFIRMATION_INVALID_OR_USED");

  // Opened at 1'600'000, this one lasts until 2'200'000. A clock that gives no time leaves it in
  // place, so the retry at 1'600'001 succeeds.
  std::string no_clock = open(watch_request())["id"];
  clock.set(std::nullopt);
  EXPECT_EQ(ai_connection_confirmation_consume(*state, no_clock, watch_request()).error(), "CLOCK_UNAVAILABLE");
  clock.set(1'600'001);
  EXPECT_TRUE(ai_connection_confirmation_consume(*state, no_clock, watch_request()));
}

TEST_F(Confirmations, AChangedRequestUsesTheConfirmationUp) {
  pair_device(*state);
  std::string id = open(watch_request())["id"];
  Json changed = watch_request();
  changed["body"]["planId"] = "p2";
  // The mismatch spends the confirmation, so going back to the original request cannot rescue it.
  EXPECT_EQ(ai_connection_confirmation_consume(*state, id, changed).error(), "CONFIRMATION_SCOPE_CHANGED");
  EXPECT_EQ(ai_connection_confirmation_consume(*state, id, watch_request()).error(), "CONFIRMATION_INVALID_OR_USED");

  std::string invalid = open(watch_request())["id"];
  Json broken = watch_request();
  // A path that is not a string yields no digest to compare, but the confirmation is used up all
  // the same.
  broken["path"] = 3;
  EXPECT_EQ(ai_connection_confirmation_consume(*state, invalid, broken).error(), "INVALID_REQUEST");
  EXPECT_EQ(ai_connection_confirmation_consume(*state, invalid, watch_request()).error(), "CONFIRMATION_INVALID_OR_USED");
}

TEST_F(Confirmations, OtherMediaTypesAreLeftForTheSigner) {
  pair_device(*state);
  std::string id = open(job_request())["id"];
  // This refusal must leave the confirmation untouched, because consume_confirmation takes the
  // same id right afterwards, given the current generation.
  EXPECT_EQ(ai_connection_confirmation_consume(*state, id, job_request()).error(), "CONFIRMATION_CONSUMED_BY_SIGNER");
  EXPECT_TRUE(consume_confirmation(*state, id, job_request(), state->generation.load()));
}

TEST_F(Confirmations, CancelNeedsNoDeviceAndForgetsTheId) {
  // Cancelling an id that was never opened succeeds with null, even before any pairing.
  EXPECT_TRUE(ai_connection_confirmation_cancel(*state, "unknown")->is_null());
  pair_device(*state);
  std::string id = open(watch_request())["id"];
  EXPECT_TRUE(ai_connection_confirmation_cancel(*state, id)->is_null());
  EXPECT_EQ(ai_connection_confirmation_consume(*state, id, watch_request()).error(), "CONFIRMATION_INVALID_OR_USED");
}

TEST_F(Confirmations, ADisconnectEndsEveryConfirmation) {
  pair_device(*state);
  std::string id = open(watch_request())["id"];
  ASSERT_TRUE(ai_connection_disconnect(*state));
  EXPECT_EQ(ai_connection_confirmation_consume(*state, id, watch_request()).error(), "AI_NOT_CONNECTED");
  // Pairing again gets past the AI_NOT_CONNECTED check. The id is then unknown rather than tied to
  // the wrong device, which shows that the disconnect removed the confirmation itself.
  pair_device(*state, pairing_code('c'));
  EXPECT_EQ(ai_connection_confirmation_consume(*state, id, watch_request()).error(), "CONFIRMATION_INVALID_OR_USED");
}

TEST_F(Confirmations, AGenerationChangeCancelsTheCheck) {
  pair_device(*state);
  std::string id = open(job_request())["id"];
  const std::uint64_t before = state->generation.load();
  // A caller holding an outdated generation is cancelled, and the confirmation is spent in the
  // process: the next call has the right generation and still finds nothing.
  EXPECT_EQ(consume_confirmation(*state, id, job_request(), before - 1).error(), "AI_CONNECTION_CANCELLED");
  EXPECT_EQ(consume_confirmation(*state, id, job_request(), before).error(), "CONFIRMATION_INVALID_OR_USED");
}

TEST_F(Confirmations, AConfirmationOfAnEarlierPairingIsTheWrongDevice) {
  pair_device(*state);
  std::string id = open(watch_request())["id"];
  // The device changes without a disconnect (approve replaces it), so the
  // confirmation survives but names the earlier device.
  ASSERT_TRUE(install_device(*state, state->generation.load(), Device{"device-other", "token-other"}));
  EXPECT_EQ(ai_connection_confirmation_consume(*state, id, watch_request()).error(), "CONFIRMATION_WRONG_DEVICE");
}

TEST_F(Confirmations, UnusableLocksAnswerConnectionFailed) {
  pair_device(*state);
  std::string id = open(watch_request())["id"];
  // The id is obtained first, since opening fails from here on. Each command must turn the
  // unusable lock into an error result instead of throwing.
  state->confirmations.poison_for_test();
  EXPECT_EQ(ai_connection_confirmation_open(*state, watch_request()).error(), "AI_CONNECTION_FAILED");
  EXPECT_EQ(ai_connection_confirmation_cancel(*state, id).error(), "AI_CONNECTION_FAILED");
  EXPECT_EQ(ai_connection_confirmation_consume(*state, id, watch_request()).error(), "AI_CONNECTION_FAILED");
}

}  // namespace
