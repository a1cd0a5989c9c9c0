#include "gtk/gtk_app.hpp"

#include <cstdio>
#include <cstdlib>

#include "bridge/ipc_codec.hpp"
#include "bridge/origin.hpp"
#include "bridge/page_script.hpp"
#include "gtk/shell_plugins.hpp"
#include "gtk/shell_window.hpp"
#include "gtk/script_reply.hpp"
#include "gtk/single_instance.hpp"
#include "gtk/uri_scheme.hpp"
#include "core_plugins/core_plugins.hpp"
#include "webshell/acl.hpp"
#include "webshell/assets.hpp"
#include "webshell/log.hpp"
#include "webshell/paths.hpp"
#include "webshell/runtime.hpp"

namespace webshell::gtk {

namespace {

constexpr const char* kLogTarget = "webshell::app";
constexpr const char* kAppScheme = "app";
constexpr const char* kIpcScheme = "ipc";
constexpr const char* kAppOrigin = "app://localhost";

// The request path of a URI, without query or fragment ("/" when empty).
std::string request_path(std::string_view uri) {
  auto scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos) return "/";
  auto rest = uri.substr(scheme_end + 3);
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return "/";
  auto path = rest.substr(slash);
  return std::string(path.substr(0, path.find_first_of("?#")));
}

std::string app_origin_for(const Context& context) {
  if (context.dev_build) return bridge::origin_of(context.dev_url).value_or("");
  return kAppOrigin;
}

// WebKitWebDriver starts the browser binary with WEBKIT_INSPECTOR_SERVER set
// (and only the arguments the test asks for); MiniBrowser's "--automation"
// flag is honoured too. Release builds compile none of this.
bool automation_requested(const std::vector<std::string>& argv) {
#ifdef WEBSHELL_ALLOW_AUTOMATION
  if (std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr) return true;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    if (argv[i] == "--automation") return true;
  }
#else
  (void)argv;
#endif
  return false;
}

}  // namespace

GtkApp::GtkApp(AppParts parts)
    : context_(std::move(parts.context)),
      argv_(std::move(parts.argv)),
      key_(std::move(parts.key)),
      states_(std::move(parts.states)),
      paths_(resolve_app_paths(context_)),
      app_origin_(app_origin_for(context_)),
      dispatcher_([this](const AccessRequest& request) { return check_access(context_.acl, request); },
                  std::move(parts.invoke_handler)),
      setup_(std::move(parts.setup)),
      automation_(automation_requested(argv_)) {
  plugins_.push_back(plugins::make_event_plugin(events_));
  plugins_.push_back(plugins::make_app_plugin(events_));
  plugins_.push_back(plugins::make_path_plugin());
  plugins_.push_back(make_window_plugin(*this));
  plugins_.push_back(make_webview_plugin(*this));
  for (auto& plugin : parts.plugins) {
    if (auto* single = dynamic_cast<SingleInstancePlugin*>(plugin.get())) single_instance_ = single;
    plugins_.push_back(std::move(plugin));
  }
  for (auto& [name, handler] : parts.schemes) {
    schemes_.push_back(std::make_unique<CustomScheme>(CustomScheme{this, name, std::move(handler)}));
  }
}

GtkApp::~GtkApp() {
  windows_.clear();
  if (web_context_ != nullptr) g_object_unref(web_context_);
  if (gapp_ != nullptr) g_object_unref(gapp_);
}

std::expected<void, std::string> GtkApp::initialize_plugins() {
  if (!g_application_id_is_valid(context_.identifier.c_str())) {
    return std::unexpected("the application identifier \"" + context_.identifier + "\" is not valid");
  }
  if (app_origin_.empty()) return std::unexpected("the development URL has no origin");
  for (const auto& scheme : schemes_) {
    if (scheme->name == kAppScheme || scheme->name == kIpcScheme) {
      return std::unexpected("the URI scheme " + scheme->name + " is the shell's own");
    }
  }
  for (auto& plugin : plugins_) {
    if (!dispatcher_.add_plugin(*plugin)) return std::unexpected("two plugins are named " + plugin->name());
    Json settings;
    if (auto it = context_.plugin_settings.find(plugin->name()); it != context_.plugin_settings.end()) settings = *it;
    if (auto ok = plugin->initialize(*this, settings); !ok) {
      return std::unexpected("plugin " + plugin->name() + " failed to initialise: " + ok.error());
    }
  }
  // One process per session when the single-instance plugin is present;
  // GApplication falls back to running on its own without a session bus.
  auto flags = G_APPLICATION_HANDLES_COMMAND_LINE;
  if (single_instance_ == nullptr) flags = GApplicationFlags(flags | G_APPLICATION_NON_UNIQUE);
  // The window's class (X11) and application id (Wayland) come from the
  // program name; naming it after the identifier lets the desktop match the
  // window to the installed desktop entry and its icon, whatever the name of
  // the executable or the link it was started through.
  g_set_prgname(context_.identifier.c_str());
  gapp_ = gtk_application_new(context_.identifier.c_str(), flags);
  g_signal_connect(gapp_, "command-line", G_CALLBACK(on_command_line), this);
  g_signal_connect(gapp_, "activate", G_CALLBACK(on_activate), this);
  return {};
}

void GtkApp::run() {
  std::vector<char*> argv;
  argv.reserve(argv_.size() + 1);
  for (auto& arg : argv_) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int status = g_application_run(G_APPLICATION(gapp_), static_cast<int>(argv_.size()), argv.data());
  for (auto& plugin : plugins_) plugin->on_exit(*this);
  if (exit_requested_) status = exit_code_;
  std::fflush(stdout);
  std::fflush(stderr);
  // Worker threads of the task runtime may still be running; tearing down
  // static objects under them would only risk a crash on the way out.
  std::_Exit(status);
}

int GtkApp::on_command_line(GApplication* gapp, GApplicationCommandLine* line, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  if (!g_application_command_line_get_is_remote(line)) {
    g_application_activate(gapp);
    return 0;
  }
  int argc = 0;
  gchar** args = g_application_command_line_get_arguments(line, &argc);
  std::vector<std::string> argv(args, args + argc);
  g_strfreev(args);
  const gchar* cwd = g_application_command_line_get_cwd(line);
  if (app->single_instance_ != nullptr) {
    app->single_instance_->second_instance(*app, std::move(argv), cwd != nullptr ? cwd : "");
  }
  return 0;
}

void GtkApp::on_activate(GApplication*, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  if (!app->started_) app->start();
}

void GtkApp::start() {
  started_ = true;
  // GDK derives the class from the program name when it starts, capitalised;
  // the desktop entry names the identifier as it is.
  gdk_set_program_class(context_.identifier.c_str());
  create_web_context();

  std::vector<std::string> plugin_scripts;
  for (const auto& plugin : plugins_) {
    std::string script = plugin->init_script();
    if (!script.empty()) plugin_scripts.push_back(bridge::guarded_script(script, app_origin_));
  }
  for (auto script : context_.global_scripts) plugin_scripts.push_back(bridge::guarded_script(script, app_origin_));
  std::string allowed = app_origin_ + "/*";
  const char* allow_list[] = {allowed.c_str(), nullptr};

  for (const WindowConfig& config : context_.windows) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    std::vector<std::string> scripts{bridge::bridge_script(key_.text(), app_origin_, config.label)};
    scripts.insert(scripts.end(), plugin_scripts.begin(), plugin_scripts.end());
    for (const auto& source : scripts) {
      // Injected into the top frame of app pages only: frames and any other
      // origin never see the bridge or its key.
      WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                        context_.dev_build ? nullptr : allow_list, nullptr);
      webkit_user_content_manager_add_script(content, script);
      webkit_user_script_unref(script);
    }
    // Calls without raw bytes or headers of their own come as script
    // messages to this window's own handler.
    std::string handler(bridge::kInvokeMessageHandler);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(), nullptr);
    invoke_routes_.push_back(std::make_unique<InvokeRoute>(InvokeRoute{this, config.label}));
    g_signal_connect(content, ("script-message-with-reply-received::" + handler).c_str(), G_CALLBACK(on_invoke_message),
                     invoke_routes_.back().get());
    WindowOptions options{gapp_, &config, web_context_, content, context_.default_icon, automation_};
    windows_.push_back(std::make_unique<ShellWindow>(*this, options));
    g_object_unref(content);

    std::string page = config.url.empty() ? "index.html" : config.url;
    if (page.starts_with('/')) page.erase(0, 1);
    windows_.back()->load(context_.dev_build ? context_.dev_url : std::string(kAppOrigin) + "/" + page);
  }

  if (setup_) {
    auto ok = setup_(*this);
    if (!ok) {
      std::fprintf(stderr, "Failed to setup app: %s\n", ok.error().c_str());
      std::fflush(stdout);
      std::fflush(stderr);
      std::_Exit(1);
    }
  }
}

void GtkApp::create_web_context() {
  auto data_dir = (paths_.app_data_dir / "webview").string();
  auto cache_dir = (paths_.app_cache_dir / "webview").string();
  // Local storage and the rest of the page's data live under the user's
  // data directory, so the front end's settings survive a restart.
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  std::vector<std::string> names{kAppScheme, kIpcScheme};
  for (const auto& scheme : schemes_) names.push_back(scheme->name);
  for (const auto& name : names) {
    // Secure makes the app page a secure context (crypto.randomUUID, the
    // clipboard); CORS lets the page fetch the bridge and the other schemes.
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  }
  webkit_web_context_register_uri_scheme(web_context_, kAppScheme, on_app_scheme, this, nullptr);
  webkit_web_context_register_uri_scheme(web_context_, kIpcScheme, on_ipc_scheme, this, nullptr);
  for (const auto& scheme : schemes_) {
    webkit_web_context_register_uri_scheme(web_context_, scheme->name.c_str(), on_custom_scheme, scheme.get(), nullptr);
  }
  install_automation();
}

#ifdef WEBSHELL_ALLOW_AUTOMATION
namespace {

// WebDriver asks for a view to drive; the app's main view is that view.
WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer self) {
  auto windows = static_cast<GtkApp*>(self)->shell_windows();
  return windows.empty() ? nullptr : windows.front()->view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, app->context().product_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(app->context().version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), self);
}

}  // namespace
#endif

void GtkApp::install_automation() {
#ifdef WEBSHELL_ALLOW_AUTOMATION
  if (!automation_) return;
  webkit_web_context_set_automation_allowed(web_context_, TRUE);
  g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
#endif
}

// ---- requests ---------------------------------------------------------------

ShellWindow* GtkApp::trusted_requester(WebKitURISchemeRequest* request, const SchemeRequest& parsed) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  ShellWindow* window = nullptr;
  for (auto* w : shell_windows()) {
    if (w->view() == view) window = w;
  }
  if (window == nullptr) return nullptr;
  const char* shown = webkit_web_view_get_uri(view);
  if (shown == nullptr || !bridge::same_origin(shown, app_origin_)) return nullptr;
  if (const std::string* origin = parsed.header("origin");
      origin != nullptr && !bridge::same_origin(*origin, app_origin_)) {
    return nullptr;
  }
  return window;
}

void GtkApp::refuse(WebKitURISchemeRequest* request, int status, std::string_view message) {
  log::warn(kLogTarget, std::string("refused a request: ") + std::string(message));
  finish_scheme_request(request, bridge::error_response(status, message, app_origin_));
}

void GtkApp::on_app_scheme(WebKitURISchemeRequest* request, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  SchemeRequest parsed = read_scheme_request(request, "");
  if (app->trusted_requester(request, parsed) == nullptr) {
    return app->refuse(request, 403, "app files are served to the app's own window only");
  }
  auto asset = serve_embedded(app->context_, request_path(parsed.uri));
  if (!asset) return app->refuse(request, 404, "no such file");
  SchemeResponse response;
  response.headers.emplace_back("Content-Type", asset->mime_type);
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  if (!asset->csp.empty()) response.headers.emplace_back("Content-Security-Policy", asset->csp);
  response.body = std::move(asset->body);
  finish_scheme_request(request, response);
}

void GtkApp::on_ipc_scheme(WebKitURISchemeRequest* request, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  SchemeRequest parsed = read_scheme_request(request, "");
  ShellWindow* window = app->trusted_requester(request, parsed);
  if (window == nullptr) return app->refuse(request, 403, "commands are accepted only from the app's own pages");
  if (parsed.method == "OPTIONS")
    return finish_scheme_request(request, bridge::preflight_response(parsed, app->app_origin_));
  auto call = bridge::read_ipc_request(parsed, app->key_, app->app_origin_);
  if (!call) return finish_scheme_request(request, call.error());
  call->webview_label = window->label();
  RequestRef ref = hold_request(request);
  call->responder = Responder([app, ref](const CommandResult& result) {
    auto response = bridge::encode_result(result, app->app_origin_);
    app->queue_.post([ref, response = std::move(response)] { finish_scheme_request(ref.get(), response); });
  });
  app->dispatcher_.dispatch(*app, std::move(*call), true);
}

gboolean GtkApp::on_invoke_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                   gpointer route) {
  auto* entry = static_cast<InvokeRoute*>(route);
  GtkApp* app = entry->app;
  auto answer = std::make_shared<ScriptReply>(reply, jsc_value_get_context(value));
  // A message does not say which frame posted it. It reached this window's
  // handler; the view must show an app page, and the call must carry the
  // key that only the bridge in the app's top frame knows.
  ShellWindow* window = app->shell_window(entry->label);
  const char* shown = window != nullptr ? webkit_web_view_get_uri(window->view()) : nullptr;
  if (shown == nullptr || !bridge::same_origin(shown, app->app_origin_)) {
    log::warn(kLogTarget, std::string("refused a request: ") + std::string(bridge::kNotFromApp));
    answer->send(bridge::encode_reply(CommandError{std::string(bridge::kNotFromApp)}));
    return TRUE;
  }
  std::expected<CommandCall, std::string> call = std::unexpected(std::string(bridge::kNoInvokeKey));
  if (jsc_value_is_string(value)) {
    GBytes* text = jsc_value_to_string_as_bytes(value);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(text, &size));
    call = bridge::read_invoke_message(std::string_view(data != nullptr ? data : "", size), app->key_);
    g_bytes_unref(text);
  }
  if (!call) {
    answer->send(bridge::encode_reply(CommandError{call.error()}));
    return TRUE;
  }
  call->webview_label = entry->label;
  call->responder = Responder([app, answer](const CommandResult& result) {
    std::string text = bridge::encode_reply(result);
    // An answer given at once on the main thread goes at once, unless an
    // event or channel message sent before it still waits in the queue. The
    // page's scripts and the reply then leave in that order over the one
    // connection to the page, and the page sees them in the order they were
    // sent.
    if (on_main_thread() && app->queue_.idle()) {
      answer->send(text);
    } else {
      app->queue_.post([answer, text = std::move(text)] { answer->send(text); });
    }
  });
  app->dispatcher_.dispatch(*app, std::move(*call), true);
  return TRUE;
}

void GtkApp::on_custom_scheme(WebKitURISchemeRequest* request, gpointer entry) {
  auto* scheme = static_cast<CustomScheme*>(entry);
  GtkApp* app = scheme->app;
  SchemeRequest parsed = read_scheme_request(request, "");
  ShellWindow* window = app->trusted_requester(request, parsed);
  if (window == nullptr) return app->refuse(request, 403, "this scheme serves the app's own window only");
  parsed.webview_label = window->label();
  RequestRef ref = hold_request(request);
  SchemeResponder responder([app, ref](SchemeResponse response) {
    app->queue_.post([ref, response = std::move(response)] { finish_scheme_request(ref.get(), response); });
  });
  try {
    scheme->handler(*app, std::move(parsed), std::move(responder));
  } catch (const std::exception& e) {
    log::error(kLogTarget, "the " + scheme->name + " scheme handler failed: " + e.what());
  }
}

// ---- AppHandle --------------------------------------------------------------

void GtkApp::emit(std::string_view event, Json payload) {
  // Delivered from inside this one queued step, not queued again: a second
  // hop would let anything queued meanwhile, a command's answer among them,
  // overtake the event.
  queue_.post([this, event = std::string(event), payload = std::move(payload)] {
    for (const auto& d : events_.deliveries(event, std::nullopt, payload)) {
      if (ShellWindow* window = shell_window(d.webview_label)) {
        window->evaluate(bridge::callback_script(d.handler, d.payload));
      }
    }
  });
}

void GtkApp::deliver_callback(std::string_view webview_label, std::uint64_t callback_id, Json payload) {
  std::string script = bridge::callback_script(callback_id, payload);
  queue_.post([this, label = std::string(webview_label), script = std::move(script)] {
    if (ShellWindow* window = shell_window(label)) window->evaluate(script);
  });
}

void GtkApp::page_replaced(std::string_view webview_label) {
  events_.forget_webview(webview_label);
  for (auto& plugin : plugins_) plugin->on_page_replaced(*this, webview_label);
}

Window* GtkApp::window(std::string_view label) { return shell_window(label); }

ShellWindow* GtkApp::shell_window(std::string_view label) {
  for (auto& window : windows_) {
    if (window->alive() && window->label() == label) return window.get();
  }
  return nullptr;
}

std::vector<ShellWindow*> GtkApp::shell_windows() {
  std::vector<ShellWindow*> out;
  for (auto& window : windows_) {
    if (window->alive()) out.push_back(window.get());
  }
  return out;
}

TaskRuntime& GtkApp::runtime() { return task_runtime(); }

void GtkApp::exit(int code) {
  queue_.post([this, code] {
    exit_code_ = code;
    exit_requested_ = true;
    g_application_quit(G_APPLICATION(gapp_));
  });
}

void GtkApp::open_externally(const std::string& uri) {
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), nullptr, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
          log::warn(kLogTarget, std::string("cannot open a link in the system's browser: ") +
                                    (error != nullptr ? error->message : "unknown error"));
          g_clear_error(&error);
        }
      },
      nullptr);
}

}  // namespace webshell::gtk
