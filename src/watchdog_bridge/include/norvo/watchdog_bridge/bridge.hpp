#pragma once
// The three commands of the watch-folder bridge: start (or keep) the loopback
// listener and hand out a lease, stop it with that lease, and answer a relayed
// request.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "norvo/watchdog_bridge/state.hpp"
#include "webshell/app_handle.hpp"
#include "webshell/plugin.hpp"

namespace norvo::watchdog_bridge {

inline constexpr std::uint16_t kDefaultPort = 47835;

// The two variables the bridge reads, as raw bytes (empty when unset).
struct BridgeEnvironment {
  std::optional<std::string> token;  // NORVO_AUTOMATION_API_TOKEN
  std::optional<std::string> port;   // NORVO_WATCHDOG_AUTOMATION_API_PORT
};

BridgeEnvironment read_bridge_environment();

// The bearer token, or nothing when the bridge must stay off: the variable is
// unset, not UTF-8, blank, or holds a carriage return or line feed anywhere.
std::optional<std::string> bearer_token(const std::optional<std::string>& raw);

// The port: the default when unset or not UTF-8; otherwise an optional "+"
// and decimal digits from 1 to 65535, else "Invalid Watchdog port".
std::expected<std::uint16_t, std::string> watchdog_port(const std::optional<std::string>& raw);

// `watchdog_bridge_start` with the environment given: the lease, null when no
// usable token is set, or one error sentence.
// `owner` names the web view whose page asked; the lease lapses when that page
// is replaced.
std::expected<Json, std::string> start_bridge(webshell::AppHandle& app, WatchdogBridgeState& state,
                                              const BridgeEnvironment& environment, const std::string& owner = {});

// The commands as the router calls them.
std::expected<Json, std::string> watchdog_bridge_start(webshell::AppHandle& app, WatchdogBridgeState& state,
                                                       const std::string& webview);
Json watchdog_bridge_stop(WatchdogBridgeState& state, const std::optional<std::string>& lease);
Json watchdog_bridge_reply(WatchdogBridgeState& state, const std::string& id, Json body);

// Tells the bridge when a page is replaced (a reload, or its web process ended).
std::unique_ptr<webshell::Plugin> page_watch_plugin();

}  // namespace norvo::watchdog_bridge
