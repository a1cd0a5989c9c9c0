/*
 * Builds FFmpeg command lines that rewrite the first audio stream of a file, either cut to a time
 * range or levelled to a loudness target. Both writers first ask encoder_args_for() how to encode
 * for the source's extension and probed details, and stop with an error sentence when it has no
 * answer. They then put the filter together and hand it to run_ffmpeg(), whose log tail also
 * carries the figures of the measuring pass. The output's extension should match the source's,
 * since FFmpeg picks the container from the output name.
 */
#include "level_media.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace norvo::catalog_module {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> ffmpeg_tool() {
  // Looked up once per process; a miss is remembered too, so an FFmpeg installed later is found
  // after a restart.
  static const auto found = sidecar::find_tool("ffmpeg");
  return found;
}

std::string lower(std::string text) {
  // std::tolower is undefined for most negative values, so bytes above 127 must arrive as unsigned
  // char.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string text_in(const Json& media, const char* key) {
  return media.is_object() && media.contains(key) && media[key].is_string() ? media[key].get<std::string>() : "";
}

double number_in(const Json& media, const char* key, double fallback) {
  if (!media.is_object() || !media.contains(key) || !media[key].is_number()) return fallback;
  double value = media[key].get<double>();
  // Zero, negative and non-finite figures count as unknown, so callers can pass a fallback of 0 to
  // mean no figure.
  return std::isfinite(value) && value > 0 ? value : fallback;
}

// "192k" from a bit rate in bits a second, within what the encoders take.
std::string kbps(double bits, double low, double high) {
  // Rounds before clamping: 1411200 bits with limits 32 and 320 becomes 1411, then "320k".
  return std::to_string(static_cast<int>(std::clamp(std::round(bits / 1000), low, high))) + "k";
}

std::string fixed(double value, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Runs FFmpeg; its log tail, or the sentence that says it failed.
std::expected<std::string, std::string> run_ffmpeg(const std::vector<std::string>& args, sidecar::ProcessGroup& group) {
  const auto ffmpeg = ffmpeg_tool();
  if (!ffmpeg) return std::unexpected("ffmpeg not found");
  sidecar::ToolOptions options;
  options.group = &group;
  // Without -nostdin FFmpeg could read the host's standard input. Leaving out the banner and
  // progress lines keeps the log short, which helps the JSON of the measuring pass stay within the
  // tail.
  std::vector<std::string> full{"-nostdin", "-hide_banner", "-nostats"};
  full.insert(full.end(), args.begin(), args.end());
  auto run = sidecar::run_tool(*ffmpeg, full, options);
  if (!run) return std::unexpected("FFmpeg could not be started.");
  if (run->exit_code != 0) return std::unexpected("FFmpeg could not process the audio.");
  return run->err_tail;
}

// The sample rate to write: the source's, as loudnorm works at 192 kHz.
std::vector<std::string> rate_args(const Json& media) {
  double rate = number_in(media, "sampleRate", 0);
  if (rate <= 0) return {};
  return {"-ar", std::to_string(static_cast<int>(rate))};
}

}  // namespace

LoudnessTarget loudness_target(const std::string& profile, double lufs) {
  // Music keeps more of its dynamics than speech, which is held closer to
  // one level and kept further from clipping.
  if (profile == "album") return {lufs, -1.0, 14};
  // The values are loudness, true peak and range in that order; voice at -16 becomes
  // I=-16.0:TP=-1.5:LRA=7.0 in the filter.
  if (profile == "voice") return {lufs, -1.5, 7};
  return {lufs, -1.0, 11};
}

std::optional<std::vector<std::string>> encoder_args_for(const std::string& extension, const Json& media) {
  const std::string ext = lower(extension);
  const std::string codec = text_in(media, "audioCodec");
  const double bits = number_in(media, "bitRate", 0);
  if (ext == ".flac") return std::vector<std::string>{"-c:a", "flac"};
  if (ext == ".wav") {
    // The probed PCM format is kept, so pcm_s24le stays 24-bit; 8-bit and non-PCM sources are
    // written as 16-bit.
    const bool pcm = codec.starts_with("pcm_") && codec != "pcm_s8" && codec != "pcm_u8";
    return std::vector<std::string>{"-c:a", pcm ? codec : "pcm_s16le"};
  }
  if (ext == ".aif" || ext == ".aiff") return std::vector<std::string>{"-c:a", "pcm_s16be"};
  if (ext == ".mp3")
    return std::vector<std::string>{"-c:a", "libmp3lame", "-b:a", kbps(bits > 0 ? bits : 192000, 32, 320)};
  if (ext == ".opus")
    return std::vector<std::string>{"-c:a", "libopus", "-b:a", kbps(bits > 0 ? bits : 160000, 16, 256)};
  if (ext == ".ogg" || ext == ".oga") {
    // Ogg can hold several codecs, so the probed codec decides, with Vorbis for whatever is
    // neither Opus nor FLAC.
    if (codec == "opus")
      return std::vector<std::string>{"-c:a", "libopus", "-b:a", kbps(bits > 0 ? bits : 160000, 16, 256)};
    if (codec == "flac") return std::vector<std::string>{"-c:a", "flac"};
    return std::vector<std::string>{"-c:a", "libvorbis", "-q:a", "6"};
  }
  if (ext == ".m4a" || ext == ".mp4" || ext == ".aac") {
    if (codec == "alac") return std::vector<std::string>{"-c:a", "alac"};
    return std::vector<std::string>{"-c:a", "aac", "-b:a", kbps(bits > 0 ? bits : 256000, 32, 512)};
  }
  return std::nullopt;
}

std::expected<void, std::string> write_trimmed(const fs::path& source, const fs::path& output, double start_sec,
                                               double end_sec, const Json& media, sidecar::ProcessGroup& group) {
  auto encoder = encoder_args_for(source.extension().string(), media);
  if (!encoder) return std::unexpected("Norvo Catalog cannot write this kind of audio file.");
  // Written as a negation so that a NaN bound is refused as well.
  if (!(end_sec > start_sec)) return std::unexpected("Nothing would be left after trimming the silence.");
  // The "file:" prefix keeps a name containing a colon from being read as a protocol. After the
  // cut, asetpts moves the timestamps back to zero, or the audio would keep the offset of the
  // removed head. A cut from 1.25 to 61.5 gives atrim=start=1.250:end=61.500.
  std::vector<std::string> args{
      "-i",
      "file:" + source.string(),
      "-map",
      "0:a:0",
      "-map_metadata",
      "0",
      "-af",
      "atrim=start=" + fixed(start_sec, 3) + ":end=" + fixed(end_sec, 3) + ",asetpts=PTS-STARTPTS"};
  args.insert(args.end(), encoder->begin(), encoder->end());
  // With standard input off, FFmpeg cannot ask about an existing output and would stop, so -y
  // overwrites it.
  args.insert(args.end(), {"-y", "file:" + output.string()});
  auto run = run_ffmpeg(args, group);
  if (!run) return std::unexpected(run.error());
  return {};
}

std::expected<void, std::string> write_normalised(const fs::path& source, const fs::path& output,
                                                  const LoudnessTarget& target, const Json& media,
                                                  sidecar::ProcessGroup& group) {
  auto encoder = encoder_args_for(source.extension().string(), media);
  if (!encoder) return std::unexpected("Norvo Catalog cannot write this kind of audio file.");
  const std::string aim = "loudnorm=I=" + fixed(target.integrated_lufs, 1) + ":TP=" + fixed(target.true_peak_dbtp, 1) +
                          ":LRA=" + fixed(target.range_lu, 1);
  // The first pass measures; its figures let the second pass apply one
  // gain to the whole file where the range allows, instead of riding it.
  auto measured = run_ffmpeg(
      {"-i", "file:" + source.string(), "-map", "0:a:0", "-af", aim + ":print_format=json", "-f", "null", "-"}, group);
  if (!measured) return std::unexpected(measured.error());
  // The figures are a flat JSON object at the end of the log, so the last pair of braces encloses
  // them.
  auto open = measured->rfind('{');
  auto close = measured->rfind('}');
  Json figures = open == std::string::npos || close == std::string::npos || close < open
                     ? Json()
                     : Json::parse(measured->substr(open, close - open + 1), nullptr, false);
  const char* keys[] = {"input_i", "input_tp", "input_lra", "input_thresh", "target_offset"};
  for (const char* key : keys) {
    if (!figures.is_object() || !figures.contains(key) || !figures[key].is_string()) {
      return std::unexpected("The loudness of the audio could not be measured.");
    }
    const std::string value = figures[key].get<std::string>();
    // Digital silence measures as "-inf", which the second pass cannot use as a figure.
    if (value.find("inf") != std::string::npos || value.find("nan") != std::string::npos) {
      return std::unexpected("The audio is too quiet to be levelled.");
    }
  }
  const std::string second = aim + ":measured_I=" + figures["input_i"].get<std::string>() +
                             ":measured_TP=" + figures["input_tp"].get<std::string>() +
                             ":measured_LRA=" + figures["input_lra"].get<std::string>() +
                             ":measured_thresh=" + figures["input_thresh"].get<std::string>() +
                             ":offset=" + figures["target_offset"].get<std::string>() + ":linear=true";
  std::vector<std::string> args{"-i", "file:" + source.string(), "-map", "0:a:0", "-map_metadata", "0", "-af", second};
  // A gain tag of the old level would be applied again on top of the new.
  for (const char* where : {"-metadata", "-metadata:s:a:0"}) {
    for (const char* tag : {"REPLAYGAIN_TRACK_GAIN=", "REPLAYGAIN_TRACK_PEAK="}) args.insert(args.end(), {where, tag});
  }
  args.insert(args.end(), encoder->begin(), encoder->end());
  auto rate = rate_args(media);
  args.insert(args.end(), rate.begin(), rate.end());
  args.insert(args.end(), {"-y", "file:" + output.string()});
  auto run = run_ffmpeg(args, group);
  if (!run) return std::unexpected(run.error());
  return {};
}

}  // namespace norvo::catalog_module
