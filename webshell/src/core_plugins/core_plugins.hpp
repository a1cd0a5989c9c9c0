#pragma once
// The shell's built-in plugins that need no toolkit.
#include <memory>
#include <vector>

#include "bridge/event_hub.hpp"
#include "webshell/plugin.hpp"

namespace webshell::plugins {

// emit, emit_to, listen, unlisten.
std::unique_ptr<Plugin> make_event_plugin(bridge::EventHub& hub);
// name, version, identifier, bundle_type, supports_multiple_windows,
// register_listener, remove_listener and the shell's own `shell_version`.
std::unique_ptr<Plugin> make_app_plugin(bridge::EventHub& hub);
// resolve_directory and the path text functions.
std::unique_ptr<Plugin> make_path_plugin();

// Sends each delivery to its page callback.
void deliver_all(AppHandle& app, std::vector<bridge::Delivery> deliveries);

}  // namespace webshell::plugins
