/*
 * Converts the pairing credential between its struct and its JSON forms, and holds the rule for an
 * acceptable one. Both readers end in the same object or array reader, and reading from text adds
 * a check for repeated keys. Reading settles only shape and types, so callers must apply the
 * validity rule themselves. Errors name kinds, lengths and fields, which keeps values out of them.
 */
#include "norvo/tamsel_credential/credential.hpp"

#include <set>

#include "norvo/common/json_reader.hpp"

namespace norvo::tamsel_credential {

namespace {

using nlohmann::json;

// The kind of a JSON value as the reader's messages name it.
std::string kind_of(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer";
    case json::value_t::number_float:
      return "floating point";
    case json::value_t::string:
      return "string";
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

// Only the kind of the value goes into the message: a number in place of the token reads "invalid
// type: integer, expected a string".
std::unexpected<std::string> invalid_type(const json& value, const char* expected) {
  return std::unexpected("invalid type: " + kind_of(value) + ", expected " + expected);
}

std::expected<std::string, std::string> read_string(const json& value) {
  if (!value.is_string()) return invalid_type(value, "a string");
  return value.get<std::string>();
}

// Null becomes an empty optional, which is a success; the outer expected fails only for a value
// that is neither null nor a string.
std::expected<std::optional<std::string>, std::string> read_optional_string(const json& value) {
  if (value.is_null()) return std::optional<std::string>{};
  auto text = read_string(value);
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

std::expected<TamselCredential, std::string> from_array(const json& array) {
  auto too_short = [&] {
    return std::unexpected("invalid length " + std::to_string(array.size()) +
                           ", expected struct TamselCredential with 3 elements");
  };
  if (array.size() < 1) return too_short();
  auto url = read_string(array[0]);
  if (!url) return std::unexpected(url.error());
  if (array.size() < 2) return too_short();
  auto token = read_string(array[1]);
  if (!token) return std::unexpected(token.error());
  if (array.size() < 3) return too_short();
  auto device = read_optional_string(array[2]);
  if (!device) return std::unexpected(device.error());
  // Extra elements are reported only once the first three have been read, so a wrong type among
  // those takes precedence.
  if (array.size() > 3) {
    return std::unexpected("invalid length " + std::to_string(array.size()) + ", expected fewer elements in array");
  }
  return TamselCredential{std::move(*url), std::move(*token), std::move(*device)};
}

std::expected<TamselCredential, std::string> from_object(const json& object) {
  TamselCredential out;
  bool has_url = false;
  bool has_token = false;
  // Unknown keys are skipped. The JSON object iterates in sorted key order, so when several values
  // have a wrong type, "deviceId" is reported before "serverUrl" and "token", whatever the order
  // in the text.
  for (const auto& [key, value] : object.items()) {
    if (key == "serverUrl") {
      auto url = read_string(value);
      if (!url) return std::unexpected(url.error());
      out.server_url = std::move(*url);
      has_url = true;
    } else if (key == "token") {
      auto token = read_string(value);
      if (!token) return std::unexpected(token.error());
      out.token = std::move(*token);
      has_token = true;
    } else if (key == "deviceId") {
      auto device = read_optional_string(value);
      if (!device) return std::unexpected(device.error());
      out.device_id = std::move(*device);
    }
  }
  // Missing fields are reported after the loop, so a wrong type elsewhere comes first. The flags
  // tell an absent field from an empty string, which is accepted here.
  if (!has_url) return std::unexpected(std::string("missing field `serverUrl`"));
  if (!has_token) return std::unexpected(std::string("missing field `token`"));
  return out;
}

// The JSON layer keeps the last of two equal keys; a stored object with a
// repeated key is refused instead of being read one way or the other.
bool top_level_key_repeated(std::string_view text) {
  std::set<std::string> seen;
  bool repeated = false;
  json::parser_callback_t watch = [&](int depth, json::parse_event_t event, json& parsed) {
    // Keys of the outermost object arrive at depth 1. In {"token":"a","token":"b"} the second
    // insert fails and sets the flag, while a "token" inside a nested object has a greater depth
    // and is ignored.
    if (event == json::parse_event_t::key && depth == 1 && !seen.insert(parsed.get<std::string>()).second) {
      repeated = true;
    }
    // Returning true keeps each element, so the parser goes on through the whole text.
    return true;
  };
  [[maybe_unused]] json parsed = json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
  return repeated;
}

}  // namespace

bool is_valid(const TamselCredential& credential) {
  const std::string& url = credential.server_url;
  bool known_scheme = url.starts_with("https://") || url.starts_with("http://");
  return !credential.token.empty() && credential.token.size() <= kMaxTokenBytes && known_scheme &&
         url.size() <= kMaxServerUrlBytes;
}

std::expected<std::string, std::string> write_stored_text(const TamselCredential& credential) {
  // The ordered type keeps insertion order; the plain one would sort "deviceId" to the front and
  // change the stored text.
  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  record["serverUrl"] = credential.server_url;
  record["token"] = credential.token;
  record["deviceId"] = credential.device_id ? nlohmann::ordered_json(*credential.device_id) : nullptr;
  try {
    // Serialising throws on a string that is not valid UTF-8, and the catch turns that into an
    // ordinary error without the library's message.
    return record.dump();
  } catch (const nlohmann::json::exception&) {
    return std::unexpected(std::string("the credential is not UTF-8 text"));
  }
}

std::expected<TamselCredential, std::string> credential_from_json(const json& value) {
  if (value.is_object()) return from_object(value);
  if (value.is_array()) return from_array(value);
  return invalid_type(value, "struct TamselCredential");
}

std::expected<TamselCredential, std::string> credential_from_text(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return std::unexpected(parsed.error());
  // The text is parsed a second time for this check, because the finished value no longer shows
  // that a key came twice. Arrays have no keys and skip it.
  if (parsed->is_object() && top_level_key_repeated(text)) {
    return std::unexpected(std::string("a key is repeated"));
  }
  return credential_from_json(*parsed);
}

}  // namespace norvo::tamsel_credential
