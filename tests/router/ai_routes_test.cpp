/*
 * Calls the router with hand-made ai_connection commands and checks what it answers, with no page
 * or service behind it. invoke wraps the arguments in a CommandCall, lets the responder fill a
 * promise, and notes whether the answer was there when the handler returned. error_of and value_of
 * turn the result into something a test can compare. Each test that makes calls builds one
 * RouterApp, so connection state is shared within a test but not between tests.
 */
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <memory>
#include <string>
#include <variant>

#include "norvo/ai_connection/state.hpp"
#include "norvo/lib/router.hpp"
#include "webshell/app_handle.hpp"
#include "webshell/runtime.hpp"

namespace {

using norvo::lib::Runs;
using webshell::CommandResult;
using webshell::Json;

// Just enough of the application for the router: managed state and the task
// runtime.
class RouterApp final : public webshell::AppHandle {
 public:
  RouterApp() {
    norvo::ai_connection::ConnectionSettings settings = norvo::ai_connection::ConnectionSettings::from_build();
    settings.service_origin = "";  // no service: nothing here may reach a network
    states_.manage(std::make_shared<norvo::ai_connection::AiConnectionState>(settings));
  }
  void emit(std::string_view, Json) override {}
  void run_on_main(std::function<void()> fn) override { fn(); }
  webshell::Window* window(std::string_view) override { return nullptr; }
  webshell::StateRegistry& state() override { return states_; }
  const webshell::AppPaths& paths() const override { return paths_; }
  const webshell::Context& context() const override { throw std::logic_error("no context in router tests"); }
  // Commands marked Runs::Task get a real runtime, so their answers may come from another thread
  // after invoke has returned.
  webshell::TaskRuntime& runtime() override { return webshell::task_runtime(); }
  void exit(int) override {}

 private:
  webshell::StateRegistry states_;
  webshell::AppPaths paths_;
};

// handled tells whether the router knew the name. For a Task command answered_at_once may be
// either value, depending on how fast the task ran.
struct Invocation {
  bool handled = false;
  bool answered_at_once = false;
  std::future<CommandResult> answer;
};

// The responder holds a share of the promise, so a task can still answer after this function ends.
// If nothing keeps the responder and no answer came, get() on the future throws instead of
// waiting.
Invocation invoke(RouterApp& app, std::string name, Json args) {
  auto promise = std::make_shared<std::promise<CommandResult>>();
  Invocation out;
  out.answer = promise->get_future();
  webshell::CommandCall call;
  call.name = std::move(name);
  call.args = std::move(args);
  call.responder = webshell::Responder([promise](CommandResult result) { promise->set_value(std::move(result)); });
  out.handled = norvo::lib::invoke_handler(app, call);
  // A zero wait only looks at the future; it must follow invoke_handler, or a main-thread answer
  // would not be there yet.
  out.answered_at_once = out.answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  return out;
}

std::string error_of(CommandResult result) {
  auto* error = std::get_if<webshell::CommandError>(&result);
  // A success comes back as readable text, so a failed comparison shows what the command answered.
  // std::get throws on webshell::JsonText, so this suits only commands that answer Json or an
  // error.
  return error ? error->message : "(no error: " + std::get<Json>(result).dump() + ")";
}

Json value_of(CommandResult result) {
  auto* value = std::get_if<Json>(&result);
  return value ? *value : Json("(error: " + std::get<webshell::CommandError>(result).message + ")");
}

TEST(AiRoutes, TheTenCommandsRunWhereTheTableSays) {
  const std::map<std::string, Runs> expected = {
      {"ai_connection_info", Runs::MainThread},
      {"ai_connection_review", Runs::Task},
      {"ai_connection_approve", Runs::Task},
      {"ai_connection_disconnect", Runs::Task},
      {"ai_connection_poll", Runs::Task},
      {"ai_connection_reply", Runs::Task},
      {"ai_connection_api", Runs::Task},
      {"ai_connection_confirmation_open", Runs::MainThread},
      {"ai_connection_confirmation_cancel", Runs::MainThread},
      {"ai_connection_confirmation_consume", Runs::MainThread},
  };
  std::map<std::string, Runs> found;
  for (const auto& route : norvo::lib::routes()) {
    // The map keeps the last row of a repeated name, so this finds missing, extra or misplaced
    // commands but not duplicates.
    if (std::string_view(route.name).starts_with("ai_connection_")) found[std::string(route.name)] = route.runs;
  }
  EXPECT_EQ(found, expected);
}

TEST(AiRoutes, MainThreadCommandsAnswerBeforeTheHandlerReturns) {
  RouterApp app;
  auto info = invoke(app, "ai_connection_info", Json::object());
  ASSERT_TRUE(info.handled && info.answered_at_once);
  EXPECT_EQ(value_of(info.answer.get()),
            (Json{{"configured", false}, {"connected", false}, {"connectorUrl", nullptr}}));

  auto open = invoke(app, "ai_connection_confirmation_open",
                     Json{{"request", Json{{"method", "POST"}, {"path", "/jobs"}, {"mediaType", "audio"}}}});
  ASSERT_TRUE(open.answered_at_once);
  EXPECT_EQ(error_of(open.answer.get()), "AI_NOT_CONNECTED");

  // Cancelling an id that was never opened is no error: it answers null.
  auto cancel = invoke(app, "ai_connection_confirmation_cancel", Json{{"id", "none"}});
  ASSERT_TRUE(cancel.answered_at_once);
  EXPECT_TRUE(value_of(cancel.answer.get()).is_null());

  auto consume = invoke(app, "ai_connection_confirmation_consume",
                        Json{{"id", "x"}, {"request", Json{{"mediaType", "audio"}}}});
  ASSERT_TRUE(consume.answered_at_once);
  EXPECT_EQ(error_of(consume.answer.get()), "CONFIRMATION_CONSUMED_BY_SIGNER");
}

TEST(AiRoutes, TaskCommandsPassTheirCodesUnchanged) {
  RouterApp app;
  struct Case {
    const char* name;
    Json args;
    const char* error;  // null: answers null
  };
  // The rows run in order against one app. The ai_connection_api rows show that request may be an
  // object, null or 1, and expires absent, null or 17: they get past argument reading and reach
  // the not-connected answer.
  const Case cases[] = {
      {"ai_connection_review", Json{{"code", "abc"}}, "PAIRING_INVALID"},
      {"ai_connection_approve", Json::object(), "PAIRING_NOT_REVIEWED"},
      {"ai_connection_poll", Json::object(), "AI_NOT_CONNECTED"},
      {"ai_connection_reply", Json{{"id", "r1"}, {"result", nullptr}}, "AI_NOT_CONNECTED"},
      {"ai_connection_api", Json{{"request", Json::object()}}, "AI_NOT_CONNECTED"},
      {"ai_connection_api", Json{{"request", nullptr}, {"expires", nullptr}}, "AI_NOT_CONNECTED"},
      {"ai_connection_api", Json{{"request", 1}, {"expires", 17}}, "AI_NOT_CONNECTED"},
      {"ai_connection_disconnect", Json::object(), nullptr},
  };
  for (const auto& c : cases) {
    auto call = invoke(app, c.name, c.args);
    ASSERT_TRUE(call.handled) << c.name;
    CommandResult result = call.answer.get();
    if (c.error == nullptr) {
      EXPECT_TRUE(value_of(result).is_null()) << c.name;
    } else {
      EXPECT_EQ(error_of(result), c.error) << c.name << " " << c.args.dump();
    }
  }
}

TEST(AiRoutes, ArgumentErrorsNameTheCommandAndKeyAndStopTheCommand) {
  RouterApp app;
  struct Case {
    const char* name;
    Json args;
    const char* key;
  };
  // Each row has one bad argument: a missing key, a wrong type, a null id or a negative expires. A
  // missing result is refused here, although the test above passes a null one.
  const Case cases[] = {
      {"ai_connection_review", Json::object(), "code"},
      {"ai_connection_review", Json{{"code", 7}}, "code"},
      {"ai_connection_reply", Json{{"id", "r1"}}, "result"},
      {"ai_connection_reply", Json{{"result", 1}}, "id"},
      {"ai_connection_api", Json{{"expires", 1}}, "request"},
      {"ai_connection_api", Json{{"request", Json::object()}, {"expires", "17"}}, "expires"},
      {"ai_connection_api", Json{{"request", Json::object()}, {"expires", -1}}, "expires"},
      {"ai_connection_confirmation_open", Json::object(), "request"},
      {"ai_connection_confirmation_cancel", Json{{"id", nullptr}}, "id"},
      {"ai_connection_confirmation_consume", Json{{"id", "x"}}, "request"},
  };
  for (const auto& c : cases) {
    std::string error = error_of(invoke(app, c.name, c.args).answer.get());
    EXPECT_NE(error.find(c.name), std::string::npos) << error;
    // The backticks matter: a bare id would also be found inside a word such as invalid.
    EXPECT_NE(error.find(std::string("`") + c.key + "`"), std::string::npos) << error;
  }
}

TEST(AiRoutes, NamesMatchExactly) {
  RouterApp app;
  // One name differs only in case, the other lacks its last letter.
  EXPECT_FALSE(invoke(app, "AI_connection_info", Json::object()).handled);
  EXPECT_FALSE(invoke(app, "ai_connection_inf", Json::object()).handled);
}

}  // namespace
