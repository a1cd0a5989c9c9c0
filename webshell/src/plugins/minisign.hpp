#pragma once
// Minisign signatures (Ed25519): the public key of the update feed and the
// signature of every downloaded update, checked before it is used.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace webshell::plugins {

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

// Strict standard base64 (padding required); empty on any stray character.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);
std::string base64_encode(std::span<const std::uint8_t> bytes);

// Reads a public key given as the key file's text, as base64 of that text
// (how build settings carry it), or as the bare key line.
std::expected<MinisignKey, std::string> parse_minisign_key(std::string_view text);

struct VerifiedSignature {
  std::string trusted_comment;
};

// Checks `data` against a signature given as the signature file's text or
// as base64 of it: the key id must match, the signature over the data (or,
// for the prehashed form, over its BLAKE2b-512 digest) must hold, and so
// must the global signature over that signature and the trusted comment.
std::expected<VerifiedSignature, std::string> verify_minisign(const MinisignKey& key, std::string_view signature,
                                                              std::span<const std::uint8_t> data);

}  // namespace webshell::plugins
