#pragma once
// How one conversion becomes an FFmpeg command line, and how FFmpeg's output
// is read back. Pure functions, so a table of cases covers every format.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "norvo/sidecar/audio_encoding.hpp"

namespace norvo::audio_module {

struct ProcessingOptions {
  std::string channel_mode = "source";  // "source", "stereo", "mono"
  std::string loudness = "off";         // "off", "streaming", "album", "voice"
  double loudness_target_lufs = -14;
  std::string trim_silence = "off";  // "off", "edges"
  bool keep_metadata = true;         // copy the source's tags
};

// Codec, rate and muxer arguments for the format and its resolved settings.
std::vector<std::string> encoder_arguments(std::string_view format_id, const sidecar::audio::FormatEncoding& encoding);

// The audio filter and channel arguments for the processing options.
std::vector<std::string> processing_arguments(const ProcessingOptions& options);

struct EncodeRequest {
  std::string input_file;
  std::string output_file;  // where FFmpeg writes (a temporary file)
  std::string format_id;
  sidecar::audio::FormatEncoding encoding;
  ProcessingOptions processing;
  std::optional<double> start_seconds;
  std::optional<double> duration_seconds;
  // The source arrives on standard input as interleaved 32-bit float stereo
  // at 44.1 kHz (a rendered MIDI file) instead of being read from
  // `input_file`.
  bool pcm_input = false;
};

// FFmpeg's input arguments for raw PCM on standard input, as above.
std::vector<std::string> pcm_input_arguments();

// The complete argument list (without the program). Paths are passed with the
// "file:" prefix so a name can never be read as an option or a protocol.
std::vector<std::string> ffmpeg_arguments(const EncodeRequest& request);

// The input's duration from FFmpeg's "Duration: 00:01:02.50" line.
std::optional<double> input_duration_from_log(std::string_view log);

// The first line of FFmpeg's log that reports damaged or missing data in the
// source ("Invalid data found", "corrupt", "Header missing", a decoding
// error), without its "[decoder @ 0x…] " prefix; none for a clean decode.
std::optional<std::string> source_damage_from_log(std::string_view log);

// The last "out_time_us=" of FFmpeg's progress output, in seconds.
std::optional<double> output_time_from_progress(std::string_view progress);

// Whether the first bytes look like a file of the format's container.
bool header_matches_format(std::string_view format_id, std::string_view head);

// The MIME type of the format's files, for previews.
std::string mime_type_for(std::string_view format_id);

}  // namespace norvo::audio_module
