#pragma once
// Compressing keeps each file in its own format and must never hand back a
// larger file. When the chosen quality does not make a file smaller, one
// smaller encoding is tried; when that does not either, the source is kept as
// it was. Pure rules here; the engine runs the encodes.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "norvo/sidecar/audio_encoding.hpp"

namespace norvo::audio_module {

// The encoding to try after `used` gave a file no smaller than a source of
// `source_kbps`: aimed below the source's own rate. Nothing when the format
// has no smaller setting in kind (PCM, ALAC, FLAC at its highest level, a
// bitrate already at the format's floor).
std::optional<sidecar::audio::FormatEncoding> smaller_encoding(std::string_view format_id,
                                                               const sidecar::audio::FormatEncoding& used,
                                                               double source_kbps);

struct CompressOutcome {
  std::uintmax_t input_bytes = 0;
  std::uintmax_t output_bytes = 0;
  bool kept_original = false;
  bool retried = false;
};

// Decides what a compress run keeps of one file. `encode` writes the file
// again with the given encoding into the same temporary output and returns
// its size (nothing when that encode failed); `keep_source` copies the source
// over the temporary output. `duration_seconds` is the source's length when
// known.
CompressOutcome settle_compressed_size(
    std::string_view format_id, const sidecar::audio::FormatEncoding& used, std::uintmax_t input_bytes,
    std::uintmax_t output_bytes, std::optional<double> duration_seconds,
    const std::function<std::optional<std::uintmax_t>(const sidecar::audio::FormatEncoding&)>& encode,
    const std::function<bool()>& keep_source);

// The detail a kept file shows.
inline constexpr std::string_view kKeptOriginalDetail =
    "Already smaller than compressing would make it, so it was kept as it was.";

}  // namespace norvo::audio_module
