/*
 * Decides whether a preset or a preset file is acceptable and returns a normalised copy of it.
 * validate_preset checks the outer fields, then passes the settings through three stages in a
 * fixed order: sanitize copies them and refuses forbidden content, check_value compares the copy
 * with the operation's schema, and semantic_checks tests rules that span several values. Each
 * stage relies on the one before. validate_preset_file applies the same path to each entry and
 * adds the rules for the file as a whole. The first problem found ends the check and is returned
 * as a sentence.
 */
#include <algorithm>
#include <cctype>
#include <cmath>
#include <regex>
#include <set>

#include "norvo/common/json_reader.hpp"
#include "norvo/common/text.hpp"
#include "norvo/sidecar/audio_encoding.hpp"
#include "norvo/sidecar/presets.hpp"

namespace norvo::sidecar::presets {

namespace {

// The settings object itself is depth 0, so a value at depth 16 is still accepted and one at 17 is
// refused.
constexpr int kMaxSettingsDepth = 16;
constexpr std::size_t kMaxListItems = 256;
// The default for texts whose schema gives no "max", counted in UTF-16 units rather than bytes.
constexpr std::size_t kMaxTextLength = 4096;
// Applies in both directions for "number", while "whole" starts at 0, unless the schema sets its
// own bounds.
constexpr double kDefaultNumberBound = 1000000;

using Check = std::expected<void, std::string>;

// Lengths are counted the way the front end counts them (UTF-16 code
// units), so both sides accept exactly the same names.
std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    // Continuation bytes have the form 10xxxxxx and belong to a character that was already counted
    // at its first byte.
    if ((byte & 0xC0) == 0x80) continue;
    // A first byte of 0xF0 or more starts a four-byte character, which UTF-16 stores as a
    // surrogate pair. So "é" counts 1 and an emoji such as U+1F600 counts 2.
    units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The key is lowered before the lookup, so entries in the set must be lower case or they will not
// match. Endings are tested as well: "apiToken" is refused, while "tokenCount" passes.
bool forbidden_key(std::string_view key) {
  static const std::set<std::string> names = {"__proto__", "constructor", "prototype",     "sessionid",  "planid",
                                              "inputfile", "outputfile",  "sourceentries", "outputpath", "outputroot"};
  std::string name = lower(key);
  return names.contains(name) || name.ends_with("token") || name.ends_with("password") || name.ends_with("secret");
}

// Copies the settings, refusing what a preset must never carry: deep
// nesting, keys that name paths, plans or secrets, and non-JSON values.
std::expected<Json, std::string> sanitize(const Json& value, int depth) {
  // The limit also bounds the recursion here, and in check_value afterwards, which sees only what
  // came through.
  if (depth > kMaxSettingsDepth) return std::unexpected(std::string("Preset settings are too deeply nested."));
  if (value.is_object()) {
    Json copy = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (forbidden_key(it.key())) return std::unexpected("Preset settings cannot contain " + it.key() + ".");
      auto item = sanitize(it.value(), depth + 1);
      if (!item) return item;
      copy[it.key()] = std::move(*item);
    }
    return copy;
  }
  if (value.is_array()) {
    // The list limit is tested before any element is copied.
    if (value.size() > kMaxListItems)
      return std::unexpected(std::string("Preset settings must contain finite JSON values."));
    Json copy = Json::array();
    for (const auto& element : value) {
      auto item = sanitize(element, depth + 1);
      if (!item) return item;
      copy.push_back(std::move(*item));
    }
    return copy;
  }
  if (value.is_number() && !std::isfinite(value.get<double>())) {
    return std::unexpected(std::string("Preset settings must contain finite JSON values."));
  }
  // What is left over after these types, such as nlohmann's binary values, has no JSON form and is
  // refused.
  if (value.is_null() || value.is_boolean() || value.is_string() || value.is_number()) return value;
  return std::unexpected(std::string("Preset settings must contain finite JSON values."));
}

// Follows references by name until a schema without "ref" is reached, so a definition may point to
// another one. The definitions must not form a circle, and the named one must exist. A reference
// can be returned because the schemas are static.
const Json& resolve(const Json& schema) {
  if (schema.is_object() && schema.contains("ref")) {
    return resolve(settings_schemas()["defs"][schema["ref"].get<std::string>()]);
  }
  return schema;
}

// A schema may be just a word, such as "text", or an object. "enum" and "any" are recognised by
// their key, and other objects name their shape in "t".
std::string shape_of(const Json& schema) {
  if (schema.is_string()) return schema.get<std::string>();
  if (schema.contains("enum")) return "enum";
  if (schema.contains("any")) return "any";
  return schema["t"].get<std::string>();
}

double bound(const Json& schema, const char* key, double fallback) {
  // A schema written as a bare word has no place for bounds, so it gets the fallback.
  if (schema.is_object() && schema.contains(key)) return schema[key].get<double>();
  return fallback;
}

// Walks the value and its schema together. The path grows on the way down, so an error names the
// exact spot, for example "settings.outputTargets[0].id is required.".
Check check_value(const Json& value, const Json& raw_schema, const std::string& path) {
  const Json& schema = resolve(raw_schema);
  std::string shape = shape_of(schema);
  auto fail = [&](const std::string& what) { return std::unexpected(path + " " + what); };
  if (shape == "enum") {
    const auto& values = schema["enum"];
    if (std::find(values.begin(), values.end(), value) == values.end()) return fail("has an unsupported value.");
    return {};
  }
  if (shape == "any") {
    for (const auto& alternative : schema["any"]) {
      // The first alternative that fits is enough. The messages of those that failed are dropped,
      // because none of them alone describes the problem.
      if (check_value(value, alternative, path)) return {};
    }
    return fail("has an invalid value.");
  }
  if (shape == "null") return value.is_null() ? Check{} : fail("has an invalid value.");
  if (shape == "text") {
    if (!value.is_string()) return fail("must be a string.");
    std::size_t limit = static_cast<std::size_t>(bound(schema, "max", kMaxTextLength));
    if (utf16_length(value.get_ref<const std::string&>()) > limit) return fail("is too long.");
    return {};
  }
  if (shape == "flag") return value.is_boolean() ? Check{} : fail("must be a boolean.");
  if (shape == "number" || shape == "whole") {
    // Anything but a finite number in range, text included, is out of range.
    if (!value.is_number()) return fail("is out of range.");
    double number = value.get<double>();
    // A whole number may not be negative unless the schema gives a lower "min".
    double min = bound(schema, "min", shape == "whole" ? 0 : -kDefaultNumberBound);
    double max = bound(schema, "max", kDefaultNumberBound);
    // Whole is judged by value and not by JSON type: 2.0 equals its floor and passes, 2.5 has the
    // floor 2 and is refused.
    if (!std::isfinite(number) || (shape == "whole" && number != std::floor(number)) || number < min || number > max) {
      return fail("is out of range.");
    }
    return {};
  }
  if (shape == "list") {
    // A schema can set the smallest size; the largest is the same for each list.
    std::size_t min = static_cast<std::size_t>(bound(schema, "min", 0));
    if (!value.is_array() || value.size() < min || value.size() > kMaxListItems)
      return fail("has an invalid collection.");
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto item = check_value(value[i], schema["of"], path + "[" + std::to_string(i) + "]"); !item) return item;
    }
    return {};
  }
  if (shape == "map") {
    if (!value.is_object()) return fail("must be an object.");
    for (auto it = value.begin(); it != value.end(); ++it) {
      // A map may use any key here, but its values share one schema. Forbidden keys were already
      // refused by sanitize.
      if (auto item = check_value(it.value(), schema["of"], path + "." + it.key()); !item) return item;
    }
    return {};
  }
  // An object with exactly its listed keys.
  if (!value.is_object()) return fail("must be an object.");
  const Json& keys = schema["keys"];
  std::set<std::string> optional;
  if (schema.contains("optional")) {
    for (const auto& key : schema["optional"]) optional.insert(key.get<std::string>());
  }
  // Two passes are needed: this one finds missing and wrong values, the next finds keys the schema
  // does not know. A missing key is passed over only when the schema lists it as optional.
  for (auto it = keys.begin(); it != keys.end(); ++it) {
    if (!value.contains(it.key())) {
      if (optional.contains(it.key())) continue;
      return std::unexpected(path + "." + it.key() + " is required.");
    }
    if (auto item = check_value(value[it.key()], it.value(), path + "." + it.key()); !item) return item;
  }
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (!keys.contains(it.key())) return std::unexpected(path + "." + it.key() + " is unsupported.");
  }
  return {};
}

// Compares each pair, which works for any JSON value without an ordering or hash. At the list
// limit of 256 that is 32640 comparisons at most. A value that is not a list has no duplicates.
bool has_duplicates(const Json& list) {
  if (!list.is_array()) return false;
  for (std::size_t i = 0; i < list.size(); ++i) {
    for (std::size_t j = i + 1; j < list.size(); ++j) {
      if (list[i] == list[j]) return true;
    }
  }
  return false;
}

// Rules that a schema for single values cannot express. Values are read here without type tests,
// so this must run after check_value.
Check semantic_checks(const std::string& operation, const Json& settings) {
  if (auto it = settings.find("outputEncodingByFormat"); it != settings.end() && it->is_object()) {
    for (auto entry = it->begin(); entry != it->end(); ++entry) {
      if (auto problem = audio::check_preset_encoding(entry.key(), entry.value())) return std::unexpected(*problem);
    }
  }
  // Equal times are refused as well, so start 5 and end 5 is not a clip.
  if (operation == "video.clip" && settings["end"].get<double>() <= settings["start"].get<double>()) {
    return std::unexpected(std::string("Clip end must follow its start."));
  }
  for (const char* key : {"outputFormats", "playlistFormats", "targets"}) {
    if (auto it = settings.find(key); it != settings.end() && has_duplicates(*it)) {
      return std::unexpected(std::string("Preset selections must be unique."));
    }
  }
  if (auto it = settings.find("outputTargets"); it != settings.end() && it->is_array()) {
    std::set<std::string> ids;
    for (const auto& target : *it) {
      // insert reports false in "second" when the id is already in the set.
      if (!ids.insert(target["id"].get<std::string>()).second) {
        return std::unexpected(std::string("Video target IDs must be unique."));
      }
    }
  }
  return {};
}

}  // namespace

std::expected<Json, std::string> validate_preset(const Json& value) {
  if (!value.is_object()) return std::unexpected(std::string("Expected a preset object."));
  static const std::set<std::string> fields = {"id", "name", "description", "revision", "operation", "settings"};
  // Unknown fields are refused rather than dropped, so the sender learns that they would not be
  // kept.
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (!fields.contains(it.key())) return std::unexpected("Unknown preset field: " + it.key() + ".");
  }
  static const std::regex id_rule("^[A-Za-z0-9_-]{1,128}$");
  auto id = value.find("id");
  if (id == value.end() || !id->is_string() || !std::regex_match(id->get_ref<const std::string&>(), id_rule)) {
    return std::unexpected(std::string("Preset ID must be 1-128 letters, numbers, hyphens or underscores."));
  }
  auto name = value.find("name");
  std::string trimmed;
  if (name != value.end() && name->is_string())
    trimmed = std::string(norvo::trim_unicode(name->get_ref<const std::string&>()));
  if (trimmed.empty() || utf16_length(trimmed) > 100) {
    return std::unexpected(std::string("Preset name must be 1-100 characters."));
  }
  auto description = value.find("description");
  // The description must be present, but it may be an empty string.
  if (description == value.end() || !description->is_string() ||
      utf16_length(description->get_ref<const std::string&>()) > 1000) {
    return std::unexpected(std::string("Preset description must be at most 1000 characters."));
  }
  auto revision = value.find("revision");
  // The number is tested by value, so 1.0 is accepted and 0 and 1.5 are refused.
  if (revision == value.end() || !revision->is_number() || revision->get<double>() < 1 ||
      revision->get<double>() != std::floor(revision->get<double>()) || revision->get<double>() > 9007199254740991.0) {
    return std::unexpected(std::string("Preset revision must be a positive integer."));
  }
  auto operation = value.find("operation");
  const Json& operations = settings_schemas()["operations"];
  // The name must be known before the schema is fetched below, because the const lookup needs an
  // existing key.
  if (operation == value.end() || !operation->is_string() || !operations.contains(operation->get<std::string>())) {
    return std::unexpected(std::string("Unsupported preset operation."));
  }
  const std::string op = operation->get<std::string>();
  auto settings = value.find("settings");
  if (settings == value.end() || !settings->is_object()) {
    return std::unexpected(std::string("Preset settings must be an object."));
  }
  const Json& schema = resolve(operations[op]);
  // Top-level keys are compared first, so a preset made for another operation gets a general
  // message instead of one about a single value.
  for (auto it = settings->begin(); it != settings->end(); ++it) {
    if (!schema["keys"].contains(it.key())) {
      return std::unexpected(std::string("Preset contains settings unsupported by this operation."));
    }
  }
  for (auto it = schema["keys"].begin(); it != schema["keys"].end(); ++it) {
    // Each listed key must be present at this level, even one the schema calls optional.
    // "workflow" is the exception: check_value decides whether it may be left out.
    if (it.key() != "workflow" && !settings->contains(it.key())) {
      return std::unexpected(std::string("Preset is missing operation settings."));
    }
  }
  // From here on only the sanitized copy is used, including in the result.
  auto clean = sanitize(*settings, 0);
  if (!clean) return std::unexpected(clean.error());
  if (auto checked = check_value(*clean, schema, "settings"); !checked) return std::unexpected(checked.error());
  if (auto checked = semantic_checks(op, *clean); !checked) return std::unexpected(checked.error());
  Json preset{{"id", *id},
              {"name", trimmed},
              {"description", *description},
              {"revision", *revision},
              {"operation", op},
              {"settings", std::move(*clean)}};
  // Measured on the compact form of the finished preset, so spacing in the request does not count.
  if (norvo::to_compact_json(preset).size() > kMaxPresetBytes) {
    return std::unexpected(std::string("Preset is larger than 64 KiB."));
  }
  return preset;
}

std::expected<Json, std::string> validate_preset_file(const Json& value) {
  const std::string unsupported = "Unsupported preset file. Expected Norvo Suite presets version 1.";
  if (!value.is_object()) return std::unexpected(unsupported);
  auto kind = value.find("kind");
  auto version = value.find("schemaVersion");
  auto presets = value.find("presets");
  // The version is compared as a number, so 1.0 is as good as 1.
  if (kind == value.end() || *kind != "norvo-suite-presets" || version == value.end() || !version->is_number() ||
      version->get<double>() != 1 || presets == value.end() || !presets->is_array()) {
    return std::unexpected(unsupported);
  }
  // The three expected fields were found above, so any other count means that there are extra
  // ones.
  if (value.size() != 3) return std::unexpected(std::string("Preset file contains unsupported fields."));
  if (presets->size() > kMaxPresetsPerFile)
    return std::unexpected(std::string("A preset file can contain at most 1000 presets."));
  Json checked = Json::array();
  std::set<std::string> ids;
  for (const auto& preset : *presets) {
    // One invalid preset refuses the whole file; there is no partial result.
    auto valid = validate_preset(preset);
    if (!valid) return std::unexpected(valid.error());
    checked.push_back(*valid);
  }
  // Duplicates are looked for after validation, when each entry is known to have a string id. An
  // empty list passes and gives an empty file.
  for (const auto& preset : checked) {
    if (!ids.insert(preset["id"].get<std::string>()).second) {
      return std::unexpected(std::string("Preset file contains duplicate IDs."));
    }
  }
  return Json{{"kind", "norvo-suite-presets"}, {"schemaVersion", 1}, {"presets", std::move(checked)}};
}

}  // namespace norvo::sidecar::presets
