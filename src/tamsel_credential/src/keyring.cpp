/*
 * Stores, reads and deletes secrets in the desktop's secret service through blocking libsecret
 * calls. Every item is addressed by two attributes, a service and a user name, under one schema,
 * so the three operations reach the same item only when given the same pair. The service text is
 * derived from the data namespace of the current release channel, which keeps channels with
 * different namespaces apart. A missing item is reported separately from a failed call.
 */
#include "norvo/tamsel_credential/keyring.hpp"

#include <libsecret/secret.h>

#include "norvo/common/text.hpp"
#include "norvo/sidecar_env/release_channel.hpp"

namespace norvo::tamsel_credential {

namespace {

// One item per service and user name; the schema name keeps these items
// apart from other applications' passwords with the same attributes.
const SecretSchema* schema() {
  // Static, because callers receive a pointer to it. The null name ends the attribute list, and
  // the names above it must match the ones passed in each call below.
  static const SecretSchema value = {"org.norvo.Suite.Credential",
                                     SECRET_SCHEMA_NONE,
                                     {
                                         {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     },
                                     0,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr};
  return &value;
}

// Frees a GError on every path; its text is dropped, never reported.
struct ErrorSlot {
  GError* error = nullptr;
  ~ErrorSlot() {
    if (error != nullptr) g_error_free(error);
  }
};

}  // namespace

// "Norvo-Suite-Beta" loses the prefix and then its dashes, giving "Norvo Suite Tamsel Beta". Plain
// "Norvo-Suite" and any namespace without the prefix both give "Norvo Suite Tamsel".
std::string service_name(std::string_view data_namespace) {
  constexpr std::string_view kPrefix = "Norvo-Suite";
  std::string_view rest = data_namespace.starts_with(kPrefix) ? data_namespace.substr(kPrefix.size()) : "";
  while (rest.starts_with('-')) rest.remove_prefix(1);
  std::string name = "Norvo Suite Tamsel";
  if (!rest.empty()) {
    name += ' ';
    name += rest;
  }
  return name;
}

std::string entry() { return service_name(sidecar_env::release_channel().namespace_); }

std::expected<std::string, KeyringError> keyring_get(const std::string& service, std::string_view user) {
  // The C calls need a terminated string, which a string_view does not promise.
  std::string user_name(user);
  ErrorSlot slot;
  SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &slot.error, "service", service.c_str(),
                                                          "username", user_name.c_str(), nullptr);
  // The error must be tested first: a null value means "no such item" only when no error was set.
  if (slot.error != nullptr) return std::unexpected(KeyringError::Failure);
  if (value == nullptr) return std::unexpected(KeyringError::NoEntry);
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  // Copied with its explicit length before the reference to the value is released.
  std::string secret(bytes, length);
  secret_value_unref(value);
  if (!valid_utf8(secret)) return std::unexpected(KeyringError::Failure);
  return secret;
}

std::expected<void, KeyringError> keyring_set(const std::string& service, std::string_view user,
                                              const std::string& secret) {
  std::string user_name(user);
  // The label is only what a keyring viewer displays; lookups go by the attributes. Storing again
  // under the same attributes replaces the secret.
  std::string label = service + " (" + user_name + ")";
  ErrorSlot slot;
  gboolean stored =
      secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
                                 &slot.error, "service", service.c_str(), "username", user_name.c_str(), nullptr);
  if (!stored || slot.error != nullptr) return std::unexpected(KeyringError::Failure);
  return {};
}

std::expected<void, KeyringError> keyring_delete(const std::string& service, std::string_view user) {
  std::string user_name(user);
  ErrorSlot slot;
  gboolean removed = secret_password_clear_sync(schema(), nullptr, &slot.error, "service", service.c_str(), "username",
                                                user_name.c_str(), nullptr);
  if (slot.error != nullptr) return std::unexpected(KeyringError::Failure);
  // False without an error means that nothing matched.
  if (!removed) return std::unexpected(KeyringError::NoEntry);
  return {};
}

}  // namespace norvo::tamsel_credential
