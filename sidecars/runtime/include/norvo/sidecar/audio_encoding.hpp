#pragma once
// The audio output formats and their encoding model (quality scale, rate
// control, allowed direct values). The audio module encodes by it and the
// preset service checks saved encodings against it, so both read one table.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace norvo::sidecar::audio {

struct OutputFormat {
  std::string_view id;
  std::string_view label;
  std::string_view extension;
  bool lossless;
  bool holds_loop_tags;
};

// The twelve formats, in the order the user sees them.
const std::vector<OutputFormat>& output_formats();
const OutputFormat* find_output_format(std::string_view id);

// Lower-cases the name; the aliases "m4a", "alac" and "ogg" give "m4a-aac",
// "m4a-alac" and "ogg-opus"; anything else gives nothing.
std::optional<std::string> normalize_output_format(std::string_view name);

// "song" + "ogg-opus" gives "song.opus.ogg", "m4a-alac" "song.alac.m4a".
std::string output_file_name(std::string_view base_name, std::string_view format_id);

// One format's settings: `rateControl` "vbr"/"cbr", `useDirectValue`,
// `qualityLevel` 1..10 and `directValue`.
struct FormatEncoding {
  std::string rate_control;
  bool use_direct_value = false;
  double quality_level = 6;
  double direct_value = 128;
};

// Whether the format has encoding settings at all (wav, aiff and ALAC do not).
bool has_encoding_spec(std::string_view format_id);

// The format's default settings at the given quality level.
FormatEncoding default_encoding(std::string_view format_id, double level = 6);

// Reads a stored or sent settings object the forgiving way the wizard does:
// missing or odd fields fall back to the defaults.
FormatEncoding resolve_encoding(std::string_view format_id, const nlohmann::json* stored, double fallback_level);

// True when `value` is an allowed direct value for the format in that rate
// control (the bitrate lists and the ranges on their step grid).
bool direct_value_allowed(std::string_view format_id, std::string_view rate_control, double value);

// The checks a saved preset's encoding entry must pass; the error is the
// sentence shown to the person.
std::optional<std::string> check_preset_encoding(std::string_view format_id, const nlohmann::json& settings);

}  // namespace norvo::sidecar::audio
