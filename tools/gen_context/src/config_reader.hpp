#pragma once
// Reads the configuration directory (application settings, the host's
// permissions, the plugins' permission sets and the capabilities) into the
// context it describes, resolving the capabilities into grants. Build input
// is trusted, but it is still checked so a typo fails the build instead of
// silently granting or refusing a command.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "webshell/context.hpp"

namespace gen_context {

struct ConfigOptions {
  std::filesystem::path config_dir;
  bool dev_build = false;
  // Replaces the updater's public key (a release build's own feed key).
  std::optional<std::string> updater_pubkey;
  // Replaces it with the key file at this path (a test build's feed key);
  // `updater_pubkey` wins when both are given.
  std::optional<std::filesystem::path> updater_pubkey_file;
  // Further capability folders; a test build adds the grants of its test
  // hooks this way, so the release configuration never mentions them.
  std::vector<std::filesystem::path> extra_capability_dirs;
  // The feedback service's https origin, which the page may then reach.
  std::optional<std::string> feedback_origin;
  // Lets the page reach loopback servers (a test build's stand-ins for the
  // outside services); no other build admits them.
  bool loopback_connect = false;
};

struct Config {
  // Everything but the embedded files, their digests and the icon's pixels.
  webshell::Context context;
  std::vector<std::uint8_t> icon_rgba;
};

// Throws std::runtime_error with a message naming the file and field.
Config read_config(const ConfigOptions& options);

// Checks that the text is the base64 of a minisign public-key file (comment
// line, then "Ed", an 8-byte key id and a 32-byte Ed25519 key in base64).
// Throws std::runtime_error when it is not.
void check_minisign_pubkey(const std::string& base64_text);

// Checks that the text is a plain https origin: "https://", a host of
// letters, digits, "." and "-", an optional port, and nothing after it.
// Throws std::runtime_error when it is not.
void check_https_origin(const std::string& origin, const std::string& what);

}  // namespace gen_context
