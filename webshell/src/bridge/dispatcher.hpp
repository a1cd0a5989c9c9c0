#pragma once
// Routes a checked command call: the access tables first, then
// "plugin:<name>|<command>" keys to the plugin of that name and every other
// key to the host's invoke handler.
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "webshell/acl.hpp"
#include "webshell/plugin.hpp"

namespace webshell::bridge {

struct PluginKey {
  std::string plugin;
  std::string command;
};

// Splits "plugin:<name>|<command>"; empty for a bare host command. A key that
// starts with "plugin:" but lacks either part is malformed.
std::expected<std::optional<PluginKey>, std::string> parse_command_key(std::string_view key);

class Dispatcher {
 public:
  using AccessCheck = std::function<std::expected<CommandScopes, std::string>(const AccessRequest&)>;

  Dispatcher(AccessCheck access, InvokeHandler host_handler);

  // The plugin must outlive the dispatcher. A second plugin of the same name
  // is refused.
  bool add_plugin(Plugin& plugin);
  Plugin* plugin(std::string_view name) const;

  // Answers every call exactly once through its responder, whatever happens.
  // Main thread only (plugins and the host handler run here).
  void dispatch(AppHandle& app, CommandCall call, bool local_origin) const;

 private:
  AccessCheck access_;
  InvokeHandler host_handler_;
  std::map<std::string, Plugin*, std::less<>> plugins_;
};

}  // namespace webshell::bridge
