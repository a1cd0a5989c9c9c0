#include "core_plugins/core_plugins.hpp"
#include "webshell/builder.hpp"
#include "webshell/context.hpp"
#include "norvo/common/env.hpp"

namespace webshell::plugins {

namespace {

// Application-level events (as opposed to window events) are kept in the
// shared listener table under their own prefix so the two never mix.
std::string app_event(const std::string& name) { return "app-listener:" + name; }

class AppPlugin final : public Plugin {
 public:
  explicit AppPlugin(bridge::EventHub& hub) : hub_(hub) {}
  std::string name() const override { return "app"; }

  bool handle(AppHandle& app, const std::string& command, CommandCall& call, const CommandScopes&) override {
    const Context& context = app.context();
    if (command == "version") {
      call.responder.resolve(context.version);
    } else if (command == "name") {
      call.responder.resolve(context.product_name);
    } else if (command == "identifier") {
      call.responder.resolve(context.identifier);
    } else if (command == "shell_version") {
      call.responder.resolve(kShellVersion);
    } else if (command == "bundle_type") {
      // An AppImage announces itself through its runtime's variable; other
      // installs (a package, a plain folder) cannot be told apart.
      call.responder.resolve(norvo::env_nonempty("APPIMAGE") ? Json("appimage") : Json());
    } else if (command == "supports_multiple_windows") {
      // The shell opens the configured window only.
      call.responder.resolve(false);
    } else if (command == "register_listener" || command == "remove_listener") {
      auto event = arg_string(call, "event");
      if (!event) return reject(call, event.error());
      if (!bridge::valid_event_name(*event)) return reject(call, argument_error(call, "event", "invalid event name"));
      auto handler = required_u64(call, "handler");
      if (!handler) return reject(call, handler.error());
      if (command == "register_listener") {
        hub_.listen(app_event(*event), call.webview_label, std::nullopt, *handler);
      } else {
        hub_.unlisten_handler(app_event(*event), *handler, call.webview_label);
      }
      call.responder.resolve(nullptr);
    } else {
      return false;
    }
    return true;
  }

 private:
  bridge::EventHub& hub_;
};

}  // namespace

std::unique_ptr<Plugin> make_app_plugin(bridge::EventHub& hub) { return std::make_unique<AppPlugin>(hub); }

}  // namespace webshell::plugins
