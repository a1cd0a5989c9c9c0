/*
 * Stands in for the application: services call the handle, and the test supplies windows and
 * inspects what was recorded. The mutex covers only the event list and the main-thread queue, so
 * emit and run_on_main may be called from runtime threads, but windows must be added before other
 * threads look them up. Queued work does nothing until pump_main runs it on the thread that calls
 * it.
 */
#pragma once
// An application handle without a window toolkit: records events, runs
// main-thread work when the test pumps it, and serves windows the test owns.
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "webshell/app_handle.hpp"
#include "webshell/context.hpp"
#include "webshell/runtime.hpp"

namespace norvo::testing {

struct RecordedEvent {
  std::string name;
  webshell::Json payload;
};

class FakeWindow final : public webshell::Window {
 public:
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}
  std::string label() const override { return label_; }
  std::expected<void, std::string> unminimize() override { return record("unminimize"); }
  std::expected<void, std::string> show() override { return record("show"); }
  std::expected<void, std::string> set_focus() override { return record("set_focus"); }
  // Succeeds with an empty optional: no monitor is known, which is not a failure.
  std::expected<std::optional<webshell::Monitor>, std::string> current_monitor() override {
    return std::optional<webshell::Monitor>{};
  }
  // This and the two setters below succeed even when fail_every_request is set, and leave no trace
  // in calls.
  std::expected<webshell::PhysicalSize, std::string> outer_size() override { return webshell::PhysicalSize{}; }
  std::expected<void, std::string> set_size(webshell::PhysicalSize) override { return {}; }
  std::expected<void, std::string> set_position(webshell::PhysicalPosition) override { return {}; }

  std::vector<std::string> calls;
  bool fail_every_request = false;

 private:
  std::expected<void, std::string> record(const char* what) {
    // Noted before the refusal, so with fail_every_request a show() still leaves its entry in
    // calls.
    calls.emplace_back(what);
    if (fail_every_request) return std::unexpected(std::string("refused"));
    return {};
  }
  std::string label_;
};

class FakeApp final : public webshell::AppHandle {
 public:
  FakeApp() = default;

  void emit(std::string_view event, webshell::Json payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), std::move(payload)});
  }
  void run_on_main(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    main_queue_.push_back(std::move(fn));
  }
  webshell::Window* window(std::string_view label) override {
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second.get();
  }
  webshell::StateRegistry& state() override { return states_; }
  const webshell::AppPaths& paths() const override { return paths_; }
  const webshell::Context& context() const override { return context_; }
  webshell::TaskRuntime& runtime() override { return webshell::task_runtime(); }
  void exit(int code) override { exit_code_ = code; }

  // Runs the work handed to the main thread so far, in order.
  void pump_main() {
    // The work is taken out under the lock and run without it: a function that calls emit or
    // run_on_main would otherwise lock the same mutex twice. Work queued while pumping waits for
    // the next pump.
    std::deque<std::function<void()>> pending;
    {
      std::lock_guard lock(mutex_);
      pending.swap(main_queue_);
    }
    for (auto& fn : pending) fn();
  }

  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  FakeWindow& add_window(const std::string& label) {
    // A label used twice replaces the old window and destroys it, so earlier references to it
    // dangle.
    auto& slot = windows_[label];
    slot = std::make_unique<FakeWindow>(label);
    return *slot;
  }

  webshell::AppPaths paths_;
  webshell::Context context_;

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedEvent> events_;
  std::deque<std::function<void()>> main_queue_;
  std::map<std::string, std::unique_ptr<FakeWindow>> windows_;
  webshell::StateRegistry states_;
  int exit_code_ = -1;
};

}  // namespace norvo::testing
