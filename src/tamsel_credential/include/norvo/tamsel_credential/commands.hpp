#pragma once
// The three credential commands. Each blocks on the keyring, so the router
// runs them on the blocking pool; each answers a JSON value or one
// upper-case code, and none ever reports a secret or the keyring's own
// error text. `service` defaults to the running build's keyring entry.
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "norvo/tamsel_credential/credential.hpp"
#include "norvo/tamsel_credential/keyring.hpp"

namespace norvo::tamsel_credential {

inline constexpr const char* kCredentialInvalid = "CREDENTIAL_INVALID";
inline constexpr const char* kStoreUnavailable = "CREDENTIAL_STORE_UNAVAILABLE";

// The stored credential as JSON text written like the stored text (keys
// serverUrl, token, deviceId in that order), or "null" when none is stored or
// the stored text is not a valid credential (which then stays in the keyring
// untouched).
std::expected<std::string, std::string> tamsel_credential_get(const std::string& service = entry());

// Replaces the stored credential; an invalid one touches nothing.
std::expected<nlohmann::json, std::string> tamsel_credential_set(const TamselCredential& credential,
                                                                 const std::string& service = entry());

// Removes the stored credential; null also when nothing was stored.
std::expected<nlohmann::json, std::string> tamsel_credential_delete(const std::string& service = entry());

}  // namespace norvo::tamsel_credential
