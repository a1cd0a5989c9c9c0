#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.hpp"
#include "norvo/ai_connection/api_processes.hpp"
#include "norvo/ai_connection/confirmation_commands.hpp"
#include "norvo/ai_connection/device_channel.hpp"
#include "norvo/ai_connection/relay.hpp"

namespace {

using namespace norvo::ai_connection;
using namespace norvo::ai_connection::testing;

constexpr std::uint64_t kNow = 1'000'000;
constexpr std::uint64_t kLater = kNow + 60'000;

TEST(CheckDeadline, ClockFirstThenDeadline) {
  TestClock clock;
  EXPECT_TRUE(check_deadline(clock.clock(), std::nullopt, false));
  EXPECT_EQ(check_deadline(clock.clock(), std::nullopt, true).error(), "COMMAND_DEADLINE_REQUIRED");
  EXPECT_EQ(check_deadline(clock.clock(), kNow, false).error(), "COMMAND_EXPIRED");
  EXPECT_TRUE(check_deadline(clock.clock(), kNow + 1, true));
  clock.set(std::nullopt);
  EXPECT_EQ(check_deadline(clock.clock(), std::nullopt, false).error(), "CLOCK_UNAVAILABLE");
}

TEST(RelayPath, LettersDigitsSlashUnderscoreHyphenOnly) {
  EXPECT_TRUE(is_relayable_path("/"));
  EXPECT_TRUE(is_relayable_path("//jobs/"));
  EXPECT_TRUE(is_relayable_path("/" + std::string(255, 'a')));
  EXPECT_FALSE(is_relayable_path("/" + std::string(256, 'a')));
  for (const char* path : {"", "jobs", "/a.b", "/a..b", "/a?b", "/a#b", "/a%2e", "/a b", "/\xC3\xA4", "/a\nb"}) {
    EXPECT_FALSE(is_relayable_path(path)) << path;
  }
}

TEST(ModuleBinary, OnlyTheFourMediaTypesExactly) {
  EXPECT_EQ(*module_binary("audio"), "norvo-audio-sidecar");
  EXPECT_EQ(*module_binary("image"), "norvo-picture-sidecar");
  EXPECT_EQ(*module_binary("video"), "norvo-video-sidecar");
  EXPECT_EQ(*module_binary("cleanup"), "norvo-organize-sidecar");
  for (const char* other : {"watchdog", "pictures", "Audio", ""}) {
    EXPECT_EQ(module_binary(other).error(), "UNSUPPORTED_ENGINE") << other;
  }
}

class Relay : public ::testing::Test {
 protected:
  void SetUp() override {
    modules.install_all();
    ConnectionSettings settings = service.settings();
    settings.module_dir = modules.path();
    settings.clock = clock.clock();
    clock.set(kNow);
    state = std::make_unique<AiConnectionState>(settings);
  }

  Result<Json> api(const Json& req, std::optional<std::uint64_t> expires = kLater) {
    return ai_connection_api(*state, req, expires);
  }

  StandInService service;
  ModuleDir modules;
  TestClock clock;
  std::unique_ptr<AiConnectionState> state;
};

TEST_F(Relay, ChecksComeInTheirOrderBeforeAnythingStarts) {
  EXPECT_EQ(api(request("GET", "/health")).error(), "AI_NOT_CONNECTED");
  pair_device(*state);

  struct Case {
    const char* name;
    Json request;
    std::optional<std::uint64_t> expires;
    const char* error;
  };
  Json no_media = request("GET", "/health");
  no_media.erase("mediaType");
  Json no_path = request("GET", "/health");
  no_path.erase("path");
  Json human_and_app = request("POST", "/jobs");
  human_and_app["humanConfirmed"] = true;
  human_and_app["appConfirmation"] = "";
  Json string_true = request("POST", "/jobs");
  string_true["humanConfirmed"] = "true";
  const std::vector<Case> cases = {
      {"not an object", Json::array(), kLater, "INVALID_REQUEST"},
      {"no media type", no_media, kLater, "INVALID_REQUEST"},
      {"watchdog with a bad method", request("PATCH", "/x", "watchdog"), kLater, "UNSUPPORTED_ENGINE"},
      {"pictures", request("GET", "/health", "pictures"), kLater, "UNSUPPORTED_ENGINE"},
      {"no path", no_path, kLater, "INVALID_REQUEST"},
      {"post without deadline, bad path", request("POST", "bad path"), std::nullopt, "COMMAND_DEADLINE_REQUIRED"},
      {"lower-case get without deadline", request("get", "/health"), std::nullopt, "INVALID_REQUEST"},
      {"put", request("PUT", "/jobs"), kLater, "INVALID_REQUEST"},
      {"expired get", request("GET", "/health"), kNow - 1, "COMMAND_EXPIRED"},
      {"deadline at this millisecond", request("GET", "/health"), kNow, "COMMAND_EXPIRED"},
      {"dot in path", request("GET", "/a.json"), kLater, "INVALID_REQUEST"},
      {"both confirmations", human_and_app, kLater, "INVALID_REQUEST"},
      {"no confirmation", request("POST", "/jobs"), kLater, "HUMAN_CONFIRMATION_REQUIRED"},
      {"string true", string_true, kLater, "HUMAN_CONFIRMATION_REQUIRED"},
      {"apply without confirmation", request("POST", "/service/apply-rename", "cleanup"), kLater,
       "HUMAN_CONFIRMATION_REQUIRED"},
  };
  for (const auto& c : cases) {
    auto result = api(c.request, c.expires);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
  EXPECT_EQ(api_process_count(*state), 0u);

  clock.set(std::nullopt);
  EXPECT_EQ(api(request("GET", "/health"), std::nullopt).error(), "CLOCK_UNAVAILABLE");
}

TEST_F(Relay, RelaysAGetWithTheBearerTokenAndNoBody) {
  pair_device(*state);
  auto answer = api(request("GET", "/echo"), std::nullopt);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["status"], 200);
  const Json& data = (*answer)["data"];
  EXPECT_EQ(data["method"], "GET");
  EXPECT_EQ(data["path"], "/api/v1/echo");
  EXPECT_TRUE(data["body"].is_null());
  EXPECT_TRUE(data["contentType"].is_null());
  EXPECT_TRUE(data["idempotencyKey"].is_null());
  EXPECT_EQ(data["signed"], false);

  // The process was started with the trusted-bridge flag and serves the port
  // the host chose for it.
  auto who = api(request("GET", "/whoami"));
  ASSERT_TRUE(who) << who.error();
  EXPECT_EQ((*who)["data"]["trustedBridge"], true);
  ApiProcesses::mapped_type recorded;
  state->apis->with([&](ApiProcesses& all) { recorded = all.at("audio"); });
  EXPECT_EQ((*who)["data"]["port"], recorded.port);
  EXPECT_EQ((*who)["data"]["pid"], recorded.child->pid());
  EXPECT_EQ(recorded.token.size(), 64u);
  EXPECT_EQ(recorded.approvalKey.size(), 64u);
  EXPECT_NE(recorded.token, recorded.approvalKey);
}

TEST_F(Relay, BodiesAreCompactSortedJsonEvenNullAndOnGet) {
  pair_device(*state);
  Json with_body = request("GET", "/echo");
  with_body["body"] = Json::parse(R"({"z":1,"a":[1,2]})");
  auto answer = api(with_body);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["data"]["body"], R"({"a":[1,2],"z":1})");
  EXPECT_EQ((*answer)["data"]["contentType"], "application/json");

  Json null_body = request("POST", "/echo");
  null_body["body"] = nullptr;
  answer = api(null_body);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["data"]["body"], "null");
  EXPECT_EQ((*answer)["data"]["signed"], false);
}

TEST_F(Relay, IdempotencyKeysPassUnchangedAndControlCharactersAreRefused) {
  pair_device(*state);
  struct Case {
    Json key;
    std::optional<std::string> sent;  // the header received; empty optional: no header
    const char* error;
  };
  const std::vector<Case> cases = {
      {"job-42", "job-42", nullptr},
      {"", "", nullptr},
      {"tab\tinside", "tab\tinside", nullptr},
      {42, std::nullopt, nullptr},
      {"evil\r\nX-Injected: 1", std::nullopt, "API_UNAVAILABLE"},
      {std::string("nul\0byte", 8), std::nullopt, "API_UNAVAILABLE"},
      {"bell\x07", std::nullopt, "API_UNAVAILABLE"},
  };
  for (const auto& c : cases) {
    Json req = request("GET", "/echo");
    req["key"] = c.key;
    auto answer = api(req);
    if (c.error != nullptr) {
      ASSERT_FALSE(answer) << c.key;
      EXPECT_EQ(answer.error(), c.error);
      continue;
    }
    ASSERT_TRUE(answer) << answer.error();
    const Json& got = (*answer)["data"]["idempotencyKey"];
    if (c.sent) {
      EXPECT_EQ(got, *c.sent) << c.key;
    } else {
      EXPECT_TRUE(got.is_null()) << c.key;
    }
  }
}

TEST_F(Relay, HumanConfirmedJobsAreSignedOverTheExactBody) {
  pair_device(*state);
  Json job = request("POST", "/jobs");
  job["humanConfirmed"] = true;
  job["key"] = "start-1";
  job["body"] = Json{{"inputs", {"/music/a.wav"}}, {"format", "flac"}};
  auto answer = api(job);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["status"], 202);
  EXPECT_EQ((*answer)["data"]["body"], R"({"format":"flac","inputs":["/music/a.wav"]})");
  EXPECT_EQ((*answer)["data"]["idempotencyKey"], "start-1");

  Json apply = request("POST", "/service/apply-scan", "cleanup");
  apply["humanConfirmed"] = true;
  answer = api(apply);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["status"], 202);  // no body, signed over no bytes

  // A path that stops short of "apply-" is not state-changing, so it is
  // neither confirmed nor signed, and a confirmation on it stays open.
  auto opened = ai_connection_confirmation_open(*state, job);
  ASSERT_TRUE(opened) << opened.error();
  Json short_path = request("POST", "/echo/service/apply");
  short_path["appConfirmation"] = (*opened)["id"];
  answer = api(short_path);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["data"]["signed"], false);
  Json below_jobs = request("POST", "/jobs/preview");
  below_jobs["appConfirmation"] = (*opened)["id"];
  answer = api(below_jobs);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["status"], 404);
  EXPECT_TRUE(consume_confirmation(*state, (*opened)["id"], job, state->generation.load()));
}

TEST_F(Relay, AnAppConfirmationIsUsedOnceAndOnlyForItsRequest) {
  pair_device(*state);
  Json job = request("POST", "/jobs");
  job["body"] = Json{{"inputs", {"a.wav"}}};
  auto opened = ai_connection_confirmation_open(*state, job);
  ASSERT_TRUE(opened) << opened.error();
  job["appConfirmation"] = (*opened)["id"];

  auto answer = api(job);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["status"], 202);
  EXPECT_EQ(api(job).error(), "CONFIRMATION_INVALID_OR_USED");

  auto second = ai_connection_confirmation_open(*state, job);
  ASSERT_TRUE(second);
  Json changed = job;
  changed["body"]["inputs"] = {"b.wav"};
  changed["appConfirmation"] = (*second)["id"];
  EXPECT_EQ(api(changed).error(), "CONFIRMATION_SCOPE_CHANGED");

  Json empty_id = request("POST", "/jobs");
  empty_id["appConfirmation"] = "";
  EXPECT_EQ(api(empty_id).error(), "CONFIRMATION_INVALID_OR_USED");
}

TEST_F(Relay, AnswersOfAnyStatusAreResultsAndBadBodiesAreErrors) {
  pair_device(*state);
  auto not_found = api(request("GET", "/status/404"));
  ASSERT_TRUE(not_found) << not_found.error();
  EXPECT_EQ(*not_found, (Json{{"data", {{"status", 404}}}, {"status", 404}}));
  auto server_error = api(request("GET", "/status/500"));
  ASSERT_TRUE(server_error);
  EXPECT_EQ((*server_error)["status"], 500);

  EXPECT_EQ(api(request("GET", "/status/204")).error(), "API_RESPONSE_INVALID");
  EXPECT_EQ(api(request("GET", "/not-json")).error(), "API_RESPONSE_INVALID");
  auto at_cap = api(request("GET", "/sized/1048576"));
  ASSERT_TRUE(at_cap) << at_cap.error();
  EXPECT_EQ((*at_cap)["data"].get<std::string>().size(), 1'048'574u);
  EXPECT_EQ(api(request("GET", "/sized/1048577")).error(), "API_RESPONSE_TOO_LARGE");
}

TEST_F(Relay, AProcessThatExitsIsReplacedWithNewPortTokenAndKey) {
  pair_device(*state);
  auto first = api(request("GET", "/whoami"));
  ASSERT_TRUE(first) << first.error();
  AutomationApiProcess before;
  state->apis->with([&](ApiProcesses& all) { before = all.at("audio"); });

  ASSERT_TRUE(api(request("GET", "/exit")));
  before.child->wait();
  // The watcher removes the entry once it has seen the end; wait for that.
  while (api_process_count(*state) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  auto second = api(request("GET", "/whoami"));
  ASSERT_TRUE(second) << second.error();
  AutomationApiProcess after;
  state->apis->with([&](ApiProcesses& all) { after = all.at("audio"); });
  EXPECT_NE((*second)["data"]["pid"], (*first)["data"]["pid"]);
  EXPECT_NE(after.port, before.port);
  EXPECT_NE(after.token, before.token);
  EXPECT_NE(after.approvalKey, before.approvalKey);
}

TEST_F(Relay, ALateWatcherLeavesTheNewEntryAlone) {
  pair_device(*state);
  ASSERT_TRUE(api(request("GET", "/whoami")));
  AutomationApiProcess killed;
  state->apis->with([&](ApiProcesses& all) { killed = all.at("audio"); });

  // The disconnect kills the process; its watcher may still be waiting to
  // run when the next pairing starts a new one.
  ASSERT_TRUE(ai_connection_disconnect(*state));
  pair_device(*state, pairing_code('d'));
  ASSERT_TRUE(api(request("GET", "/whoami")));
  AutomationApiProcess fresh;
  state->apis->with([&](ApiProcesses& all) { fresh = all.at("audio"); });

  watch_api_process(state->apis, "audio", killed.child);
  ASSERT_EQ(api_process_count(*state), 1u);
  state->apis->with([&](ApiProcesses& all) { EXPECT_EQ(all.at("audio").child, fresh.child); });
  EXPECT_TRUE(api(request("GET", "/whoami")));
}

TEST_F(Relay, DisconnectKillsEveryProcessAndLaterRequestsNeedAPairing) {
  pair_device(*state);
  ASSERT_TRUE(api(request("GET", "/whoami")));
  ASSERT_TRUE(api(request("GET", "/whoami", "video")));
  std::vector<std::shared_ptr<ChildProcess>> children;
  state->apis->with([&](ApiProcesses& all) {
    for (auto& [type, process] : all) children.push_back(process.child);
  });
  ASSERT_EQ(children.size(), 2u);
  ASSERT_TRUE(ai_connection_disconnect(*state));
  EXPECT_EQ(api_process_count(*state), 0u);
  for (auto& child : children) {
    child->wait();  // returns because the process was killed
    EXPECT_TRUE(child->reaped());
  }
  EXPECT_EQ(api(request("GET", "/whoami")).error(), "AI_NOT_CONNECTED");
}

TEST_F(Relay, AProcessThatNeverBecomesHealthyStaysRecorded) {
  modules.install("norvo-video-sidecar", "--never-ready");
  pair_device(*state);
  EXPECT_EQ(api(request("GET", "/whoami", "video")).error(), "API_START_FAILED");
  std::shared_ptr<ChildProcess> child;
  state->apis->with([&](ApiProcesses& all) { child = all.at("video").child; });
  EXPECT_FALSE(child->reaped());
}

TEST_F(Relay, APassedDeadlineEndsTheHealthWait) {
  modules.install("norvo-video-sidecar", "--never-ready");
  pair_device(*state);
  auto call = std::async(std::launch::async, [&] { return api(request("GET", "/whoami", "video"), kNow + 10); });
  while (api_process_count(*state) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  clock.set(kNow + 10);
  EXPECT_EQ(call.get().error(), "COMMAND_EXPIRED");
}

TEST_F(Relay, ADisconnectDuringTheHealthWaitCancelsTheCall) {
  modules.install("norvo-picture-sidecar", "--never-ready");
  pair_device(*state);
  auto call = std::async(std::launch::async, [&] { return api(request("GET", "/whoami", "image")); });
  while (api_process_count(*state) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(ai_connection_disconnect(*state));
  EXPECT_EQ(call.get().error(), "AI_CONNECTION_CANCELLED");
}

TEST_F(Relay, AMissingExecutableLeavesNoEntry) {
  std::filesystem::remove(modules.path() / "norvo-organize-sidecar");
  pair_device(*state);
  EXPECT_EQ(api(request("GET", "/whoami", "cleanup")).error(), "API_START_FAILED");
  EXPECT_EQ(api_process_count(*state), 0u);
  modules.install("norvo-organize-sidecar");
  EXPECT_TRUE(api(request("GET", "/whoami", "cleanup")));
}

TEST_F(Relay, UnusableProcessRecordAnswersConnectionFailed) {
  pair_device(*state);
  state->apis->poison_for_test();
  EXPECT_EQ(api(request("GET", "/whoami")).error(), "AI_CONNECTION_FAILED");
}

}  // namespace
