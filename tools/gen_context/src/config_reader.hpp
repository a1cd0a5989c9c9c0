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

}  // namespace gen_context
