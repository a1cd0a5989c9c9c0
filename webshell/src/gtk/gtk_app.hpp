#pragma once
// The running application on GTK 3 and WebKitGTK: the AppHandle that host
// services see, the web context with its schemes, and the windows.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "bridge/dispatcher.hpp"
#include "bridge/event_hub.hpp"
#include "bridge/invoke_key.hpp"
#include "gtk/main_queue.hpp"
#include "webshell/builder.hpp"
#include "webshell/context.hpp"

namespace webshell::gtk {

class ShellWindow;
class SingleInstancePlugin;

struct AppParts {
  Context context;
  std::vector<std::string> argv;
  bridge::InvokeKey key;
  StateRegistry states;
  std::vector<std::pair<std::string, SchemeHandler>> schemes;
  std::vector<std::unique_ptr<Plugin>> plugins;
  InvokeHandler invoke_handler;
  SetupFn setup;
};

class GtkApp final : public App, public AppHandle {
 public:
  explicit GtkApp(AppParts parts);
  ~GtkApp() override;

  // Runs each plugin's initialize; the first error stops the build.
  std::expected<void, std::string> initialize_plugins();

  // App
  AppHandle& handle() override { return *this; }
  [[noreturn]] void run() override;

  // AppHandle
  void emit(std::string_view event, Json payload) override;
  void run_on_main(std::function<void()> fn) override { queue_.post(std::move(fn)); }
  Window* window(std::string_view label) override;
  StateRegistry& state() override { return states_; }
  const AppPaths& paths() const override { return paths_; }
  const Context& context() const override { return context_; }
  TaskRuntime& runtime() override;
  void exit(int code) override;
  void deliver_callback(std::string_view webview_label, std::uint64_t callback_id, Json payload) override;

  // For windows and the shell's own plugins.
  ShellWindow* shell_window(std::string_view label);
  std::vector<ShellWindow*> shell_windows();
  bridge::EventHub& events() { return events_; }
  // Tells every plugin that the page of the web view is gone (a new load
  // committed or its web process ended).
  void page_replaced(std::string_view webview_label);
  const std::string& app_origin() const { return app_origin_; }
  void open_externally(const std::string& uri);

 private:
  static int on_command_line(GApplication* gapp, GApplicationCommandLine* line, gpointer self);
  static void on_activate(GApplication* gapp, gpointer self);
  static void on_app_scheme(WebKitURISchemeRequest* request, gpointer self);
  static void on_ipc_scheme(WebKitURISchemeRequest* request, gpointer self);
  static void on_custom_scheme(WebKitURISchemeRequest* request, gpointer entry);
  static gboolean on_invoke_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer route);

  void start();
  void create_web_context();
  void install_automation();
  // The window whose main view made the request, when that view shows a page
  // of the app origin and the request claims no other origin; else null.
  ShellWindow* trusted_requester(WebKitURISchemeRequest* request, const SchemeRequest& parsed);
  void refuse(WebKitURISchemeRequest* request, int status, std::string_view message);

  Context context_;
  std::vector<std::string> argv_;
  bridge::InvokeKey key_;
  StateRegistry states_;
  AppPaths paths_;
  std::string app_origin_;
  bridge::EventHub events_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  bridge::Dispatcher dispatcher_;
  SetupFn setup_;
  SingleInstancePlugin* single_instance_ = nullptr;

  struct CustomScheme {
    GtkApp* app;
    std::string name;
    SchemeHandler handler;
  };
  std::vector<std::unique_ptr<CustomScheme>> schemes_;

  // The script message handler of one window's content manager: a message
  // that reaches it was posted in that window's view.
  struct InvokeRoute {
    GtkApp* app;
    std::string label;
  };
  std::vector<std::unique_ptr<InvokeRoute>> invoke_routes_;

  MainQueue queue_;
  GtkApplication* gapp_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  std::vector<std::unique_ptr<ShellWindow>> windows_;
  bool started_ = false;
  bool automation_ = false;
  int exit_code_ = 0;
  bool exit_requested_ = false;
};

}  // namespace webshell::gtk
