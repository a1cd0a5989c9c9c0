#pragma once
// The release channel and data namespace of this build, fixed once per process
// and handed to module processes through the environment.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace norvo::sidecar_env {

struct ReleaseChannel {
  std::string channel;     // "stable", "staging" or "dev"
  std::string namespace_;  // "Norvo-Suite" or "Norvo-Suite-<letters>"

  bool operator==(const ReleaseChannel&) const = default;
};

ReleaseChannel stable();

// True for exactly "Norvo-Suite", or "Norvo-Suite-" followed by one or more
// ASCII letters.
bool valid_namespace(std::string_view ns);

// The namespace without its hyphens ("Norvo-Suite" gives "NorvoSuite").
std::string compact_namespace(const ReleaseChannel& value);

// Chooses the pair from the plugin settings (the "norvoSuite" entry); any
// unexpected shape or combination gives `stable()`.
ReleaseChannel choose_release_channel(const nlohmann::json& plugin_settings);

// The process-wide value. A reader that comes first pins it to `stable()`.
const ReleaseChannel& release_channel();

// Fixes the value from the plugin settings unless it is already fixed, then
// sets NORVO_RELEASE_CHANNEL and NORVO_APP_DATA_NAMESPACE from the value that
// stands. Call only while the process has a single thread.
void export_release_channel(const nlohmann::json& plugin_settings);

}  // namespace norvo::sidecar_env
