/*
 * Lets tests call the dispatcher, plugins and channels without a window or a main loop.
 * `make_call` builds a call that writes its answer into a variable of the test, `FakeApp` keeps
 * what would have gone to the page, and `error_of` and `json_of` read the answer back.
 */
#pragma once
// An AppHandle for tests of the bridge: records callback deliveries and runs
// posted work at once.
#include <string>
#include <vector>

#include "webshell/app_handle.hpp"
#include "webshell/context.hpp"
#include "webshell/runtime.hpp"

namespace webshell::testing {

struct RecordedDelivery {
  std::string webview_label;
  std::uint64_t callback_id;
  Json payload;
};

class FakeApp final : public AppHandle {
 public:
  // Dropped without a record: only `deliver_callback` leaves a trace in `deliveries`.
  void emit(std::string_view, Json) override {}
  // Runs on the calling thread, whichever that is, and finishes before returning.
  void run_on_main(std::function<void()> fn) override { fn(); }
  Window* window(std::string_view) override { return nullptr; }
  StateRegistry& state() override { return states; }
  const AppPaths& paths() const override { return app_paths; }
  const Context& context() const override { return app_context; }
  TaskRuntime& runtime() override { return task_runtime(); }
  void exit(int) override {}
  void deliver_callback(std::string_view label, std::uint64_t id, Json payload) override {
    // The label is copied because a view may not outlive the call.
    deliveries.push_back({std::string(label), id, std::move(payload)});
  }

  StateRegistry states;
  AppPaths app_paths;
  Context app_context;
  std::vector<RecordedDelivery> deliveries;
};

// A call whose answer lands in `result`.
inline CommandCall make_call(std::string name, Json args, std::optional<CommandResult>& result,
                             std::string label = "main") {
  CommandCall call;
  call.name = std::move(name);
  call.args = std::move(args);
  call.webview_label = std::move(label);
  // Holds a reference, so `result` must outlive the call and its copies. A second answer replaces
  // the first.
  call.responder = Responder([&result](CommandResult r) { result = std::move(r); });
  return call;
}

// A missing or unexpected answer becomes marker text, so the comparison in the test fails with a
// readable message instead of a crash.
inline std::string error_of(const std::optional<CommandResult>& result) {
  if (!result) return "<no answer>";
  if (const auto* e = std::get_if<CommandError>(&*result)) return e->message;
  return "<not an error>";
}

inline Json json_of(const std::optional<CommandResult>& result) {
  if (!result) return "<no answer>";
  if (const auto* j = std::get_if<Json>(&*result)) return *j;
  return "<not json>";
}

}  // namespace webshell::testing
