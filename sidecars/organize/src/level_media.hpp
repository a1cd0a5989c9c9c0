#pragma once
// The FFmpeg work of the loudness and trim tools: a two-pass EBU R128
// loudness normalisation and a cut of the silent head and tail, each
// written in the source's own format to a name the caller chose.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "norvo/sidecar/command.hpp"
#include "norvo/sidecar/tool_runner.hpp"

namespace norvo::catalog_module {

using sidecar::Json;

// What a loudness profile aims at.
struct LoudnessTarget {
  double integrated_lufs = -14;
  double true_peak_dbtp = -1;
  double range_lu = 11;
};

// The profile ("streaming", "album" or "voice"; others read as streaming)
// with its true-peak and range defaults, at the given loudness.
LoudnessTarget loudness_target(const std::string& profile, double lufs);

// The encoder arguments that write audio like the source's (its extension
// and probed codec, sample rate and bit rate); nothing for a kind of file
// this cannot write back. Pure, so a table of cases can test it.
std::optional<std::vector<std::string>> encoder_args_for(const std::string& extension, const Json& media);

// Writes the audio of `source` from `start_sec` to `end_sec` into `output`.
// The error is a sentence for the person.
std::expected<void, std::string> write_trimmed(const std::filesystem::path& source, const std::filesystem::path& output,
                                               double start_sec, double end_sec, const Json& media,
                                               sidecar::ProcessGroup& group);

// Measures `source` against the target, then writes it normalised into
// `output` (FFmpeg's loudnorm in two passes, linear where it can).
std::expected<void, std::string> write_normalised(const std::filesystem::path& source,
                                                  const std::filesystem::path& output, const LoudnessTarget& target,
                                                  const Json& media, sidecar::ProcessGroup& group);

}  // namespace norvo::catalog_module
