#pragma once
// The shell's built-in plugins that need no toolkit.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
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

// Rejects a call the plugin owns; true, so a handler can end with
// `return reject(call, message)`.
inline bool reject(CommandCall& call, std::string message) {
  call.responder.reject(std::move(message));
  return true;
}

// An unsigned integer argument the command cannot do without: a missing or
// null value is refused as a missing key.
inline std::expected<std::uint64_t, std::string> required_u64(const CommandCall& call, std::string_view key) {
  auto value = arg_optional_u64(call, key);
  if (!value) return std::unexpected(value.error());
  const std::optional<std::uint64_t>& given = *value;
  if (!given) return std::unexpected(argument_error(call, key, "command is missing required key"));
  return *given;
}

}  // namespace webshell::plugins
