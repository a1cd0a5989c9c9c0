#pragma once
// An application handle for services that need only state and events: work
// for the main thread runs at once on the calling thread, there are no
// windows, and asking for the context or the task runtime is a fault of the
// test. Subclasses decide what an event does.
#include <functional>
#include <stdexcept>
#include <string_view>

#include "webshell/app_handle.hpp"

namespace norvo::testing {

class InlineApp : public webshell::AppHandle {
 public:
  void run_on_main(std::function<void()> fn) override { fn(); }
  webshell::Window* window(std::string_view) override { return nullptr; }
  webshell::StateRegistry& state() override { return registry_; }
  const webshell::AppPaths& paths() const override { return paths_; }
  const webshell::Context& context() const override { throw std::logic_error("unused"); }
  webshell::TaskRuntime& runtime() override { throw std::logic_error("unused"); }
  void exit(int) override {}

 private:
  webshell::StateRegistry registry_;
  webshell::AppPaths paths_;
};

}  // namespace norvo::testing
