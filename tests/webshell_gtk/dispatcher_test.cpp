/*
 * Checks the way of a command call: its key is parsed, an access callback grants or refuses it,
 * and a granted call goes to the plugin named in the key or, for a bare key, to the host handler.
 * `Fixture` wires a dispatcher to a recording plugin and recording callbacks, so a test sees both
 * the answer and who was reached. A refusal, a command nobody takes and an exception each end in
 * an error answer.
 */
#include <gtest/gtest.h>

#include <set>

#include "bridge/dispatcher.hpp"
#include "fake_app.hpp"

namespace webshell::bridge {
namespace {

using testing::error_of;
using testing::FakeApp;
using testing::json_of;
using testing::make_call;

// Knows "echo" (answers its arguments and scopes) and "boom" (throws).
class FakePlugin final : public Plugin {
 public:
  std::string name() const override { return "fake"; }
  // Returning false means that the command is unknown here, which the dispatcher answers with "not
  // found". The name is recorded before any branch, so a command that throws or is declined shows
  // up in `seen` as well.
  bool handle(AppHandle&, const std::string& command, CommandCall& call, const CommandScopes& scopes) override {
    seen.push_back(command);
    if (command == "echo") {
      call.responder.resolve({{"args", call.args}, {"scopes", scopes.command}});
      return true;
    }
    if (command == "boom") throw std::runtime_error("internal detail");
    return false;
  }
  std::vector<std::string> seen;
};

// Both callbacks capture `this`, so a fixture must stay where it was built; a copy would still
// call into the old object. `dispatcher` is declared last so that the plugin and the recorders
// exist before it and outlive it.
struct Fixture {
  Fixture()
      : dispatcher(
            [this](const AccessRequest& request) -> std::expected<CommandScopes, std::string> {
              last_local = request.local_origin;
              // Access depends on the exact key and on the calling window, so a granted key is
              // still refused from a page labelled `other`.
              if (!granted.contains(std::string(request.key)) || request.window != "main") {
                return std::unexpected(std::string(request.key) + " not allowed");
              }
              // The first list holds the scopes of the command itself, which `echo` sends back;
              // the second stays empty.
              return CommandScopes{{Json{{"path", "**"}}}, {}};
            },
            [this](AppHandle&, CommandCall& call) {
              // Recorded before the name is compared, so a test can tell a handler that was never
              // asked from one that declined.
              host_seen.push_back(call.name);
              if (call.name != "host_ping") return false;
              call.responder.resolve("pong");
              return true;
            }) {
    dispatcher.add_plugin(plugin);
  }

  // The responder writes into the local `result`, so the answer has to arrive before `dispatch`
  // returns. Without an answer the optional stays empty, which `error_of` and `json_of` turn into
  // marker text.
  std::optional<CommandResult> call(std::string name, std::string label = "main") {
    std::optional<CommandResult> result;
    dispatcher.dispatch(app, make_call(std::move(name), {{"x", 1}}, result, std::move(label)), true);
    return result;
  }

  // Some of these keys have nobody to run them, such as `plugin:ghost|run`. They are granted so
  // that the call passes the access check and fails only at the lookup.
  std::set<std::string> granted{"plugin:fake|echo", "plugin:fake|boom", "plugin:fake|nothing",
                                "plugin:ghost|run", "host_ping", "host_unknown"};
  bool last_local = false;
  std::vector<std::string> host_seen;
  FakePlugin plugin;
  FakeApp app;
  Dispatcher dispatcher;
};

TEST(Dispatch, GrantedPluginCommandReachesItsPluginWithScopes) {
  Fixture f;
  auto result = f.call("plugin:fake|echo");
  EXPECT_EQ(json_of(result), (Json{{"args", {{"x", 1}}}, {"scopes", {{{"path", "**"}}}}}));
  EXPECT_EQ(f.plugin.seen, std::vector<std::string>{"echo"});
  EXPECT_TRUE(f.last_local);
  EXPECT_TRUE(f.host_seen.empty());
}

TEST(Dispatch, BareKeysGoToTheHostHandler) {
  Fixture f;
  EXPECT_EQ(json_of(f.call("host_ping")), "pong");
  EXPECT_EQ(f.host_seen, std::vector<std::string>{"host_ping"});
  EXPECT_TRUE(f.plugin.seen.empty());
}

TEST(Dispatch, RefusalsAndUnknownCommandsRejectWithClearErrors) {
  // The rows fall into three groups: refused, granted but taken by nobody, and malformed.
  // `plugin:fake` is not in `granted` and still gives the malformed error, so the key is parsed
  // before access is asked.
  struct Case {
    const char* key;
    const char* label;
    const char* error;
  } cases[] = {
      {"plugin:fake|secret", "main", "plugin:fake|secret not allowed"},
      {"plugin:fake|echo", "other", "plugin:fake|echo not allowed"},
      {"e2e_watchdog_base", "main", "e2e_watchdog_base not allowed"},
      {"plugin:fake|nothing", "main", "command plugin:fake|nothing not found"},
      {"plugin:ghost|run", "main", "command plugin:ghost|run not found"},
      {"host_unknown", "main", "command host_unknown not found"},
      {"plugin:fake", "main", "malformed command key plugin:fake"},
      {"plugin:|echo", "main", "malformed command key plugin:|echo"},
      {"plugin:fake|", "main", "malformed command key plugin:fake|"},
  };
  for (const auto& c : cases) {
    Fixture f;
    EXPECT_EQ(error_of(f.call(c.key, c.label)), c.error) << c.key;
  }
}

TEST(Dispatch, RefusedCallNeverReachesAPlugin) {
  Fixture f;
  f.call("plugin:fake|secret");
  EXPECT_TRUE(f.plugin.seen.empty());
  EXPECT_TRUE(f.host_seen.empty());
}

TEST(Dispatch, ThrowingCommandIsRejectedWithoutItsInternals) {
  Fixture f;
  // The plugin throws with the text `internal detail`. Comparing the whole message shows that the
  // caller learns which command failed and nothing of the exception.
  auto error = error_of(f.call("plugin:fake|boom"));
  EXPECT_EQ(error, "command plugin:fake|boom failed");
}

TEST(Dispatch, WithoutHostHandlerBareKeysAreNotFound) {
  FakeApp app;
  // Access is granted to any key here, so the missing host handler is the only possible cause of
  // the error.
  Dispatcher dispatcher([](const AccessRequest&) { return std::expected<CommandScopes, std::string>(CommandScopes{}); },
                        nullptr);
  std::optional<CommandResult> result;
  dispatcher.dispatch(app, make_call("anything", {}, result), true);
  EXPECT_EQ(error_of(result), "command anything not found");
}

TEST(Dispatch, SecondPluginWithTheSameNameIsRefused) {
  Fixture f;
  FakePlugin again;
  // Keys find a plugin by its `name()`, so a second one with the same name would leave the target
  // unclear.
  EXPECT_FALSE(f.dispatcher.add_plugin(again));
}

TEST(CommandKey, SplitsPluginKeys) {
  auto key = parse_command_key("plugin:shell|spawn");
  // The result has two layers: the outer one fails for a malformed key, and the inner one is empty
  // for a bare key. A bare key is therefore a success with nothing inside, as checked below.
  ASSERT_TRUE(key && *key);
  EXPECT_EQ((*key)->plugin, "shell");
  EXPECT_EQ((*key)->command, "spawn");
  auto bare = parse_command_key("preset_library");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(*bare);
}

}  // namespace
}  // namespace webshell::bridge
