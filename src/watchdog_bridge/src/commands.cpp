/*
 * Turns the environment and the front end's calls into actions on the shared bridge state.
 * Starting reads the variables afresh and passes them to start_bridge; stopping ends the session
 * through the flag it shares with the accept thread; replying wakes the connection thread that
 * waits under the given id. The plugin passes page replacements on to the same state.
 */
#include <cstdlib>

#include "norvo/common/text.hpp"
#include "norvo/watchdog_bridge/bridge.hpp"

namespace norvo::watchdog_bridge {

namespace {

std::optional<std::string> raw_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

BridgeEnvironment read_bridge_environment() {
  return {raw_env("NORVO_AUTOMATION_API_TOKEN"), raw_env("NORVO_WATCHDOG_AUTOMATION_API_PORT")};
}

std::optional<std::string> bearer_token(const std::optional<std::string>& raw) {
  if (!raw || !is_valid_utf8(*raw)) return std::nullopt;
  std::string_view trimmed = trim_unicode(*raw);
  if (trimmed.empty()) return std::nullopt;
  // Checked on the untrimmed value: a token that arrives with a trailing
  // newline is treated as a mistake, not quietly repaired.
  if (raw->find_first_of("\r\n") != std::string::npos) return std::nullopt;
  return std::string(trimmed);
}

std::expected<std::uint16_t, std::string> watchdog_port(const std::optional<std::string>& raw) {
  if (!raw || !is_valid_utf8(*raw)) return kDefaultPort;
  std::string_view text = *raw;
  // One sign at most is removed, so "+80" gives 80 while "+" and "++80" are invalid.
  if (text.starts_with('+')) text.remove_prefix(1);
  const std::unexpected<std::string> invalid(std::string("Invalid Watchdog port"));
  if (text.empty()) return invalid;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return invalid;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Tested after each digit, so the value cannot overflow however long the text is: "65536" is
    // refused at its last digit.
    if (value > 65535) return invalid;
  }
  if (value == 0) return invalid;
  return static_cast<std::uint16_t>(value);
}

std::expected<Json, std::string> watchdog_bridge_start(webshell::AppHandle& app, WatchdogBridgeState& state,
                                                       const std::string& webview) {
  return start_bridge(app, state, read_bridge_environment(), webview);
}

namespace {

// Declines every command; its work is done in on_page_replaced.
class PageWatchPlugin final : public webshell::Plugin {
 public:
  std::string name() const override { return "watchdog-bridge"; }
  bool handle(webshell::AppHandle&, const std::string&, webshell::CommandCall&,
              const webshell::CommandScopes&) override {
    return false;
  }
  void on_page_replaced(webshell::AppHandle& app, std::string_view webview_label) override {
    app.state().get<WatchdogBridgeState>().page_replaced(webview_label);
  }
};

}  // namespace

std::unique_ptr<webshell::Plugin> page_watch_plugin() { return std::make_unique<PageWatchPlugin>(); }

Json watchdog_bridge_stop(WatchdogBridgeState& state, const std::optional<std::string>& lease) {
  state.session.with([&](std::optional<BridgeSession>& session) {
    // A page holding an outdated lease cannot stop a bridge that has since been leased to another
    // page.
    if (!session || !lease || session->lease != *lease) return;
    // The accept thread sees the cleared flag at its next check and then closes the listener
    // itself.
    session->running->exchange(false);
    session.reset();
  });
  return nullptr;
}

Json watchdog_bridge_reply(WatchdogBridgeState& state, const std::string& id, Json body) {
  state.pending.with([&](auto& pending) {
    auto it = pending.find(id);
    if (it == pending.end()) return;
    // Taken out before the erase, which would otherwise drop the map's reference. With the entry
    // gone, a second reply to the same id finds nothing and is ignored.
    std::shared_ptr<ReplySlot> slot = std::move(it->second);
    pending.erase(it);
    slot->send(std::move(body));
  });
  return nullptr;
}

}  // namespace norvo::watchdog_bridge
