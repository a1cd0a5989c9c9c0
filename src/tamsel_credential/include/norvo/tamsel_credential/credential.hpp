#pragma once
// The Tamsel archive pairing credential: its validity rule, the compact text
// it is stored as, and the readers of the command argument and stored text.
// No message of these readers ever quotes a value, so a token can never end
// up in an error text.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace norvo::tamsel_credential {

inline constexpr std::size_t kMaxTokenBytes = 4096;
inline constexpr std::size_t kMaxServerUrlBytes = 2048;

struct TamselCredential {
  std::string server_url;
  std::string token;
  std::optional<std::string> device_id;

  bool operator==(const TamselCredential&) const = default;
};

// A token of 1 to 4,096 bytes and a server URL of at most 2,048 bytes that
// begins with "https://" or "http://" (case-sensitive).
bool is_valid(const TamselCredential& credential);

// The compact stored text: serverUrl, token, deviceId (null when absent), in
// that order, non-ASCII written as UTF-8. An error when a field is not UTF-8.
std::expected<std::string, std::string> write_stored_text(const TamselCredential& credential);

// Reads an object with "serverUrl", "token" and an optional "deviceId", or
// an array of exactly those three; the error is the reader's message.
std::expected<TamselCredential, std::string> credential_from_json(const nlohmann::json& value);

// Reads the stored text: one such value with only JSON white space around it
// and no key repeated in the object.
std::expected<TamselCredential, std::string> credential_from_text(std::string_view text);

}  // namespace norvo::tamsel_credential
