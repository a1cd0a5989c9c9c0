/*
 * Decides which encoder settings each output format accepts and turns stored settings into usable
 * ones. Two constant tables drive it: one lists the output formats, the other gives rate control
 * and limits for the formats that have an encoder value to choose. constraint_for turns a format
 * and a rate control into a range or a list of values, and both the defaults and the checks read
 * from it. resolve_encoding falls back and rounds where input is unusable, while
 * check_preset_encoding refuses it with a message, so both must use the same quality grid.
 */
#include "norvo/sidecar/audio_encoding.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace norvo::sidecar::audio {

namespace {

// Steps such as 0.1 have no exact binary form, so values are compared with this slack and not with
// ==.
constexpr double kTolerance = 0.000001;

// Steps are counted from `min`, not from zero, so moving `min` shifts the whole grid of allowed
// values.
struct Range {
  double min, max, step, fallback;
};

// Either `range` is set, or it is empty and `values` lists the allowed numbers; allowed_by ignores
// `values` when a range is present.
struct DirectConstraint {
  std::optional<Range> range;
  std::vector<double> values;
  double fallback = 0;
};

// A "vbr-cbr" format has a second scale for vbr that `range` does not describe; constraint_for
// holds it.
struct EncodingSpec {
  std::string_view format;
  std::string_view kind;  // "vbr-cbr", "vbr-only", "bitrate", "compression"
  std::string_view default_rate_control;
  Range range;
};

// Built on first use and not changed afterwards, so the pointers find_spec hands out stay valid
// while the program runs.
const std::vector<EncodingSpec>& specs() {
  static const std::vector<EncodingSpec> table = {
      {"mp3", "vbr-cbr", "vbr", {32, 320, 8, 128}},        {"m4a-aac", "vbr-cbr", "cbr", {32, 512, 8, 256}},
      {"ogg-vorbis", "vbr-only", "vbr", {-1, 10, 0.1, 4}}, {"ogg-opus", "bitrate", "cbr", {16, 512, 8, 64}},
      {"opus", "bitrate", "cbr", {16, 512, 8, 96}},        {"wma", "bitrate", "cbr", {32, 320, 8, 128}},
      {"ac3", "bitrate", "cbr", {96, 640, 32, 384}},       {"mp2", "bitrate", "cbr", {32, 384, 8, 192}},
      {"flac", "compression", "vbr", {0, 12, 1, 5}},
  };
  return table;
}

// Null does not mean an unknown format: wav, aiff and m4a-alac are output formats without a row
// here.
const EncodingSpec* find_spec(std::string_view format) {
  for (const auto& spec : specs()) {
    if (spec.format == format) return &spec;
  }
  return nullptr;
}

// The rate control changes the answer only for mp3 and m4a-aac. With "vbr", mp3 takes 0 to 9 in
// whole steps; with anything else it takes the bitrate list below.
std::optional<DirectConstraint> constraint_for(std::string_view format, std::string_view rate_control) {
  const EncodingSpec* spec = find_spec(format);
  if (!spec) return std::nullopt;
  if (spec->kind == "vbr-cbr" && rate_control == "vbr") {
    if (format == "mp3") return DirectConstraint{Range{0, 9, 1, 4}, {}, 4};
    return DirectConstraint{Range{0.1, 10, 0.1, 2}, {}, 2};
  }
  // A list is needed where the gaps are uneven: mp3 goes from 56 to 64 and then to 80, and a range
  // with step 8 would also let 72 through.
  if (format == "mp3")
    return DirectConstraint{std::nullopt, {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}, 128};
  if (format == "mp2")
    return DirectConstraint{std::nullopt, {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384}, 192};
  if (format == "ac3")
    return DirectConstraint{std::nullopt, {96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640}, 384};
  if (format == "wma") return DirectConstraint{std::nullopt, {32, 48, 64, 80, 96, 112, 128, 160, 192, 256, 320}, 128};
  return DirectConstraint{spec->range, {}, spec->range.fallback};
}

// These formats keep quality levels such as 7.5; the others are held to whole levels.
bool half_step_format(std::string_view format) {
  return format == "opus" || format == "ogg-opus" || format == "ogg-vorbis" || format == "m4a-aac";
}

bool allowed_by(const DirectConstraint& constraint, double value) {
  if (!std::isfinite(value)) return false;
  if (!constraint.range) {
    return std::any_of(constraint.values.begin(), constraint.values.end(),
                       [&](double allowed) { return std::abs(allowed - value) <= kTolerance; });
  }
  const Range& range = *constraint.range;
  if (value < range.min - kTolerance || value > range.max + kTolerance) return false;
  double steps = (value - range.min) / range.step;
  // The distance to the nearest step is multiplied back by the step, so the slack is in the
  // value's own units. For opus, 104 is 11 steps above 16 and passes; 100 is 10.5 steps, which is
  // 4 off, and is refused.
  return std::abs(steps - std::round(steps)) * range.step <= kTolerance;
}

}  // namespace

const std::vector<OutputFormat>& output_formats() {
  static const std::vector<OutputFormat> table = {
      {"wav", "WAV", "wav", true, false},
      {"flac", "FLAC", "flac", true, true},
      {"aiff", "AIFF", "aiff", true, true},
      {"mp3", "MP3", "mp3", false, true},
      {"m4a-aac", "M4A / AAC", "m4a", false, false},
      {"m4a-alac", "M4A / ALAC (Lossless)", "m4a", true, false},
      {"ogg-vorbis", "OGG Vorbis", "ogg", false, true},
      {"ogg-opus", "OGG Opus", "ogg", false, true},
      {"opus", "Opus", "opus", false, true},
      {"wma", "WMA", "wma", false, false},
      {"ac3", "AC3", "ac3", false, false},
      {"mp2", "MP2", "mp2", false, false},
  };
  return table;
}

const OutputFormat* find_output_format(std::string_view id) {
  for (const auto& format : output_formats()) {
    if (format.id == id) return &format;
  }
  return nullptr;
}

// Gives back an id from the format table or nothing. Case is ignored, and a bare container or
// codec name picks one variant, so "M4A" becomes "m4a-aac".
std::optional<std::string> normalize_output_format(std::string_view name) {
  std::string lower(name);
  // The lambda takes unsigned char because tolower is undefined for negative values, which
  // non-ASCII bytes are where char is signed.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (find_output_format(lower)) return lower;
  if (lower == "m4a") return "m4a-aac";
  if (lower == "alac") return "m4a-alac";
  if (lower == "ogg") return "ogg-opus";
  return std::nullopt;
}

// Two formats get a double extension because their plain one is shared: "song" would become
// "song.ogg" for both Opus and Vorbis. An id that is not in the table serves as the extension
// itself.
std::string output_file_name(std::string_view base_name, std::string_view format_id) {
  std::string name(base_name);
  if (format_id == "ogg-opus") return name + ".opus.ogg";
  if (format_id == "m4a-alac") return name + ".alac.m4a";
  const OutputFormat* format = find_output_format(format_id);
  return name + "." + std::string(format ? format->extension : format_id);
}

bool has_encoding_spec(std::string_view format_id) { return find_spec(format_id) != nullptr; }

// The direct value follows the default rate control: mp3 starts in vbr and gets 4, m4a-aac starts
// in cbr and gets 256. The level is passed through unchecked, so the caller must bring it into
// range.
FormatEncoding default_encoding(std::string_view format_id, double level) {
  const EncodingSpec* spec = find_spec(format_id);
  if (!spec) return {"vbr", false, level, 128};
  auto constraint = constraint_for(format_id, spec->default_rate_control);
  return {std::string(spec->default_rate_control), false, level, constraint ? constraint->fallback : 128};
}

// A stored member that is absent or of the wrong type is treated alike and replaced on its own, so
// one bad member does not discard the rest.
FormatEncoding resolve_encoding(std::string_view format_id, const nlohmann::json* stored, double fallback_level) {
  double level = std::isfinite(fallback_level) ? fallback_level : 6;
  if (!stored || !stored->is_object()) return default_encoding(format_id, std::clamp(level, 1.0, 10.0));
  FormatEncoding result = default_encoding(format_id, level);
  auto number = [&](const char* key) -> std::optional<double> {
    auto it = stored->find(key);
    if (it == stored->end() || !it->is_number()) return std::nullopt;
    double value = it->get<double>();
    return std::isfinite(value) ? std::optional(value) : std::nullopt;
  };
  double quality = number("qualityLevel").value_or(level);
  quality = std::clamp(quality, 1.0, 10.0);
  // With a half-step format 7.3 doubles to 14.6, rounds to 15 and gives 7.5; otherwise it gives 7.
  // Both 1 and 10 lie on either grid, so rounding after the clamp cannot leave the range.
  quality = half_step_format(format_id) ? std::round(quality * 2) / 2 : std::round(quality);
  result.quality_level = quality;
  if (auto it = stored->find("rateControl"); it != stored->end() && it->is_string()) {
    const std::string& rc = it->get_ref<const std::string&>();
    if (rc == "vbr" || rc == "cbr") result.rate_control = rc;
  }
  if (auto it = stored->find("useDirectValue"); it != stored->end() && it->is_boolean()) {
    result.use_direct_value = it->get<bool>();
  }
  if (auto direct = number("directValue")) {
    result.direct_value = *direct;
  } else if (const EncodingSpec* spec = find_spec(format_id)) {
    result.direct_value = spec->range.fallback;
  }
  return result;
}

// A format without an encoding spec has no constraint, so no value is allowed for it.
bool direct_value_allowed(std::string_view format_id, std::string_view rate_control, double value) {
  auto constraint = constraint_for(format_id, rate_control);
  return constraint && allowed_by(*constraint, value);
}

// Returns nothing when the settings are accepted, otherwise the message of the first test that
// fails. The shape test must stay first, since the typed reads after it would throw on a wrong
// type.
std::optional<std::string> check_preset_encoding(std::string_view format_id, const nlohmann::json& settings) {
  // For JSON that is not an object, find returns end(), so these lookups can run before is_object
  // is tested.
  auto field = [&](const char* key) -> const nlohmann::json* {
    auto it = settings.find(key);
    return it == settings.end() ? nullptr : &*it;
  };
  const auto* quality = field("qualityLevel");
  const auto* direct = field("directValue");
  const auto* use_direct = field("useDirectValue");
  const auto* rate = field("rateControl");
  bool shaped = settings.is_object() && quality && quality->is_number() && std::isfinite(quality->get<double>()) &&
                quality->get<double>() >= 1 && quality->get<double>() <= 10 && direct && direct->is_number() &&
                std::isfinite(direct->get<double>()) && use_direct && use_direct->is_boolean() && rate &&
                rate->is_string() && (*rate == "vbr" || *rate == "cbr");
  if (!shaped) return "Invalid native encoding settings.";
  const std::string& rate_control = rate->get_ref<const std::string&>();
  if (format_id != "mp3" && format_id != "m4a-aac") {
    bool cbr_only = format_id == "opus" || format_id == "ogg-opus" || format_id == "wma" || format_id == "ac3" ||
                    format_id == "mp2";
    if (rate_control != (cbr_only ? "cbr" : "vbr")) return "Unsupported rate control for this format.";
  }
  double level = quality->get<double>();
  double grid = half_step_format(format_id) ? level * 2 : level;
  if (std::abs(grid - std::round(grid)) > kTolerance) return "Unsupported encoder quality increment.";
  if (!find_output_format(format_id)) return "Unsupported encoding format.";
  // The direct value is held to the format's limits only when it is in use; otherwise any finite
  // number passes.
  if (use_direct->get<bool>()) {
    if (!has_encoding_spec(format_id)) return "This format does not support a direct encoding value.";
    if (!direct_value_allowed(format_id, rate_control, direct->get<double>()))
      return "Unsupported native encoder value.";
  }
  return std::nullopt;
}

}  // namespace norvo::sidecar::audio
