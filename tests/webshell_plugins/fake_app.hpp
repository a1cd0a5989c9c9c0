#pragma once
// An application handle without a window: it records what plugins send to
// channels and runs tasks on the real task runtime.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <vector>

#include "webshell/app_handle.hpp"
#include "webshell/context.hpp"
#include "webshell/plugin.hpp"

namespace webshell::testing {

class FakeApp : public AppHandle {
 public:
  FakeApp();

  void emit(std::string_view, Json) override {}
  // Channel messages arrive as {index, message}; the fake keeps the message.
  void deliver_callback(std::string_view webview_label, std::uint64_t callback_id, Json payload) override;
  void run_on_main(std::function<void()> fn) override { fn(); }
  Window* window(std::string_view) override { return nullptr; }
  StateRegistry& state() override { return state_; }
  const AppPaths& paths() const override { return paths_; }
  const Context& context() const override { return context_; }
  TaskRuntime& runtime() override;
  void exit(int) override {}

  // Waits (up to a generous bound that only guards against a hang) until
  // `done` holds for the messages of channel `id`; returns a copy of them.
  std::vector<Json> wait_channel(std::uint32_t id, const std::function<bool(const std::vector<Json>&)>& done);
  std::vector<Json> channel(std::uint32_t id);

  AppPaths paths_;
  Context context_;

 private:
  StateRegistry state_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::uint32_t, std::vector<Json>> channels_;
};

// Calls one plugin command and waits for its answer.
CommandResult call(Plugin& plugin, AppHandle& app, const std::string& command, Json args,
                   const CommandScopes& scopes = {}, const std::string& webview_label = "main");

// The answer's JSON, or a failed test naming the error.
Json expect_json(const CommandResult& result);
std::string expect_error(const CommandResult& result);

inline constexpr auto kHangGuard = std::chrono::seconds(30);

}  // namespace webshell::testing
