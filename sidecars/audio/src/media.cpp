/*
 * Reads loop tags from audio files, decodes stretches or whole files for the player, and encodes
 * short samples that show what a conversion would give. Sources are checked first, then ffprobe or
 * ffmpeg does the work, and sound goes back as base64 inside JSON. MIDI has no audio of its own,
 * so it is rendered with a soundfont straight into ffmpeg's input. A conversion sample lives in a
 * temporary folder that PreviewWorkspace owns until the next sample or its destruction, and it is
 * played through the same path as any other file.
 */
#include "norvo/audio_module/media.hpp"
#include "norvo/audio_module/midi.hpp"

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "norvo/audio_module/encoder.hpp"
#include "norvo/audio_module/inputs.hpp"
#include "norvo/audio_module/payload.hpp"
#include "norvo/common/json_reader.hpp"
#include "norvo/sidecar/audio_encoding.hpp"
#include "norvo/sidecar/temp_names.hpp"
#include "norvo/sidecar/tool_failure.hpp"
#include "norvo/sidecar/tool_runner.hpp"

namespace norvo::audio_module {

namespace fs = std::filesystem;

namespace {

// The longest stretch returned as PCM; a longer request is shortened to this, not refused.
constexpr double kMaxExcerptSeconds = 120;
// A whole file is handed to the player compressed: as PCM a long track would
// be far too large for one protocol line.
constexpr double kMaxPlaybackSeconds = 30 * 60;

// Returns the path unchanged if it is absolute and names a regular file, otherwise a sentence for
// the person. Folders and empty paths are refused, so callers can hand the result to a tool.
std::expected<std::string, std::string> checked_source(const std::string& path) {
  std::error_code error;
  if (path.empty() || path.front() != '/') return std::unexpected(std::string("Give the file's full path."));
  if (!fs::is_regular_file(path, error)) return std::unexpected("File not found: " + path);
  return path;
}

// Brings the spellings of a tag to one form: "LOOP_START", "loop-start" and "custom:LoopStart" all
// become "loopstart". Lower-casing comes first so that the prefix is found in any case.
std::string normalized_tag(const std::string& key) {
  std::string out;
  for (unsigned char c : key) {
    if (c != '_' && c != '-') out.push_back(static_cast<char>(std::tolower(c)));
  }
  if (out.starts_with("custom:")) out = out.substr(7);
  return out;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Every started group of three bytes takes four characters: for 4 bytes, (4 + 2) / 3 * 4 is 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned value = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[(value >> 18) & 63];
    out += alphabet[(value >> 12) & 63];
    out += alphabet[(value >> 6) & 63];
    out += alphabet[value & 63];
  }
  // One or two bytes are left over. They are padded with zero bits and the missing characters
  // become "=", so "M" gives "TQ==" and "Ma" gives "TWE=".
  if (i < bytes.size()) {
    unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += alphabet[(value >> 18) & 63];
    out += alphabet[(value >> 12) & 63];
    out += i + 1 < bytes.size() ? alphabet[(value >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Looks at the names only. A loop tag with an unreadable value still counts, so a true result does
// not mean loop_points_of will find numbers.
bool tags_have_loop_points(const Json& tags) {
  if (!tags.is_object()) return false;
  for (auto it = tags.begin(); it != tags.end(); ++it) {
    std::string key = normalized_tag(it.key());
    if (key == "loopstart" || key == "looplength" || key == "loopend") return true;
  }
  return false;
}

namespace {

// Accepts a JSON integer or a string of digits. Signs, blanks and fractions are refused, and 18
// digits is the longest length accepted, which fits a long long, so stoll cannot overflow.
std::optional<long long> whole_number(const Json& value) {
  std::string text = value.is_string() ? value.get<std::string>() : value.is_number_integer() ? value.dump() : "";
  if (text.empty() || text.size() > 18 ||
      !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return std::nullopt;
  }
  return std::stoll(text);
}

}  // namespace

LoopPoints loop_points_of(const Json& tags) {
  LoopPoints points;
  if (!tags.is_object()) return points;
  // Kept aside until all tags are read, because the end may come before the start it is measured
  // from. A start of 1000 and an end of 5000 give a length of 4000; an explicit length wins over
  // that.
  std::optional<long long> end;
  for (auto it = tags.begin(); it != tags.end(); ++it) {
    std::string key = normalized_tag(it.key());
    if (key == "loopstart") points.start = whole_number(it.value());
    if (key == "looplength") points.length = whole_number(it.value());
    if (key == "loopend") end = whole_number(it.value());
  }
  // Some tools tag the end sample instead of the length.
  if (!points.length && end && points.start && *end > *points.start) points.length = *end - *points.start;
  return points;
}

// Gives one result for each listed file. A sourceHasLoopTags of null means the file could not be
// checked, which is different from false, where the tags were read and held no loop.
CommandResult probe_loop_tags(const Json& payload) {
  auto files = payload.is_object() ? payload.find("inputFiles") : payload.end();
  if (!payload.is_object() || files == payload.end() || !files->is_array()) {
    return std::unexpected(std::string("Name the files whose loop tags should be checked."));
  }
  auto ffprobe = sidecar::find_tool("ffprobe");
  if (!ffprobe) return std::unexpected(std::string("ffprobe not found. Install FFmpeg and try again."));
  Json results = Json::array();
  for (const auto& entry : *files) {
    // An entry that is not a string becomes an empty path, which checked_source refuses, so it
    // gets an error result and the results stay in step with the list.
    std::string path = entry.is_string() ? entry.get<std::string>() : "";
    auto source = checked_source(path);
    if (!source) {
      results.push_back({{"inputFile", path}, {"sourceHasLoopTags", nullptr}, {"error", source.error()}});
      continue;
    }
    // Tags are asked for on both the container and its streams, since formats differ in where they
    // keep them. The "file:" prefix stops a name containing a colon from being read as a protocol.
    auto run = sidecar::run_tool(
        *ffprobe, {"-v", "error", "-show_entries", "format_tags:stream_tags:stream=codec_type,sample_rate", "-of",
                   "json", "file:" + *source});
    auto parsed =
        run && run->exit_code == 0 ? norvo::parse_json(run->out) : std::unexpected(std::string("probe failed"));
    if (!parsed) {
      results.push_back(
          {{"inputFile", path}, {"sourceHasLoopTags", nullptr}, {"error", "The file's tags could not be read."}});
      continue;
    }
    Json format_tags = parsed->value("format", Json::object()).value("tags", Json::object());
    bool found = tags_have_loop_points(format_tags);
    LoopPoints points = loop_points_of(format_tags);
    long long sample_rate = 0;
    for (const auto& stream : parsed->value("streams", Json::array())) {
      Json tags = stream.value("tags", Json::object());
      found = found || tags_have_loop_points(tags);
      // The container's points are kept when both are present. Otherwise a stream's points replace
      // them as a pair, so a start from one set of tags is not combined with a length from
      // another.
      if (!points.start || !points.length) points = loop_points_of(tags);
      // Taken from the first audio stream with a readable rate. It stays 0 when there is none, and
      // the result then reports 0.
      if (sample_rate == 0 && stream.value("codec_type", "") == "audio") {
        sample_rate = whole_number(stream.value("sample_rate", Json())).value_or(0);
      }
    }
    Json result = {{"inputFile", path}, {"sourceHasLoopTags", found}};
    // Loop tags may be present without usable numbers; then only the flag is reported and the
    // positions are left out.
    if (found && points.start && points.length) {
      result["loopStart"] = *points.start;
      result["loopLength"] = *points.length;
      result["sampleRateHz"] = sample_rate;
    }
    results.push_back(result);
  }
  return Json{{"results", results}};
}

// Decodes a file for the player. With durationSeconds the answer is a WAV excerpt, without it the
// file as Ogg Opus from atSeconds on, up to the playback limit.
CommandResult read_audio_preview(const Json& payload) {
  auto source = checked_source(text_of(payload, "path"));
  if (!source) return std::unexpected(source.error());
  const bool midi = is_midi(*source);
  std::string soundfont;
  if (midi) {
    // Resolved before ffmpeg is started, so a missing soundfont is reported as such and not as a
    // decoding failure.
    auto kit = resolve_soundfont(text_of(payload, "soundfontPath"));
    if (!kit) return std::unexpected(kit.error());
    soundfont = *kit;
  }
  auto ffmpeg = sidecar::find_tool("ffmpeg");
  if (!ffmpeg) return std::unexpected(std::string("FFmpeg not found. Install FFmpeg and try again."));
  double at = std::max(0.0, number_of(payload, "atSeconds", 0));
  // A stretch that is asked for comes back as PCM for exact sample previews;
  // without one the player wants the whole file, which goes out as Opus.
  const bool whole_file = !payload.is_object() || !payload.contains("durationSeconds");
  // A requested length of 0 becomes 0.1 seconds and 500 becomes 120. A value that is present but
  // not usable as a number falls back to 3.
  double duration =
      whole_file ? kMaxPlaybackSeconds : std::clamp(number_of(payload, "durationSeconds", 3), 0.1, kMaxExcerptSeconds);
  char at_text[32], duration_text[32];
  std::snprintf(at_text, sizeof at_text, "%.3f", at);
  std::snprintf(duration_text, sizeof duration_text, "%.3f", duration);
  // Placed before the input, -ss and -t limit what is read from it, so ffmpeg can seek in a file
  // instead of decoding everything before the start.
  std::vector<std::string> arguments{"-hide_banner", "-nostdin", "-loglevel", "error",
                                     "-ss",          at_text,    "-t",        duration_text};
  if (midi) {
    auto input = pcm_input_arguments();
    arguments.insert(arguments.end(), input.begin(), input.end());
  } else {
    arguments.insert(arguments.end(), {"-i", "file:" + *source});
  }
  // Takes the first audio stream only; cover art and further audio tracks are left out.
  arguments.insert(arguments.end(), {"-map", "0:a:0", "-vn"});
  if (whole_file) {
    for (const char* part : {"-c:a", "libopus", "-b:a", "96k", "-f", "ogg", "pipe:1"}) arguments.emplace_back(part);
  } else {
    for (const char* part : {"-c:a", "pcm_s16le", "-f", "wav", "pipe:1"}) arguments.emplace_back(part);
  }
  sidecar::ToolOptions options;
  // Two minutes of 48 kHz stereo at 16 bits come to 23,040,000 bytes, well within this bound.
  options.max_stdout_bytes = std::size_t{64} * 1024 * 1024;
  std::string render_error;
  if (midi) {
    // The callback captures local variables by reference, which holds because run_tool is called
    // before they go out of scope. It has no result of its own, so a rendering error is passed out
    // through render_error.
    options.feed_input = [&](int fd) {
      auto rendered = render_midi(*source, soundfont, number_of(payload, "gain", 0.5), fd);
      if (!rendered) render_error = rendered.error();
    };
  }
  auto run = sidecar::run_tool(*ffmpeg, arguments, options);
  // Checked before ffmpeg's own result: when rendering breaks off, ffmpeg may fail too or end
  // normally with partial sound, and the rendering error is the real cause.
  if (!render_error.empty()) return std::unexpected(render_error);
  if (!run || run->exit_code != 0 || run->out.empty()) {
    return std::unexpected(std::string("This file could not be decoded for playback."));
  }
  return Json{{"mimeType", whole_file ? "audio/ogg" : "audio/wav"}, {"base64", base64_encode(run->out)}};
}

// Removes the last sample, so a path returned by preview_conversion is not valid beyond the life
// of this object.
PreviewWorkspace::~PreviewWorkspace() {
  if (!current_.empty()) sidecar::TempNames::instance().discard(current_);
}

// Encodes a short sample with the item's conversion settings and reports its size, bitrate and, if
// wanted, its sound. Bad input or a failed rendering is an error, while a failed encode is a
// normal result with failed set to true and a detail.
CommandResult PreviewWorkspace::preview_conversion(const Json& payload) {
  const Json item = payload.is_object() ? payload.value("item", Json::object()) : Json::object();
  auto source = checked_source(text_of(item, "inputFile"));
  if (!source) return std::unexpected(source.error());
  auto format = sidecar::audio::normalize_output_format(text_of(item, "outputFormat"));
  if (!format) return std::unexpected(std::string("Choose an output format for the sample."));
  auto ffmpeg = sidecar::find_tool("ffmpeg");
  if (!ffmpeg) return std::unexpected(std::string("FFmpeg not found. Install FFmpeg and try again."));

  // Held to the end, so a second preview cannot remove the folder while this one is still writing
  // to it or reading the sample back.
  std::lock_guard lock(mutex_);
  std::error_code error;
  // The previous sample goes before the new one is made, so its path stops working even if this
  // preview fails later.
  if (!current_.empty()) sidecar::TempNames::instance().discard(current_);
  current_.clear();
  // mkdtemp writes the unique name over the six X characters in place, which is why the pattern is
  // a modifiable string and becomes current_ afterwards.
  std::string pattern = (fs::temp_directory_path() / "norvo-audio-preview-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return std::unexpected(std::string("Could not make a folder for the sample."));
  current_ = pattern;
  sidecar::TempNames::instance().record(current_, true);

  // Points into item, which outlives its use. "outputEncoding" wins over "encoding", and with
  // neither it stays null and resolve_encoding has the format and quality to go by.
  const Json* encoding = nullptr;
  if (auto it = item.find("outputEncoding"); it != item.end())
    encoding = &*it;
  else if (auto alt = item.find("encoding"); alt != item.end())
    encoding = &*alt;
  double quality = number_of(item, "outputQuality", 6);
  EncodeRequest request;
  request.input_file = *source;
  request.format_id = *format;
  request.encoding = sidecar::audio::resolve_encoding(*format, encoding, quality);
  request.processing.channel_mode =
      text_of(item, "outputChannelMode").empty() ? "source" : text_of(item, "outputChannelMode");
  request.processing.loudness = text_of(item, "loudnessNormalize").empty() ? "off" : text_of(item, "loudnessNormalize");
  request.processing.loudness_target_lufs = number_of(item, "loudnessTargetLufs", -14);
  request.processing.trim_silence = text_of(item, "trimSilence").empty() ? "off" : text_of(item, "trimSilence");
  // This is the length of the sample, kept between 0.5 and 30 seconds whatever the caller asks
  // for.
  request.duration_seconds = std::clamp(number_of(payload, "audioDurationSeconds", 3), 0.5, 30.0);
  // The sample takes the source's name with the new format, but inside the fresh folder, so
  // converting to the same format does not overwrite the source.
  fs::path sample = current_ / sidecar::audio::output_file_name(fs::path(*source).stem().string(), *format);
  request.output_file = sample.string();

  sidecar::ToolOptions options;
  std::string render_error;
  if (is_midi(*source)) {
    auto kit = resolve_soundfont(midi_settings_from(item, Json::object()).soundfont_path);
    if (!kit) return std::unexpected(kit.error());
    double gain = midi_settings_from(item, Json::object()).gain;
    request.pcm_input = true;
    // The soundfont and gain are copied into the callback because they end with this block, while
    // run_tool calls it later. The source and render_error live on and are captured by reference.
    options.feed_input = [&, soundfont = *kit, gain](int fd) {
      auto rendered = render_midi(*source, soundfont, gain, fd);
      if (!rendered) render_error = rendered.error();
    };
  }
  auto run = sidecar::run_tool(*ffmpeg, ffmpeg_arguments(request), options);
  if (!render_error.empty()) return std::unexpected(render_error);
  Json result{{"outputFile", sample.string()}, {"outputFormat", *format}, {"inputFile", *source}};
  if (!run || run->exit_code != 0 || !fs::is_regular_file(sample, error)) {
    result["failed"] = true;
    result["detail"] = run && run->exit_code != 0 ? sidecar::describe_tool_failure(*run, current_.string())
                                                  : std::string("FFmpeg could not encode the sample.");
    return result;
  }
  auto size = fs::file_size(sample, error);
  // Starts as the length asked for and is replaced by what ffmpeg reports having written, since a
  // source shorter than the sample would otherwise give too low a bitrate.
  double seconds = *request.duration_seconds;
  if (auto produced = output_time_from_progress(run->out); produced && *produced > 0) seconds = *produced;
  const auto* info = sidecar::audio::find_output_format(*format);
  result["failed"] = false;
  result["detail"] = "";
  result["sizeBytes"] = size;
  result["durationSeconds"] = seconds;
  // Bytes to kilobits a second: 120,000 bytes over 3 seconds are 320 kbps. This counts the whole
  // file, headers and tags included.
  result["bitrateKbps"] = seconds > 0 ? std::round(static_cast<double>(size) * 8 / seconds / 1000) : 0;
  result["lossless"] = info && info->lossless;
  // Null for a format without an encoding spec, where a rate control would mean nothing.
  result["rateControl"] = sidecar::audio::has_encoding_spec(*format) ? Json(request.encoding.rate_control) : Json();
  auto source_size = fs::file_size(*source, error);
  // The source's average bitrate needs its full length, which is read from ffmpeg's log. When the
  // log does not give one, the field is left out.
  if (auto source_seconds = input_duration_from_log(run->err_tail); source_seconds && *source_seconds > 0) {
    result["sourceBitrateKbps"] = std::round(static_cast<double>(source_size) * 8 / *source_seconds / 1000);
  }
  result["sourceSizeBytes"] = source_size;
  // Giving a duration selects the WAV branch of read_audio_preview, and the extra second keeps a
  // slightly longer encoded file from being cut. If decoding fails, the result only lacks its
  // audio and still counts as a success.
  bool include_audio = flag_of(payload, "includeAudio", true);
  if (include_audio) {
    // The sample is decoded back to WAV for the player: the encoder's sound
    // survives, and the web view can play it whatever the format.
    auto decoded = read_audio_preview(Json{{"path", sample.string()}, {"durationSeconds", seconds + 1}});
    if (decoded) result["audio"] = *decoded;
  }
  return result;
}

}  // namespace norvo::audio_module
