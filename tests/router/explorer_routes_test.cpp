/*
 * Sends explorer, credential and preset commands through the router and checks answers, refused
 * arguments and effects on the request queue. route gives the call a responder that fills a shared
 * promise and Routed::get waits for it, so answers from the calling thread and from a worker read
 * alike. The fixture registers the queue state it also holds itself, so a test can inspect the
 * queue directly. No test here pumps the app's main-thread queue, so a command that needed
 * run_on_main to answer would end in the timeout.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "fake_app.hpp"
#include "norvo/explorer_convert/queue.hpp"
#include "norvo/explorer_convert/request.hpp"
#include "norvo/lib/router.hpp"
#include "temp_dir.hpp"

namespace {

using nlohmann::json;
using webshell::CommandCall;
using webshell::CommandError;
using webshell::CommandResult;
namespace ec = norvo::explorer_convert;

// One routed call and the answer it gets, whichever thread gives it.
struct Routed {
  bool handled = false;
  // Shared with the responder, so an answer that comes after the timeout still has a promise to
  // land in.
  std::shared_ptr<std::promise<CommandResult>> answer;

  // Can be called once per Routed: a second get_future on the same promise throws.
  CommandResult get() {
    auto future = answer->get_future();
    // Generous: a call that never answers should fail the test, not hang it.
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      return CommandError{"no answer"};
    }
    return future.get();
  }
};

Routed route(webshell::AppHandle& app, std::string name, json args = json::object()) {
  Routed out;
  out.answer = std::make_shared<std::promise<CommandResult>>();
  CommandCall call;
  call.name = std::move(name);
  call.args = std::move(args);
  call.webview_label = "main";
  call.responder = webshell::Responder([answer = out.answer](CommandResult r) { answer->set_value(std::move(r)); });
  out.handled = norvo::lib::invoke_handler(app, call);
  return out;
}

std::string error_of(const CommandResult& result) {
  const auto* error = std::get_if<CommandError>(&result);
  return error ? error->message : std::string("(not an error)");
}

// The fallback is a string, so an is_null() check fails when the command answered an error or JSON
// text.
json value_of(const CommandResult& result) {
  const auto* value = std::get_if<json>(&result);
  return value ? *value : json("(not a value)");
}

// The JSON text a command wrote itself, exactly as the page receives it.
std::string text_of(const CommandResult& result) {
  const auto* text = std::get_if<webshell::JsonText>(&result);
  return text ? text->text : std::string("(not JSON text)");
}

class ExplorerRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.paths_.app_local_data_dir = dir_.path();
    app_.state().manage(state_);
    request_.request_id = "r-1";
    request_.action = "explorer-convert";
    request_.module = "video";
    request_.output = {"video-container", "mp4"};
    request_.paths = {"/v/a.mov"};
    request_.received_at = "2024-01-01T00:00:00.000Z";
    // Each test of the fixture starts with exactly this one request in the queue.
    ASSERT_TRUE(ec::push_request(*state_, request_));
  }

  // Declared first and so destroyed last: the directory is still there while the app and the state
  // go away.
  norvo::testing::TempDir dir_;
  norvo::testing::FakeApp app_;
  std::shared_ptr<ec::ExplorerConvertState> state_ = std::make_shared<ec::ExplorerConvertState>();
  ec::ExplorerConvertRequestV1 request_;
};

TEST_F(ExplorerRoutes, NamesMatchExactlySoACapitalLetterIsNotFound) {
  Routed capital = route(app_, "Explorer_convert_drain_requests");
  EXPECT_FALSE(capital.handled);
  EXPECT_FALSE(route(app_, "explorer_convert_drain").handled);
  // The one request from SetUp is still queued, so neither near-miss name ran the drain.
  EXPECT_EQ(ec::take_all(*state_).size(), 1u);
}

TEST_F(ExplorerRoutes, AckWithoutAStringRequestIdFailsAndLeavesTheQueue) {
  // An absent id, a number and null are all refused; the message must name both the key and the
  // command.
  for (const json& args : {json::object(), json{{"requestId", 7}}, json{{"requestId", nullptr}}}) {
    Routed ack = route(app_, "explorer_convert_ack_request", args);
    ASSERT_TRUE(ack.handled);
    std::string error = error_of(ack.get());
    EXPECT_NE(error.find("requestId"), std::string::npos) << error;
    EXPECT_NE(error.find("explorer_convert_ack_request"), std::string::npos) << error;
  }
  EXPECT_EQ(ec::take_all(*state_), std::vector<ec::ExplorerConvertRequestV1>{request_});
}

TEST_F(ExplorerRoutes, DrainAndAckAnswerOnTheSpot) {
  Routed drain = route(app_, "explorer_convert_drain_requests");
  ASSERT_TRUE(drain.handled);
  EXPECT_EQ(text_of(drain.get()), norvo::explorer_convert::write_requests(std::vector{request_}));

  // The drain emptied the queue, so the request goes in again; its id r-1 is what the ack below
  // must match to remove it.
  ASSERT_TRUE(ec::push_request(*state_, request_));
  EXPECT_TRUE(value_of(route(app_, "explorer_convert_ack_request", {{"requestId", "r-1"}}).get()).is_null());
  EXPECT_TRUE(ec::take_all(*state_).empty());
}

TEST_F(ExplorerRoutes, RegistrationNeedsBothFlagsAndAnswersTheReport) {
  // First one flag is missing, then one has the wrong type; each message must name the offending
  // key.
  std::string missing = error_of(route(app_, "explorer_convert_set_registration", {{"convertEnabled", true}}).get());
  EXPECT_NE(missing.find("catalogEnabled"), std::string::npos);
  std::string wrong = error_of(
      route(app_, "explorer_convert_set_registration", {{"convertEnabled", "yes"}, {"catalogEnabled", true}}).get());
  EXPECT_NE(wrong.find("convertEnabled"), std::string::npos);

  // Asking for both flags afterwards must answer this same text byte for byte, so the request to
  // enable changes nothing while the status is unavailable.
  std::string report = text_of(route(app_, "explorer_convert_registration_status").get());
  EXPECT_TRUE(report.starts_with(R"({"status":"unavailable","enabled":false,)")) << report;
  EXPECT_EQ(text_of(route(app_, "explorer_convert_set_registration",
                          {{"convertEnabled", true}, {"catalogEnabled", true}})
                        .get()),
            report);
}

TEST(CredentialRoutes, UnreadableCredentialIsAnArgumentErrorAndTouchesNoKeyring) {
  norvo::testing::FakeApp app;
  // A missing credential, an array in place of an object and a deviceId that is a number: all
  // three fail while the arguments are read, so the message names the key.
  for (const json& args : {json::object(), json{{"credential", json::array({"https://a", "t"})}},
                           json{{"credential", {{"serverUrl", "https://a"}, {"token", "t"}, {"deviceId", 5}}}}}) {
    Routed set = route(app, "tamsel_credential_set", args);
    ASSERT_TRUE(set.handled);
    std::string error = error_of(set.get());
    EXPECT_NE(error.find("`credential`"), std::string::npos) << error;
    EXPECT_NE(error.find("tamsel_credential_set"), std::string::npos) << error;
  }
  // Refused on the worker before the keyring is reached, so no bus is needed.
  Routed invalid = route(app, "tamsel_credential_set", {{"credential", {{"serverUrl", "ftp://a"}, {"token", "t"}}}});
  // Here both fields are strings and deviceId is left out, which argument reading accepts, so the
  // command's own bare code comes back.
  EXPECT_EQ(error_of(invalid.get()), "CREDENTIAL_INVALID");
}

TEST(PresetRoutes, RequestKeyMustBePresentButMayBeNull) {
  norvo::testing::FakeApp app;
  std::string missing = error_of(route(app, "preset_library").get());
  EXPECT_NE(missing.find("`request`"), std::string::npos) << missing;
  // A null request passes the key check and is refused by the command itself; an object with an
  // action gets further, to the service that is not installed.
  EXPECT_EQ(error_of(route(app, "preset_library", {{"request", nullptr}}).get()), "Invalid preset request.");
  EXPECT_EQ(error_of(route(app, "preset_library", {{"request", {{"action", "list"}}}}).get()),
            "Preset service is not installed.");
}

TEST(RouteTable, ServiceCommandsRunWhereTheyShould) {
  struct Expected {
    const char* name;
    norvo::lib::Runs runs;
  } expected[] = {{"explorer_convert_registration_status", norvo::lib::Runs::MainThread},
                  {"explorer_convert_set_registration", norvo::lib::Runs::MainThread},
                  {"explorer_convert_ack_request", norvo::lib::Runs::MainThread},
                  {"explorer_convert_drain_requests", norvo::lib::Runs::MainThread},
                  {"tamsel_credential_delete", norvo::lib::Runs::Task},
                  {"tamsel_credential_set", norvo::lib::Runs::Task},
                  {"tamsel_credential_get", norvo::lib::Runs::Task},
                  {"preset_library", norvo::lib::Runs::Task}};
  // found catches both a missing row (0) and a name routed twice (2), which the check of runs
  // alone would not.
  for (const Expected& e : expected) {
    int found = 0;
    for (const auto& route : norvo::lib::routes()) {
      if (route.name != e.name) continue;
      ++found;
      EXPECT_EQ(route.runs, e.runs) << e.name;
    }
    EXPECT_EQ(found, 1) << e.name;
  }
}

}  // namespace
