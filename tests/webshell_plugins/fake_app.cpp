/*
 * Lets a test run a plugin command and look at what it answers or sends. `call` builds the
 * command, hands it to the plugin and waits for the responder. Channel messages are kept by
 * channel id under a mutex, and each arrival wakes `wait_channel`. The `expect_` helpers unpack an
 * answer and fail the test if it is of another kind.
 */
#include "fake_app.hpp"

#include <gtest/gtest.h>

#include "webshell/runtime.hpp"
#include "support/test_paths.hpp"

namespace webshell::testing {

FakeApp::FakeApp() {
  paths_.executable_dir = test_paths::child_dir;
  // Allows every path until a test sets a scope of its own.
  context_.asset_scope = {{"allow", {"**"}}, {"deny", Json::array()}};
}

TaskRuntime& FakeApp::runtime() { return task_runtime(); }

void FakeApp::deliver_callback(std::string_view, std::uint64_t callback_id, Json payload) {
  {
    std::lock_guard lock(mutex_);
    channels_[static_cast<std::uint32_t>(callback_id)].push_back(std::move(payload["message"]));
  }
  // Notifying after the lock is released spares a woken waiter from blocking on it at once.
  changed_.notify_all();
}

std::vector<Json> FakeApp::wait_channel(std::uint32_t id, const std::function<bool(const std::vector<Json>&)>& done) {
  std::unique_lock lock(mutex_);
  // `done` sees an empty list for a channel without messages. It runs with the mutex held, so it
  // must not call `channel` or `wait_channel`.
  bool met = changed_.wait_for(lock, kHangGuard, [&] { return done(channels_[id]); });
  EXPECT_TRUE(met) << "channel " << id << " never reached the expected state";
  return channels_[id];
}

std::vector<Json> FakeApp::channel(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  return channels_[id];
}

CommandResult call(Plugin& plugin, AppHandle& app, const std::string& command, Json args, const CommandScopes& scopes,
                   const std::string& webview_label) {
  auto promise = std::make_shared<std::promise<CommandResult>>();
  auto future = promise->get_future();
  CommandCall c;
  c.name = "plugin:" + plugin.name() + "|" + command;
  c.args = std::move(args);
  c.webview_label = webview_label;
  c.responder = Responder([promise](CommandResult result) { promise->set_value(std::move(result)); });
  // The return value tells just whether the command is known; its result comes through the
  // responder, possibly later.
  bool known = plugin.handle(app, command, c, scopes);
  EXPECT_TRUE(known) << command;
  if (future.wait_for(kHangGuard) != std::future_status::ready) {
    ADD_FAILURE() << command << " never answered";
    return CommandError{"no answer"};
  }
  return future.get();
}

Json expect_json(const CommandResult& result) {
  if (const auto* json = std::get_if<Json>(&result)) return *json;
  if (const auto* error = std::get_if<CommandError>(&result)) ADD_FAILURE() << "command failed: " << error->message;
  if (std::holds_alternative<Bytes>(result)) ADD_FAILURE() << "command answered bytes";
  return nullptr;
}

std::string expect_error(const CommandResult& result) {
  if (const auto* error = std::get_if<CommandError>(&result)) return error->message;
  ADD_FAILURE() << "command succeeded where it should fail";
  return {};
}

}  // namespace webshell::testing
