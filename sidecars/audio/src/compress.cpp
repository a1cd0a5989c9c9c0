#include "norvo/audio_module/compress.hpp"

#include <algorithm>
#include <cmath>

namespace norvo::audio_module {

namespace {

using sidecar::audio::FormatEncoding;

// Aiming a little below the source leaves room for the container's own bytes.
constexpr double kTargetShare = 0.85;

// The lowest average bitrate libvorbis takes for stereo at common rates.
constexpr double kVorbisLowestKbps = 32;

}  // namespace

std::optional<FormatEncoding> smaller_encoding(std::string_view format, const FormatEncoding& used,
                                               double source_kbps) {
  if (format == "flac") {
    double level = used.use_direct_value ? used.direct_value : std::round((used.quality_level - 1) * 8 / 9);
    if (level >= 12) return std::nullopt;
    return FormatEncoding{"vbr", true, used.quality_level, 12};
  }
  if (!std::isfinite(source_kbps) || source_kbps <= 0) return std::nullopt;
  double target = source_kbps * kTargetShare;
  if (format == "ogg-vorbis") {
    // Vorbis qualities hardly shrink dense material below the lowest step;
    // an average bitrate aims at the target directly.
    double rate = std::floor(target / 8) * 8;
    if (rate < kVorbisLowestKbps) return std::nullopt;
    return FormatEncoding{"cbr", true, used.quality_level, rate};
  }
  if (!sidecar::audio::has_encoding_spec(format)) return std::nullopt;
  // The largest constant rate the format allows at or below the target.
  std::optional<double> best;
  for (double candidate = 8; candidate <= 640; candidate += 8) {
    if (candidate > target) break;
    if (sidecar::audio::direct_value_allowed(format, "cbr", candidate)) best = candidate;
  }
  if (!best) return std::nullopt;
  return FormatEncoding{"cbr", true, used.quality_level, *best};
}

CompressOutcome settle_compressed_size(
    std::string_view format, const FormatEncoding& used, std::uintmax_t input_bytes, std::uintmax_t output_bytes,
    std::optional<double> duration_seconds,
    const std::function<std::optional<std::uintmax_t>(const FormatEncoding&)>& encode,
    const std::function<bool()>& keep_source) {
  CompressOutcome outcome{input_bytes, output_bytes, false, false};
  if (output_bytes < input_bytes) return outcome;
  double seconds = duration_seconds.value_or(0);
  auto kbps = [&](std::uintmax_t bytes) { return seconds > 0 ? static_cast<double>(bytes) * 8 / seconds / 1000 : 0; };
  if (auto smaller = smaller_encoding(format, used, kbps(input_bytes))) {
    outcome.retried = true;
    if (auto size = encode(*smaller); size && *size > 0 && *size < input_bytes) {
      outcome.output_bytes = *size;
      return outcome;
    }
  }
  if (keep_source()) {
    outcome.output_bytes = input_bytes;
    outcome.kept_original = true;
  }
  return outcome;
}

}  // namespace norvo::audio_module
