/*
 * Builds the FFmpeg command line for one source and one target, explains a failed run, and reads
 * the progress FFmpeg reports. build_encode_args works in FFmpeg's own order: seeking before the
 * input, then the stream maps and codecs, then metadata, and the output name last, since options
 * apply to the file that follows them. A first pass stops halfway, after the video options both
 * passes share. The duration it returns is the length that ProgressReader::fraction needs for its
 * division.
 */
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>

#include "norvo/sidecar/tool_failure.hpp"
#include "norvo/video_module/codecs.hpp"
#include "norvo/video_module/engine.hpp"
#include "norvo/video_module/media.hpp"

namespace norvo::video_module {

namespace {

// Only text subtitles can become mov_text or WebVTT; picture subtitles, such as those from discs,
// cannot be converted that way.
const std::set<std::string> kTextSubtitles = {"subrip", "ass", "ssa", "mov_text", "webvtt", "text"};

std::string number_text(double value) {
  std::ostringstream out;
  out.precision(6);
  out << std::fixed << value;
  return out.str();
}

// The streams of one kind to keep: those the target's track list keeps,
// else all of them. A track the file lacks is an error.
std::expected<std::vector<Json>, std::string> chosen_streams(const Json& input, const char* kind, const Json& record) {
  const Json streams = input.value(kind, Json::array());
  const Json tracks = record.value("tracks", Json::array());
  // No track list means that the person chose nothing, so all streams stay. Once there is a list,
  // streams it does not mention are dropped.
  if (tracks.empty()) return std::vector<Json>(streams.begin(), streams.end());
  std::vector<Json> kept;
  for (const auto& track : tracks) {
    long long index = track.value("index", -1LL);
    // The defaults differ, -1 for a track and -2 for a stream, so a track without an index does
    // not match a stream without one.
    auto found =
        std::find_if(streams.begin(), streams.end(), [&](const Json& s) { return s.value("index", -2LL) == index; });
    if (found == streams.end()) return std::unexpected("the file has no stream " + std::to_string(index) + ".");
    // The order follows the track list, not the file. A dropped track must still exist, because
    // the check above comes first.
    if (text_of(track, "action", "keep") == "keep") kept.push_back(*found);
  }
  return kept;
}

}  // namespace

std::expected<EncodeArgs, std::string> build_encode_args(const EncodeRequest& request) {
  const Json& target = request.target;
  // Must come first: the container lookup on the next line is dereferenced without a test of its
  // own.
  if (auto problem = check_target(target)) return std::unexpected(*problem);
  const ContainerInfo& box = *find_container(text_of(target, "outputContainer"));
  const std::string codec = codec_of_target(target);
  if (!container_takes(box.id, codec)) {
    return std::unexpected(std::string(box.label) + " cannot carry " + find_codec(codec)->label + " video.");
  }
  auto encoder = capabilities().encoder_for(codec);
  if (!encoder) return std::unexpected(std::string(find_codec(codec)->label) + " encoding is not available.");
  const Json streams = request.input.value("videoStreams", Json::array());
  if (streams.empty()) return std::unexpected(std::string("the source has no video stream."));
  const Json& video = streams[0];
  EncodeArgs result;
  result.encoder = *encoder;
  const Json video_codec = target.value("videoCodec", Json::object());
  const Json metadata = target.value("metadata", Json::object());
  const std::string path = text_of(request.input, "path");

  double start = 0, length = number_of(request.input, "durationSeconds", 0);
  const Json trim = target.value("trim", Json::object());
  if (text_of(trim, "mode", "none") == "range") {
    start = number_of(trim, "startSeconds", 0);
    length = number_of(trim, "endSeconds", start) - start;
  }
  // A negative at_seconds means the whole range. Otherwise it counts from the trim's start: a trim
  // of 10 to 40 with at_seconds 5 and seconds 3 starts at 15 and lasts 3.
  if (request.at_seconds >= 0) {
    start += request.at_seconds;
    length = std::max(0.0, length - request.at_seconds);
    if (request.seconds > 0) length = std::min(length, request.seconds);
  }
  result.duration = length;

  auto& a = result.args;
  // -nostdin keeps FFmpeg from waiting on or eating input, and -v error leaves only real errors in
  // the text that ffmpeg_failure quotes.
  a = {"-hide_banner", "-nostdin", "-v", "error", "-y"};
  // Before -i this seeks in the input, which is quicker than decoding up to the start, and the
  // output's times begin at zero.
  if (start > 0) a.insert(a.end(), {"-ss", number_text(start)});
  // The file: prefix keeps a path with a colon or a leading dash from being read as a protocol or
  // an option.
  a.insert(a.end(), {"-i", "file:" + path});
  // Without a limit -t is left out, so an unknown duration does not cut a full conversion short.
  if (start > 0 || text_of(trim, "mode", "none") == "range" || request.seconds > 0) {
    a.insert(a.end(), {"-t", number_text(std::max(0.04, length))});
  }
  // One explicit -map turns off FFmpeg's own stream choice, so the audio, subtitle and attachment
  // streams need maps of their own below. The index counts over all streams of the file.
  a.insert(a.end(), {"-map", "0:" + std::to_string(video.value("index", 0))});

  // The picture: its size (even, or one H.263 takes) and the GIF palette.
  int w = video.value("width", 0), h = video.value("height", 0);
  auto size = target_size(target.value("resize", Json::object()), w, h);
  if (!size) return std::unexpected(size.error());
  std::string filters;
  const std::string mode = text_of(target.value("resize", Json::object()), "mode", "none");
  const std::string scaler = text_of(target.value("resize", Json::object()), "filter", "lanczos");
  // Only these names reach the filter text; anything else falls back to lanczos.
  const std::string flags = scaler == "bicubic" || scaler == "bilinear" || scaler == "neighbor" ? scaler : "lanczos";
  auto scale_to = [&](int tw, int th) {
    return "scale=" + std::to_string(tw) + ":" + std::to_string(th) + ":flags=" + flags;
  };
  if (codec == "h263") {
    Size fixed = h263_size(size->width, size->height);
    filters = scale_to(fixed.width, fixed.height) + ",setsar=1";
    result.width = fixed.width;
    result.height = fixed.height;
  } else if (mode == "fill" && w > 0 && h > 0) {
    // Scales until the box is covered, then crops the centre: 1920x1080 to 640x640 becomes about
    // 1138x640 before the crop.
    filters = "scale=" + std::to_string(size->width) + ":" + std::to_string(size->height) +
              ":force_original_aspect_ratio=increase:flags=" + flags + ",crop=" + std::to_string(size->width) + ":" +
              std::to_string(size->height) + ",setsar=1";
    result.width = size->width;
    result.height = size->height;
  } else {
    filters = scale_to(size->width, size->height) + ",setsar=1";
    result.width = size->width;
    result.height = size->height;
  }
  // The palette is made from one copy of the frames and applied to the other, so a GIF needs no
  // separate palette run.
  if (codec == "gif") filters += ",split[a][b];[a]palettegen[p];[b][p]paletteuse";
  a.insert(a.end(), {"-vf", filters});

  auto coding = encoder_args(*encoder, video_codec);
  a.insert(a.end(), coding.begin(), coding.end());
  if (codec != "gif") {
    double interval = number_of(video_codec, "keyframeIntervalSeconds", 2);
    // n_forced counts the key frames forced so far, so an interval of 2 forces them at 0, 2, 4
    // seconds and so on.
    a.insert(a.end(), {"-force_key_frames", "expr:gte(t,n_forced*" + number_text(interval) + ")"});
  }
  if (request.threads > 0) a.insert(a.end(), {"-threads", std::to_string(request.threads)});

  // HDR signalling is carried over where the codec can hold it.
  const std::string transfer = video.value("colorTransfer", "");
  // These two transfer names are PQ and HLG. The options label the stream's colours and do not
  // convert the picture.
  if (flag_of(metadata, "preserveHdr", true) && (transfer == "smpte2084" || transfer == "arib-std-b67") &&
      (codec == "hevc" || codec == "av1" || codec == "vp9" || codec == "h264" || codec == "prores" ||
       codec == "ffv1")) {
    a.insert(a.end(), {"-color_primaries", "bt2020", "-color_trc", transfer, "-colorspace", "bt2020nc"});
  }

  // The first pass only writes statistics to pass_log, so it has no sound or output file and asks
  // for no progress lines. The second pass must get the same pass_log.
  if (request.pass == 1) {
    a.insert(a.end(), {"-pass", "1", "-passlogfile", request.pass_log, "-an", "-sn", "-f", "null", "-"});
    return result;
  }
  if (request.pass == 2) a.insert(a.end(), {"-pass", "2", "-passlogfile", request.pass_log});

  // Sound: copied when the container takes it, else re-encoded.
  const Json audio_record = target.value("audio", Json::object());
  auto audio = chosen_streams(request.input, "audioStreams", audio_record);
  if (!audio) return std::unexpected(audio.error());
  if (std::string(box.audio_encoder).empty() || audio->empty()) {
    a.push_back("-an");
  } else {
    const bool normalize = flag_of(audio_record, "globalNormalize", false);
    int n = 0;
    for (const auto& stream : *audio) {
      a.insert(a.end(), {"-map", "0:" + std::to_string(stream.value("index", 0))});
      const std::string name = stream.value("codec", "");
      // Normalizing rules out a copy because a filter needs decoded sound. Otherwise AAC into MP4
      // is copied, while AAC into WebM becomes Opus.
      bool copy = !normalize && (box.audio_codecs.empty() || std::find(box.audio_codecs.begin(), box.audio_codecs.end(),
                                                                       name) != box.audio_codecs.end());
      // n is the position among the output's audio streams, not the source index used in the map
      // above.
      a.insert(a.end(), {"-c:a:" + std::to_string(n), copy ? "copy" : box.audio_encoder});
      if (!copy && normalize) a.insert(a.end(), {"-filter:a:" + std::to_string(n), "loudnorm"});
      ++n;
    }
  }
  // Subtitles: copied, converted to the container's text format, or dropped.
  const std::string subtitle_codec = box.subtitle_codec;
  // Checked even for containers without subtitles, so a track the file lacks is an error there
  // too.
  auto subtitles = chosen_streams(request.input, "subtitleStreams", target.value("subtitles", Json::object()));
  if (!subtitles) return std::unexpected(subtitles.error());
  int kept_subtitles = 0;
  if (!subtitle_codec.empty()) {
    for (const auto& stream : *subtitles) {
      if (subtitle_codec != "copy" && !kTextSubtitles.contains(stream.value("codec", ""))) continue;
      a.insert(a.end(), {"-map", "0:" + std::to_string(stream.value("index", 0))});
      ++kept_subtitles;
    }
  }
  if (kept_subtitles > 0) {
    a.insert(a.end(), {"-c:s", subtitle_codec});
  } else {
    a.push_back("-sn");
  }
  if (std::string(box.id) == "mkv" && flag_of(metadata, "keepAttachments", true)) {
    // The question mark makes the map optional; without it a source with no attachments would
    // fail.
    a.insert(a.end(), {"-map", "0:t?", "-c:t", "copy"});
  }

  const std::string metadata_mode = text_of(metadata, "mode", "keep-all");
  a.insert(a.end(), {"-map_metadata", metadata_mode == "strip-all" ? "-1" : "0"});
  // A sample of limited length drops chapters too, as they describe the full video.
  if (!flag_of(metadata, "keepChapters", true) || metadata_mode == "strip-all" || request.seconds > 0) {
    a.insert(a.end(), {"-map_chapters", "-1"});
  }
  if (metadata_mode == "safe" || flag_of(metadata, "stripDeviceIdentity", false)) {
    for (const char* tag :
         {"location", "location-eng", "com.apple.quicktime.location.ISO6709", "make", "model",
          "com.apple.quicktime.make", "com.apple.quicktime.model", "com.android.manufacturer", "com.android.model"}) {
      // An empty value removes a tag, so the other tags copied by -map_metadata stay.
      a.insert(a.end(), {"-metadata", std::string(tag) + "="});
    }
  }
  const std::string container = box.id;
  if (flag_of(target, "webOptimize", true) && (container == "mp4" || container == "mov" || container == "3gp")) {
    // Moves the index to the front of the file, so playback over a network can start before the
    // download ends.
    a.insert(a.end(), {"-movflags", "+faststart"});
  }
  // Progress goes to standard output as key=value lines for ProgressReader. Naming the muxer means
  // that the output's extension does not decide the format.
  a.insert(a.end(), {"-progress", "pipe:1", "-nostats", "-f", box.muxer, "file:" + request.output});
  return result;
}

std::string ffmpeg_failure(const sidecar::ToolRun& run) {
  // A negative exit code stands for an end by signal, shown the way shells do: signal 9 gives 137.
  if (run.exit_code < 0) {
    return "ffmpeg exited with code " + std::to_string(128 + run.signal) + ": it was ended by signal " +
           std::to_string(run.signal) + ".";
  }
  std::string tail = run.err_tail;
  while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r' || tail.back() == ' ')) tail.pop_back();
  // The last few lines are the error itself.
  std::size_t cut = tail.size();
  // Steps back one line break at a time: for "a\nb\nc\nd" cut moves to 5, 3 and 1, leaving the
  // last three lines. With fewer lines it reaches npos and the text is kept whole.
  for (int lines = 0; lines < 3 && cut != std::string::npos && cut > 0; ++lines) cut = tail.rfind('\n', cut - 1);
  tail = cut == std::string::npos ? tail : tail.substr(cut + 1);
  if (tail.size() > 600) tail = tail.substr(tail.size() - 600);
  for (auto& c : tail) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  if (tail.empty()) tail = "no message.";
  return "ffmpeg exited with code " + std::to_string(run.exit_code) + ": " + tail;
}

void ProgressReader::feed(std::string_view line) {
  auto value_of = [&](std::string_view key) -> std::optional<std::string_view> {
    // The equals sign must follow directly, so a longer key that starts the same way does not
    // match.
    if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=') return std::nullopt;
    return line.substr(key.size() + 1);
  };
  if (auto us = value_of("out_time_us")) {
    try {
      // Microseconds become seconds, 2500000 giving 2.5. FFmpeg can report N/A early on; stod
      // throws on that, and the last known time stays.
      double value = std::stod(std::string(*us)) / 1e6;
      if (value >= 0) done_seconds = value;
    } catch (...) {
    }
  } else if (auto state = value_of("progress")) {
    finished = *state == "end";
  }
}

double ProgressReader::fraction() const {
  // Tested before the duration, so a finished run shows 1 even when the length was unknown or the
  // estimate too long.
  if (finished) return 1;
  if (duration <= 0) return 0;
  // 2.5 seconds done of 10 gives 0.25; the clamp holds the value at 1 when the output runs past
  // the estimate.
  return std::clamp(done_seconds / duration, 0.0, 1.0);
}

}  // namespace norvo::video_module
