#pragma once
// Assembles and runs the application: schemes, managed state, plugins, the
// host's invoke handler and its setup step.
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "webshell/app_handle.hpp"
#include "webshell/context.hpp"
#include "webshell/plugin.hpp"
#include "webshell/scheme.hpp"

namespace webshell {

// The shell's name as it appears in its own launch errors.
inline constexpr const char* kShellName = "webshell";
// The shell's own version, answered by the app plugin's `shell_version`.
inline constexpr const char* kShellVersion = "1.0.0";

using SetupFn = std::function<std::expected<void, std::string>(AppHandle& app)>;
using SecondInstanceFn = std::function<void(AppHandle& app, std::vector<std::string> argv, std::string cwd)>;

// The single-instance plugin: a later launch hands its arguments (program
// first) and working directory to the running process, then exits with
// status 0 without a window. The callback runs on a task-runtime worker, not
// on the main thread: window operations belong in `app.run_on_main`. Without
// a session bus every launch runs on its own.
std::unique_ptr<Plugin> single_instance_plugin(SecondInstanceFn callback);

// "dialog": `open` (files or folders, one or several, with filters) and
// `save`, through the desktop's file chooser (its portal when there is one),
// modal to the calling window. Answers null when the person cancels, else
// the chosen path, or the list of paths for a `multiple` open.
std::unique_ptr<Plugin> dialog_plugin();

class App {
 public:
  virtual ~App() = default;
  virtual AppHandle& handle() = 0;
  // Runs the event loop; never returns (the process exits when it ends).
  [[noreturn]] virtual void run() = 0;
};

class Builder {
 public:
  // Draws the per-launch invoke key.
  Builder(Context context, std::vector<std::string> argv);
  ~Builder();
  Builder(Builder&&) noexcept;

  Builder& register_asynchronous_uri_scheme(std::string scheme, SchemeHandler handler);
  template <class T>
  Builder& manage(std::shared_ptr<T> state) {
    states().manage<T>(std::move(state));
    return *this;
  }
  Builder& plugin(std::unique_ptr<Plugin> plugin);
  Builder& invoke_handler(InvokeHandler handler);
  Builder& setup(SetupFn setup);

  std::expected<std::unique_ptr<App>, std::string> build();

 private:
  StateRegistry& states();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace webshell
