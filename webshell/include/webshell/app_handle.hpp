#pragma once
// What host services see of the running application. Services depend on this
// interface only, so their tests use a fake and need no display.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "webshell/command.hpp"
#include "webshell/state.hpp"

namespace webshell {

struct Context;
class TaskRuntime;

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

struct Monitor {
  std::string name;
  PhysicalPosition position;
  PhysicalSize size;
  PhysicalPosition work_area_position;
  PhysicalSize work_area_size;
  double scale_factor = 1.0;
};

// A window of the application. Every call must be made on the main thread.
class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;
  virtual std::expected<void, std::string> unminimize() = 0;
  virtual std::expected<void, std::string> show() = 0;
  virtual std::expected<void, std::string> set_focus() = 0;
  // Empty when the window is on no known monitor.
  virtual std::expected<std::optional<Monitor>, std::string> current_monitor() = 0;
  virtual std::expected<PhysicalSize, std::string> outer_size() = 0;
  virtual std::expected<void, std::string> set_size(PhysicalSize size) = 0;
  virtual std::expected<void, std::string> set_position(PhysicalPosition position) = 0;
};

// Directories the shell resolves for the running executable.
struct AppPaths {
  std::filesystem::path executable_dir;  // where the host and module executables live
  std::filesystem::path resource_dir;
  std::filesystem::path data_dir;        // the user's data directory ($XDG_DATA_HOME)
  std::filesystem::path local_data_dir;  // the user's local data directory
  std::filesystem::path app_data_dir;    // data_dir / identifier
  std::filesystem::path app_local_data_dir;
  std::filesystem::path app_log_dir;
  std::filesystem::path app_cache_dir;
};

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends an event to every page listening for it; safe from any thread.
  virtual void emit(std::string_view event, Json payload) = 0;
  // Runs `fn` on the main thread; safe from any thread.
  virtual void run_on_main(std::function<void()> fn) = 0;
  // The window with that label, or null. Main thread only.
  virtual Window* window(std::string_view label) = 0;
  virtual StateRegistry& state() = 0;
  virtual const AppPaths& paths() const = 0;
  virtual const Context& context() const = 0;
  virtual TaskRuntime& runtime() = 0;
  // Ends the event loop; the process exits with `code`.
  virtual void exit(int code) = 0;
  // Calls the page callback `callback_id` (registered with the bridge's
  // transformCallback) in that web view with `payload`; safe from any thread.
  // Deliveries reach the page in the order of these calls. Channels and the
  // event plugin are built on it. Fakes may leave it as it is.
  // NOLINTNEXTLINE(performance-unnecessary-value-param): by value so that overrides can move the payload on.
  virtual void deliver_callback(std::string_view webview_label, std::uint64_t callback_id, Json payload) {
    (void)webview_label;
    (void)callback_id;
    (void)payload;
  }
};

}  // namespace webshell
