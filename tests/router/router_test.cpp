/*
 * Drives the watchdog bridge commands through the router and checks how they treat leases, replies
 * and names. call keeps an answer only if it arrives before it returns, and FakeApp has no task
 * runtime to offer, so these commands must finish inline. The reply test reaches into the bridge
 * state to plant a waiting slot and see what the command did to it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "inline_app.hpp"
#include "norvo/lib/router.hpp"
#include "norvo/watchdog_bridge/state.hpp"
#include "support/loopback.hpp"

namespace {

using norvo::test::free_port;
using norvo::watchdog_bridge::WatchdogBridgeState;
using webshell::Json;

class FakeApp : public norvo::testing::InlineApp {
 public:
  FakeApp() { state().manage(std::make_shared<WatchdogBridgeState>()); }
  void emit(std::string_view, Json) override {}

  WatchdogBridgeState& bridge() { return state().get<WatchdogBridgeState>(); }
};

// value and error are both empty when no answer came before the call returned.
struct Outcome {
  bool handled = false;
  std::optional<Json> value;
  std::optional<std::string> error;
};

Outcome call(webshell::AppHandle& app, std::string name, Json args) {
  // Shared with the responder, so a late answer would not write into a dead stack frame.
  auto result = std::make_shared<std::optional<webshell::CommandResult>>();
  webshell::CommandCall command;
  command.name = std::move(name);
  command.args = std::move(args);
  command.responder = webshell::Responder([result](webshell::CommandResult r) { *result = std::move(r); });
  Outcome out;
  out.handled = norvo::lib::invoke_handler(app, command);
  if (*result) {
    if (auto* json = std::get_if<Json>(&**result)) out.value = *json;
    if (auto* error = std::get_if<webshell::CommandError>(&**result)) out.error = error->message;
  }
  return out;
}

TEST(RouterWatchdogBridge, StopWithoutArgumentsRunsWithNoLeaseAndAnswersNull) {
  FakeApp app;
  auto stopped = call(app, "watchdog_bridge_stop", Json::object());
  EXPECT_TRUE(stopped.handled);
  EXPECT_EQ(stopped.value, Json(nullptr));

  // A lease is text, as in the answer of the start command, so the number 0 is refused.
  auto wrong = call(app, "watchdog_bridge_stop", Json{{"lease", 0}});
  ASSERT_TRUE(wrong.error);
  EXPECT_NE(wrong.error->find("lease"), std::string::npos);
}

TEST(RouterWatchdogBridge, ReplyDeliversANullBodyButNeedsTheKey) {
  FakeApp app;
  auto slot = std::make_shared<norvo::watchdog_bridge::ReplySlot>();
  app.bridge().pending.with([&](auto& pending) { pending["7"] = slot; });

  auto missing = call(app, "watchdog_bridge_reply", Json{{"id", "7"}});
  ASSERT_TRUE(missing.error);
  EXPECT_NE(missing.error->find("body"), std::string::npos);
  EXPECT_TRUE(*app.bridge().pending.with([](auto& pending) { return pending.contains("7"); }))
      << "the failed call did not run the operation";

  auto replied = call(app, "watchdog_bridge_reply", Json{{"id", "7"}, {"body", nullptr}});
  EXPECT_EQ(replied.value, Json(nullptr));
  auto delivered = slot->wait_for(std::chrono::milliseconds(0));
  // The optional tells a delivered null from no delivery, and the zero wait demands that the reply
  // is already there.
  ASSERT_TRUE(delivered);
  EXPECT_TRUE(delivered->is_null());

  EXPECT_TRUE(call(app, "watchdog_bridge_reply", Json{{"body", 1}}).error);
}

TEST(RouterWatchdogBridge, StartReadsTheEnvironmentAndNamesMatchExactly) {
  FakeApp app;
  ::unsetenv("NORVO_AUTOMATION_API_TOKEN");
  EXPECT_EQ(call(app, "watchdog_bridge_start", Json::object()).value, Json(nullptr));

  // The environment belongs to the whole process, so the variables set below are removed again
  // before the test ends. The checks between use EXPECT, which goes on after a failure and lets
  // that happen.
  const auto port = std::to_string(free_port());
  ::setenv("NORVO_AUTOMATION_API_TOKEN", "router-token", 1);
  ::setenv("NORVO_WATCHDOG_AUTOMATION_API_PORT", port.c_str(), 1);
  // With a token, start answers a lease instead of null, and that same text is passed to stop.
  EXPECT_EQ(call(app, "watchdog_bridge_start", Json::object()).value, Json("0"));
  EXPECT_EQ(call(app, "watchdog_bridge_stop", Json{{"lease", "0"}}).value, Json(nullptr));
  ::unsetenv("NORVO_AUTOMATION_API_TOKEN");
  ::unsetenv("NORVO_WATCHDOG_AUTOMATION_API_PORT");

  EXPECT_FALSE(call(app, "Watchdog_bridge_start", Json::object()).handled);
  EXPECT_FALSE(call(app, "watchdog_bridge", Json::object()).handled);
}

}  // namespace
