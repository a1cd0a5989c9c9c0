#pragma once
// Saved presets: the settings schema of every tool, the checks a preset and a
// preset file must pass, the one JSON store they live in, and the "--presets"
// mode that serves the host's preset command.
#include <expected>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace norvo::sidecar::presets {

using Json = nlohmann::json;

inline constexpr std::size_t kMaxPresetBytes = 65536;
inline constexpr std::size_t kMaxPresetsPerFile = 1000;
inline constexpr std::size_t kMaxPresetFileBytes = 1048576;

// {"defs": {...}, "operations": {<operation>: <settings schema>}}: the schema
// of every operation's settings, as data. The "schema" action returns it.
const Json& settings_schemas();

// The normalised preset (trimmed name, sanitised settings) or the sentence
// that tells the person what is wrong.
std::expected<Json, std::string> validate_preset(const Json& value);

// {kind, schemaVersion, presets} with every preset validated, or a sentence.
std::expected<Json, std::string> validate_preset_file(const Json& value);

// The preset library: one JSON document holding every saved preset.
class PresetStore {
 public:
  explicit PresetStore(std::filesystem::path file);
  std::expected<Json, std::string> list() const;
  // Replaces a preset with the same id or appends a new one; returns the
  // stored preset.
  std::expected<Json, std::string> save(const Json& preset);
  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
};

// "<suite data dir>/presets/presets.json".
std::filesystem::path default_store_file();

// Answers one request object; the reply is {ok, data} or {ok, error}.
Json handle_request(const Json& request, PresetStore& store);

// The "--presets" mode: one request line in, one reply document out.
int run_preset_mode(int input_fd = 0, int output_fd = 1);

}  // namespace norvo::sidecar::presets
