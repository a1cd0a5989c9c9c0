/*
 * Decides which release channel and data namespace the process runs under, and holds that decision
 * for its whole life. Settings are reduced to an accepted pair or the stable default, and the
 * first caller to reach the shared cell fixes its value. Exporting must therefore come before any
 * plain read if the settings are to count.
 */
#include "norvo/sidecar_env/release_channel.hpp"

#include <cstdlib>
#include <mutex>
#include <optional>

namespace norvo::sidecar_env {

namespace {

constexpr std::string_view kDefaultNamespace = "Norvo-Suite";

// `value` is written only inside the `once` call and is constant afterwards, so references to it
// can be handed out without a lock.
struct Cell {
  std::once_flag once;
  ReleaseChannel value;
};

Cell& cell() {
  static Cell c;
  return c;
}

bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Sets the cell unless it is set already; returns the value that stands.
const ReleaseChannel& fix(const ReleaseChannel& candidate) {
  Cell& c = cell();
  // A later candidate is dropped silently, and a thread arriving during the first call waits until
  // the value is written.
  std::call_once(c.once, [&] { c.value = candidate; });
  return c.value;
}

}  // namespace

ReleaseChannel stable() { return ReleaseChannel{"stable", std::string(kDefaultNamespace)}; }

bool valid_namespace(std::string_view ns) {
  if (ns == kDefaultNamespace) return true;
  if (!ns.starts_with(kDefaultNamespace)) return false;
  std::string_view rest = ns.substr(kDefaultNamespace.size());
  // The rest must hold a hyphen and at least one more character: "-Beta" passes, "-" is too short,
  // and "2" has no hyphen. A digit or second hyphen further on fails in the loop.
  if (rest.size() < 2 || rest[0] != '-') return false;
  for (char ch : rest.substr(1)) {
    if (!ascii_letter(ch)) return false;
  }
  return true;
}

std::string compact_namespace(const ReleaseChannel& value) {
  std::string out;
  for (char ch : value.namespace_) {
    if (ch != '-') out.push_back(ch);
  }
  return out;
}

ReleaseChannel choose_release_channel(const nlohmann::json& plugin_settings) {
  if (!plugin_settings.is_object()) return stable();
  auto entry = plugin_settings.find("norvoSuite");
  if (entry == plugin_settings.end() || !entry->is_object()) return stable();
  auto channel = entry->find("channel");
  auto ns = entry->find("appDataNamespace");
  if (channel == entry->end() || ns == entry->end() || !channel->is_string() || !ns->is_string()) {
    return stable();
  }
  const auto& c = channel->get_ref<const std::string&>();
  const auto& n = ns->get_ref<const std::string&>();
  if (c == "stable" && n == kDefaultNamespace) return stable();
  // The default namespace belongs to the stable channel alone, so "dev" paired with it falls back
  // to stable, as does "stable" paired with a suffixed namespace. This keeps test builds out of
  // the stable data.
  if ((c == "staging" || c == "dev") && valid_namespace(n) && n != kDefaultNamespace) {
    return ReleaseChannel{c, n};
  }
  return stable();
}

const ReleaseChannel& release_channel() { return fix(stable()); }

void export_release_channel(const nlohmann::json& plugin_settings) {
  // The environment gets the value that stands, not the one just chosen: after an earlier read,
  // settings asking for "dev" still export "stable". Inherited variables of the same names are
  // overwritten.
  const ReleaseChannel& value = fix(choose_release_channel(plugin_settings));
  // NOLINTBEGIN(concurrency-mt-unsafe): called only while the process has a single thread.
  ::setenv("NORVO_RELEASE_CHANNEL", value.channel.c_str(), 1);
  ::setenv("NORVO_APP_DATA_NAMESPACE", value.namespace_.c_str(), 1);
  // NOLINTEND(concurrency-mt-unsafe)
}

}  // namespace norvo::sidecar_env
