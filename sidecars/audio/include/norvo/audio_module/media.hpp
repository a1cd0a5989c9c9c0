#pragma once
// Looking into audio files and making short samples of them: loop tags,
// the sample preview of one conversion, and decoded excerpts for playback.
#include <filesystem>
#include <mutex>

#include "norvo/sidecar/command.hpp"

namespace norvo::audio_module {

using sidecar::CommandResult;
using Json = nlohmann::json;

// `probe_loop_tags`: {inputFiles} -> {results: [{inputFile, sourceHasLoopTags, error?}]}; a file that
// cannot be read has `sourceHasLoopTags` null and an `error`.
CommandResult probe_loop_tags(const Json& payload);

// True when any of the tags names a loop point (LOOPSTART, LOOP_LENGTH, ...).
bool tags_have_loop_points(const Json& tags);

/** Loop points in samples as tagged; the length comes from an end tag when no length is given. */
struct LoopPoints {
  std::optional<long long> start;
  std::optional<long long> length;
};
LoopPoints loop_points_of(const Json& tags);

// `read_audio_preview`: {path, atSeconds?, durationSeconds?} -> {mimeType, base64}, a WAV excerpt.
CommandResult read_audio_preview(const Json& payload);

// The sample preview writes to a private temporary folder, never to the
// person's output folder; each new sample replaces the previous one.
class PreviewWorkspace {
 public:
  ~PreviewWorkspace();
  CommandResult preview_conversion(const Json& payload);

 private:
  std::mutex mutex_;
  std::filesystem::path current_;
};

std::string base64_encode(std::string_view bytes);

}  // namespace norvo::audio_module
