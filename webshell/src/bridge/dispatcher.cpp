/*
 * Takes a command call from its name to an answer. dispatch parses the name, asks the access
 * check, and only then runs a plugin or the host handler; a step that fails rejects through the
 * call's responder. Plugins are held as plain pointers under the name they report.
 */
#include "bridge/dispatcher.hpp"

#include <exception>

#include "webshell/log.hpp"

namespace webshell::bridge {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

std::string not_found(std::string_view name) { return "command " + std::string(name) + " not found"; }

}  // namespace

std::expected<std::optional<PluginKey>, std::string> parse_command_key(std::string_view key) {
  if (!key.starts_with(kPluginPrefix)) return std::optional<PluginKey>{};
  auto rest = key.substr(kPluginPrefix.size());
  auto bar = rest.find('|');
  // "plugin:fs|read" gives "fs" and "read", while "plugin:|read" and "plugin:fs|" are malformed.
  // Only the first bar splits, so a later one stays in the command.
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size()) {
    return std::unexpected("malformed command key " + std::string(key));
  }
  return std::optional<PluginKey>(PluginKey{std::string(rest.substr(0, bar)), std::string(rest.substr(bar + 1))});
}

Dispatcher::Dispatcher(AccessCheck access, InvokeHandler host_handler)
    : access_(std::move(access)), host_handler_(std::move(host_handler)) {}

bool Dispatcher::add_plugin(Plugin& plugin) { return plugins_.emplace(plugin.name(), &plugin).second; }

Plugin* Dispatcher::plugin(std::string_view name) const {
  auto it = plugins_.find(name);
  return it == plugins_.end() ? nullptr : it->second;
}

void Dispatcher::dispatch(AppHandle& app, CommandCall call, bool local_origin) const {
  auto key = parse_command_key(call.name);
  if (!key) {
    call.responder.reject(key.error());
    return;
  }
  // The check gets the full name, prefix included, and runs before any handler, so a refused call
  // has no effect.
  auto scopes = access_(AccessRequest{call.name, call.webview_label, local_origin});
  if (!scopes) {
    call.responder.reject(scopes.error());
    return;
  }
  // A command that throws must not take the event loop down with it; the page
  // gets a plain failure and the log keeps the reason.
  try {
    bool handled = false;
    if (const auto& plugin_key = *key) {
      if (Plugin* target = plugin(plugin_key->plugin)) {
        handled = target->handle(app, plugin_key->command, call, *scopes);
      }
    } else if (host_handler_) {
      handled = host_handler_(app, call);
    }
    // False means that nobody knew the command. A handler that answers later must move the
    // responder out of the call, because the call ends with this function and an unanswered
    // responder then rejects.
    if (!handled) call.responder.reject(not_found(call.name));
  } catch (const std::exception& e) {
    log::error("webshell::bridge", "command " + call.name + " failed: " + e.what());
    // This does nothing if the command had already answered or moved the responder away before it
    // threw.
    call.responder.reject("command " + call.name + " failed");
  } catch (...) {
    log::error("webshell::bridge", "command " + call.name + " failed");
    call.responder.reject("command " + call.name + " failed");
  }
}

}  // namespace webshell::bridge
