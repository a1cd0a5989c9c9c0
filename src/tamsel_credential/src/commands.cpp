/*
 * Reads, replaces and removes the one pairing credential held in the system keyring under a
 * service name and a fixed user. Stored text is parsed and checked again on each read, and a new
 * credential is checked before the keyring is contacted. Keyring failures are folded into a single
 * code.
 */
#include "norvo/tamsel_credential/commands.hpp"

namespace norvo::tamsel_credential {

namespace {

std::unexpected<std::string> code(const char* text) { return std::unexpected(std::string(text)); }

}  // namespace

std::expected<std::string, std::string> tamsel_credential_get(const std::string& service) {
  const std::string none = "null";
  auto secret = keyring_get(service, kKeyringUser);
  if (!secret) {
    if (secret.error() == KeyringError::NoEntry) return none;
    return code(kStoreUnavailable);
  }
  auto credential = credential_from_text(*secret);
  // Parsing proves only the shape, so the validity rule is applied separately. An empty token
  // parses but is answered as "null", just like a missing entry.
  if (!credential || !is_valid(*credential)) return none;
  // The secret was read as UTF-8, so writing it back cannot fail; should it,
  // the record counts as unreadable like any other.
  return write_stored_text(*credential).value_or(none);
}

std::expected<nlohmann::json, std::string> tamsel_credential_set(const TamselCredential& credential,
                                                                 const std::string& service) {
  if (!is_valid(credential)) return code(kCredentialInvalid);
  auto text = write_stored_text(credential);
  // The validity rule does not look at encoding; text that is not UTF-8 is caught here, still
  // before the old entry is replaced.
  if (!text) return code(kCredentialInvalid);
  if (!keyring_set(service, kKeyringUser, *text)) return code(kStoreUnavailable);
  return nullptr;
}

std::expected<nlohmann::json, std::string> tamsel_credential_delete(const std::string& service) {
  auto removed = keyring_delete(service, kKeyringUser);
  // A missing entry already is the wanted result, so deleting twice succeeds both times.
  if (!removed && removed.error() != KeyringError::NoEntry) return code(kStoreUnavailable);
  return nullptr;
}

}  // namespace norvo::tamsel_credential
