/*
 * Builds the FFmpeg command line for one encode and interprets what the encode leaves behind.
 * ffmpeg_arguments puts the pieces together in the order FFmpeg expects: input options, the input,
 * stream selection, filters, encoder settings, then the output. The remaining functions read text
 * or bytes that the caller has collected: the log for damage and duration, the progress stream for
 * the position, and the first bytes of a file for its container. No state is kept and no process
 * is started here.
 */
#include "norvo/audio_module/encoder.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>

namespace norvo::audio_module {

namespace {

using sidecar::audio::FormatEncoding;

// Keeps four significant digits and drops trailing zeros, so -14.0 becomes "-14" and 0.84 stays
// "0.84".
std::string number_text(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.4g", value);
  return buffer;
}

// Rounds to whole kilobits and adds the suffix FFmpeg reads as thousands: 191.6 becomes "192k".
std::string kbps(double value) { return std::to_string(static_cast<long>(std::lround(value))) + "k"; }

// The quality scale 1..10 maps onto a bitrate between the format's sensible
// floor and ceiling, snapped to a value the encoder accepts.
double bitrate_for_quality(std::string_view format, double quality) {
  struct Span {
    double low, high;
  };
  static const std::map<std::string_view, Span> spans = {
      {"mp3", {64, 320}}, {"m4a-aac", {64, 320}}, {"ogg-opus", {24, 256}}, {"opus", {32, 256}},
      {"wma", {64, 320}}, {"ac3", {128, 640}},    {"mp2", {96, 384}},
  };
  // Throws for a format that is not in the table, so call this only for formats that are encoded
  // by bitrate.
  auto span = spans.at(format);
  // For mp3, quality 1 gives 64, quality 10 gives 320, and 5.5 gives 64 + 4.5 / 9 * 256 = 192.
  double wanted = span.low + (std::clamp(quality, 1.0, 10.0) - 1) / 9 * (span.high - span.low);
  // The format's default is the answer if no candidate below is allowed.
  double best = sidecar::audio::default_encoding(format).direct_value;
  double best_distance = 1e9;
  for (double candidate = 8; candidate <= 640; candidate += 8) {
    if (!sidecar::audio::direct_value_allowed(format, "cbr", candidate)) continue;
    // The comparison is strict and candidates rise, so of two equally near rates the lower one
    // wins.
    if (std::abs(candidate - wanted) < best_distance) {
      best = candidate;
      best_distance = std::abs(candidate - wanted);
    }
  }
  return best;
}

// Naming the muxer frees the container from the output file's extension. Both Opus formats use the
// same encoder and differ only here. An unknown format throws.
std::string muxer_for(std::string_view format) {
  static const std::map<std::string_view, std::string> muxers = {
      {"wav", "wav"},      {"flac", "flac"},     {"aiff", "aiff"},      {"mp3", "mp3"},
      {"m4a-aac", "ipod"}, {"m4a-alac", "ipod"}, {"ogg-vorbis", "ogg"}, {"ogg-opus", "ogg"},
      {"opus", "opus"},    {"wma", "asf"},       {"ac3", "ac3"},        {"mp2", "mp2"},
  };
  return muxers.at(format);
}

}  // namespace

// Returns the codec, its rate or quality, and the muxer. A format that matches no branch is not
// passed over silently: the muxer lookup at the end throws.
std::vector<std::string> encoder_arguments(std::string_view format, const FormatEncoding& encoding) {
  std::vector<std::string> args;
  bool direct = encoding.use_direct_value;
  double q = encoding.quality_level;
  if (format == "wav") {
    args = {"-c:a", "pcm_s16le"};
  } else if (format == "aiff") {
    args = {"-c:a", "pcm_s16be"};
  } else if (format == "m4a-alac") {
    args = {"-c:a", "alac"};
  } else if (format == "flac") {
    // Quality 1 to 10 maps onto levels 0 to 8. Levels 9 to 12 can be reached only by a direct
    // value.
    double level = direct ? encoding.direct_value : std::round((q - 1) * 8 / 9);
    args = {"-c:a", "flac", "-compression_level", std::to_string(static_cast<int>(std::clamp(level, 0.0, 12.0)))};
  } else if (format == "mp3") {
    args = {"-c:a", "libmp3lame"};
    if (encoding.rate_control == "vbr") {
      // LAME's scale runs the other way, with 0 as the best, so quality 10 becomes 0 and quality 1
      // becomes 9.
      double value = direct ? encoding.direct_value : 10 - q;
      args.insert(args.end(), {"-q:a", std::to_string(static_cast<int>(std::clamp(std::round(value), 0.0, 9.0)))});
    } else {
      args.insert(args.end(), {"-b:a", kbps(direct ? encoding.direct_value : bitrate_for_quality(format, q))});
    }
  } else if (format == "m4a-aac") {
    args = {"-c:a", "aac"};
    if (encoding.rate_control == "vbr") {
      // FFmpeg's own AAC encoder takes a VBR quality of 0.1 to 2; the suite's
      // 0.1..10 scale is divided by five onto it.
      double value = (direct ? encoding.direct_value : q) / 5;
      args.insert(args.end(), {"-q:a", number_text(std::clamp(value, 0.1, 2.0))});
    } else {
      args.insert(args.end(), {"-b:a", kbps(direct ? encoding.direct_value : bitrate_for_quality(format, q))});
    }
    // Moves the index to the front of the file, so a player can start before it has read the whole
    // of it.
    args.insert(args.end(), {"-movflags", "+faststart"});
  } else if (format == "ogg-vorbis" && direct && encoding.rate_control == "cbr") {
    // Not offered to the person: a compress run's fallback when no quality
    // step made a file smaller asks for an average bitrate instead.
    args = {"-c:a", "libvorbis", "-b:a", kbps(encoding.direct_value)};
  } else if (format == "ogg-vorbis") {
    // Quality 1 to 10 becomes 0 to 10 with one decimal: quality 2 gives round(11.1) / 10 = 1.1.
    // The negative step down to -1 needs a direct value.
    double value = direct ? encoding.direct_value : std::round((q - 1) * 100 / 9) / 10;
    args = {"-c:a", "libvorbis", "-q:a", number_text(std::clamp(value, -1.0, 10.0))};
  } else if (format == "ogg-opus" || format == "opus") {
    // Rate control is not looked at for Opus; a bitrate is passed either way.
    args = {"-c:a", "libopus", "-b:a", kbps(direct ? encoding.direct_value : bitrate_for_quality(format, q))};
  } else if (format == "wma") {
    args = {"-c:a", "wmav2", "-b:a", kbps(direct ? encoding.direct_value : bitrate_for_quality(format, q))};
  } else if (format == "ac3") {
    args = {"-c:a", "ac3", "-b:a", kbps(direct ? encoding.direct_value : bitrate_for_quality(format, q))};
  } else if (format == "mp2") {
    args = {"-c:a", "mp2", "-b:a", kbps(direct ? encoding.direct_value : bitrate_for_quality(format, q))};
  }
  args.insert(args.end(), {"-f", muxer_for(format)});
  return args;
}

// Filters run in the order they are added. Trimming comes before levelling, so silence at the
// edges is gone when loudness is measured.
std::vector<std::string> processing_arguments(const ProcessingOptions& options) {
  std::vector<std::string> filters;
  if (options.trim_silence == "edges") {
    // Leading silence is cut, then the audio is reversed so the same filter
    // cuts the trailing silence, and turned back.
    const std::string cut = "silenceremove=start_periods=1:start_threshold=-50dB:start_silence=0.05";
    filters.insert(filters.end(), {cut, "areverse", cut, "areverse"});
  }
  if (options.loudness != "off") {
    // The filter accepts targets from -70 to -5 only, and FFmpeg would refuse the command outside
    // that range.
    double target = std::clamp(options.loudness_target_lufs, -70.0, -5.0);
    filters.push_back("loudnorm=I=" + number_text(target) + ":TP=-1.5:LRA=11");
    // The levelling filter works at 192 kHz; the result is brought back to
    // a rate every output format accepts.
    filters.push_back("aresample=48000");
  }
  // Mono and stereo sources keep their layout; sources with more channels are mixed down.
  if (options.channel_mode == "stereo") filters.push_back("aformat=channel_layouts=mono|stereo");
  std::vector<std::string> args;
  if (!filters.empty()) {
    std::string chain;
    for (const auto& filter : filters) chain += (chain.empty() ? "" : ",") + filter;
    args = {"-af", chain};
  }
  // Mono is set with an output option, not a filter, so it works even when the filter chain is
  // empty.
  if (options.channel_mode == "mono") args.insert(args.end(), {"-ac", "1"});
  return args;
}

// Raw samples carry no header, so format, rate and channels must be stated before the input.
// Whoever writes to the pipe has to deliver interleaved 32-bit float stereo at 44100 Hz.
std::vector<std::string> pcm_input_arguments() { return {"-f", "f32le", "-ar", "44100", "-ac", "2", "-i", "pipe:0"}; }

std::vector<std::string> ffmpeg_arguments(const EncodeRequest& request) {
  // With -y an existing output file is replaced without a question, so the caller has to pick a
  // path that may be overwritten.
  std::vector<std::string> args = {"-hide_banner", "-nostdin", "-nostats", "-y"};
  // Start and duration stand before -i, which makes them apply to reading the input. After it they
  // would act on the output.
  if (request.start_seconds) args.insert(args.end(), {"-ss", number_text(*request.start_seconds)});
  if (request.duration_seconds) args.insert(args.end(), {"-t", number_text(*request.duration_seconds)});
  if (request.pcm_input) {
    auto input = pcm_input_arguments();
    args.insert(args.end(), input.begin(), input.end());
  } else {
    // The prefix keeps a name that contains a colon from being taken for a protocol.
    args.insert(args.end(), {"-i", "file:" + request.input_file});
  }
  // Takes the first audio stream and leaves out video, which includes cover art, as well as
  // subtitles and data. Piped samples have no tags to copy, so metadata is dropped for them.
  args.insert(args.end(), {"-map", "0:a:0", "-vn", "-sn", "-dn", "-map_metadata",
                           request.processing.keep_metadata && !request.pcm_input ? "0" : "-1"});
  auto processing = processing_arguments(request.processing);
  args.insert(args.end(), processing.begin(), processing.end());
  auto encoder = encoder_arguments(request.format_id, request.encoding);
  args.insert(args.end(), encoder.begin(), encoder.end());
  // Progress goes to standard output as key=value lines, the form output_time_from_progress reads.
  args.insert(args.end(), {"-progress", "pipe:1", "file:" + request.output_file});
  return args;
}

// Returns the first log line that hints at a damaged source, in its original case. Lines are split
// at carriage returns too, because FFmpeg uses them to redraw its status line.
std::optional<std::string> source_damage_from_log(std::string_view log) {
  static constexpr std::string_view kSigns[] = {"invalid data", "corrupt", "missing", "error while decoding"};
  while (!log.empty()) {
    auto end = log.find_first_of("\r\n");
    std::string_view line = log.substr(0, end);
    log = end == std::string_view::npos ? std::string_view() : log.substr(end + 1);
    std::string lower(line);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (std::none_of(std::begin(kSigns), std::end(kSigns),
                     [&](std::string_view sign) { return lower.find(sign) != std::string::npos; }))
      continue;
    // Drops the component prefix, so "[mp3 @ 0x55d0] Header missing" is reported as "Header
    // missing".
    if (line.starts_with('[')) {
      auto close = line.find("] ");
      if (close != std::string_view::npos) line.remove_prefix(close + 2);
    }
    std::string text(line.substr(0, 200));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (!text.empty()) return text;
  }
  return std::nullopt;
}

std::optional<double> input_duration_from_log(std::string_view log) {
  auto at = log.find("Duration: ");
  if (at == std::string_view::npos) return std::nullopt;
  int hours = 0, minutes = 0;
  double seconds = 0;
  // Skips the 10 characters of the label. "00:03:25.50" gives 205.5 seconds, while "N/A" does not
  // parse and yields no duration.
  std::string text(log.substr(at + 10, 16));
  if (std::sscanf(text.c_str(), "%d:%d:%lf", &hours, &minutes, &seconds) != 3) return std::nullopt;
  return hours * 3600.0 + minutes * 60.0 + seconds;
}

std::optional<double> output_time_from_progress(std::string_view progress) {
  // Searches from the end, because reports pile up in the stream and the last one is current. A
  // value of 2500000 gives 2.5 seconds.
  auto at = progress.rfind("out_time_us=");
  if (at == std::string_view::npos) return std::nullopt;
  std::string text(progress.substr(at + 12, 24));
  long long micros = 0;
  if (std::sscanf(text.c_str(), "%lld", &micros) != 1 || micros < 0) return std::nullopt;
  return static_cast<double>(micros) / 1e6;
}

// Tells containers apart, not codecs: an AAC file also passes as ALAC, and a Vorbis file as Opus.
// A head too short for the signature does not match.
bool header_matches_format(std::string_view format, std::string_view head) {
  auto starts = [&](std::string_view magic, std::size_t offset = 0) {
    return head.size() >= offset + magic.size() && head.substr(offset, magic.size()) == magic;
  };
  auto byte = [&](std::size_t i) { return i < head.size() ? static_cast<unsigned char>(head[i]) : 0u; };
  if (format == "wav") return starts("RIFF") && starts("WAVE", 8);
  if (format == "aiff") return starts("FORM") && (starts("AIFF", 8) || starts("AIFC", 8));
  if (format == "flac") return starts("fLaC");
  // The first four bytes hold the size of the box, so the marker starts at offset 4.
  if (format == "m4a-aac" || format == "m4a-alac") return starts("ftyp", 4);
  if (format == "ogg-vorbis" || format == "ogg-opus" || format == "opus") return starts("OggS");
  if (format == "wma") return starts(std::string_view("\x30\x26\xB2\x75\x8E\x66\xCF\x11", 8));
  if (format == "ac3") return byte(0) == 0x0B && byte(1) == 0x77;
  if (format == "mp3" || format == "mp2") {
    if (starts("ID3")) return true;
    // Without a tag the file must open with a frame sync, eleven set bits. 0xFF 0xFB passes, since
    // 0xFB & 0xE0 is 0xE0.
    return byte(0) == 0xFF && (byte(1) & 0xE0) == 0xE0;
  }
  return false;
}

std::string mime_type_for(std::string_view format) {
  static const std::map<std::string_view, std::string> types = {
      {"wav", "audio/wav"},     {"flac", "audio/flac"},    {"aiff", "audio/aiff"},      {"mp3", "audio/mpeg"},
      {"m4a-aac", "audio/mp4"}, {"m4a-alac", "audio/mp4"}, {"ogg-vorbis", "audio/ogg"}, {"ogg-opus", "audio/ogg"},
      {"opus", "audio/ogg"},    {"wma", "audio/x-ms-wma"}, {"ac3", "audio/ac3"},        {"mp2", "audio/mpeg"},
  };
  auto it = types.find(format);
  // Unlike muxer_for, an unknown format gets a generic type here instead of an exception.
  return it == types.end() ? "application/octet-stream" : it->second;
}

}  // namespace norvo::audio_module
