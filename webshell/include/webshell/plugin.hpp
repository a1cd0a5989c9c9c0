#pragma once
// A shell plugin: owns the "plugin:<name>|<command>" keys of its name.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "webshell/app_handle.hpp"
#include "webshell/command.hpp"

namespace webshell {

// The scope entries that apply to one call: those of the matching grant and
// the plugin's global scopes. Each entry is an `allow` object.
struct CommandScopes {
  std::vector<Json> command;
  std::vector<Json> global;
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  // Called once while the application is built, with the plugin's settings
  // from the context (null when none). An error stops the build.
  virtual std::expected<void, std::string> initialize(AppHandle& app, const Json& settings) {
    (void)app;
    (void)settings;
    return {};
  }
  // Handles one call that passed the access check, on the main thread.
  // Returns false when the command is unknown to the plugin.
  virtual bool handle(AppHandle& app, const std::string& command, CommandCall& call, const CommandScopes& scopes) = 0;
  // Script injected into the page at document start, after the shell's own.
  virtual std::string init_script() const { return {}; }
  // Called on the main thread when the page of a web view is gone: a new
  // page load has committed in it (a reload too) or its web process ended.
  // Whatever the plugin keeps for that page is stale from then on.
  virtual void on_page_replaced(AppHandle& app, std::string_view webview_label) {
    (void)app;
    (void)webview_label;
  }
  // Called once when the event loop has ended, before the process exits.
  virtual void on_exit(AppHandle& app) { (void)app; }
};

}  // namespace webshell
