#pragma once
// The system keyring (the freedesktop Secret Service on the session bus),
// addressed by a service name and a user name. Every call is a blocking
// round trip to another process: run it on the blocking pool only.
#include <expected>
#include <string>
#include <string_view>

namespace norvo::tamsel_credential {

enum class KeyringError {
  NoEntry,  // nothing is stored under this service and user
  Failure,  // unreachable service, refused access, a secret that is not UTF-8, ...
};

inline constexpr std::string_view kKeyringUser = "paired-device";

// "Norvo Suite Tamsel", followed by a space and the letters after
// "Norvo-Suite-" for a namespace other than the default one.
std::string service_name(std::string_view data_namespace);

// The service name of the running build's data namespace.
std::string entry();

std::expected<std::string, KeyringError> keyring_get(const std::string& service, std::string_view user);
std::expected<void, KeyringError> keyring_set(const std::string& service, std::string_view user,
                                              const std::string& secret);
std::expected<void, KeyringError> keyring_delete(const std::string& service, std::string_view user);

}  // namespace norvo::tamsel_credential
