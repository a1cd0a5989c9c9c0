/*
 * Holds the container and codec tables and turns a target's settings into FFmpeg encoder options
 * and an output size. Lookups return pointers into tables built once on first use, so they stay
 * valid while the program runs. encoder_args picks speed and pixel format options per encoder,
 * then appends what quality_for derives from the 0 to 100 quality slider. target_size works out
 * the picture size for a resize mode, and h263_size snaps a size to one that codec accepts.
 * Nothing here runs FFmpeg or keeps changing state.
 */
#include "norvo/video_module/codecs.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

namespace norvo::video_module {

namespace {

// An empty audio list means that the container takes whatever audio codec the source has;
// build_encode_args then copies the stream unless it is normalizing.
const std::vector<std::string> kAnyAudio;

// Rounds to the nearest even number, at least 2, because 4:2:0 pictures need even sides: 853 gives
// 426.5, rounded to 427, so 854.
int even(double value) { return std::max(2, static_cast<int>(std::lround(value / 2.0)) * 2); }

double number_of(const Json& object, const char* key, double fallback) {
  if (!object.is_object()) return fallback;
  auto it = object.find(key);
  // A value of the wrong type counts as missing, so the text "80" gives the fallback and not 80.
  return it != object.end() && it->is_number() ? it->get<double>() : fallback;
}

std::string text_of(const Json& object, const char* key, const std::string& fallback) {
  if (!object.is_object()) return fallback;
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Maps 0..100 onto an encoder's scale through its value at 75, so the
// middle of the slider is the encoder's own default.
double along(double q, double worst, double at75, double best) {
  // Two straight lines meet at 75, and the scale may fall or rise. For libx264 (45, 23, 12), q 50
  // gives 45 - 22 * 2/3 = 30.3, and q 90 gives 23 - 11 * 0.6 = 16.4.
  q = std::clamp(q, 0.0, 100.0);
  if (q <= 75) return worst + (at75 - worst) * (q / 75.0);
  return at75 + (best - at75) * ((q - 75.0) / 25.0);
}

}  // namespace

// An empty audio encoder makes build_encode_args drop the sound, an empty subtitle codec drops
// subtitles, and "copy" keeps them as they are. The order of the video codecs matters to
// job_codec, which falls back to the first one. Ids are lower case and lookups compare them
// exactly.
const std::vector<ContainerInfo>& containers() {
  static const std::vector<ContainerInfo> table = {
      {"mp4",
       "MP4",
       "mp4",
       "mp4",
       {"h264", "hevc", "av1", "mpeg2", "mjpeg"},
       {"aac", "mp3", "ac3", "eac3", "alac", "opus"},
       "aac",
       "mov_text"},
      {"mkv",
       "MKV",
       "matroska",
       "mkv",
       {"h264", "hevc", "av1", "vp9", "vp8", "prores", "dnxhr", "mpeg2", "mjpeg", "ffv1", "theora", "h263"},
       kAnyAudio,
       "aac",
       "copy"},
      {"webm", "WebM", "webm", "webm", {"av1", "vp9", "vp8"}, {"opus", "vorbis"}, "libopus", "webvtt"},
      {"mov",
       "MOV",
       "mov",
       "mov",
       {"h264", "hevc", "av1", "prores", "dnxhr", "mpeg2", "mjpeg"},
       {"aac", "mp3", "ac3", "alac", "pcm_s16le", "pcm_s24le"},
       "aac",
       "mov_text"},
      {"avi",
       "AVI",
       "avi",
       "avi",
       {"h264", "hevc", "mpeg2", "mjpeg", "ffv1", "h263"},
       {"mp3", "ac3", "pcm_s16le"},
       "libmp3lame",
       ""},
      {"flv", "FLV", "flv", "flv", {"h264"}, {"aac", "mp3"}, "aac", ""},
      {"ts", "TS", "mpegts", "ts", {"h264", "hevc", "av1", "mpeg2"}, {"aac", "mp3", "ac3", "mp2"}, "aac", ""},
      {"3gp", "3GP", "3gp", "3gp", {"h264", "h263", "mjpeg"}, {"aac", "amr_nb"}, "aac", ""},
      {"wmv", "WMV", "asf", "wmv", {"h264", "hevc"}, {"wmav2", "wmav1"}, "wmav2", ""},
      {"ogv", "OGV", "ogg", "ogv", {"theora"}, {"vorbis", "opus", "flac"}, "libvorbis", ""},
      {"gif", "GIF", "gif", "gif", {"gif"}, {}, "", ""},
      {"webp", "WebP", "", "webp", {}, {}, "", ""},
  };
  return table;
}

// A codec id listed by a container needs a row here too, or find_codec returns null for it.
const std::vector<CodecInfo>& codecs() {
  static const std::vector<CodecInfo> table = {
      {"h264", "H.264", {"libx264"}}, {"hevc", "H.265", {"libx265"}},      {"av1", "AV1", {"libsvtav1", "libaom-av1"}},
      {"vp9", "VP9", {"libvpx-vp9"}}, {"vp8", "VP8", {"libvpx"}},          {"prores", "ProRes", {"prores_ks"}},
      {"dnxhr", "DNxHR", {"dnxhd"}},  {"mpeg2", "MPEG-2", {"mpeg2video"}}, {"mjpeg", "MJPEG", {"mjpeg"}},
      {"ffv1", "FFV1", {"ffv1"}},     {"theora", "Theora", {"libtheora"}}, {"h263", "H.263", {"h263"}},
      {"gif", "GIF", {"gif"}},
  };
  return table;
}

const ContainerInfo* find_container(const std::string& id) {
  for (const auto& c : containers()) {
    if (id == c.id) return &c;
  }
  return nullptr;
}

// Accepts "h265" as another name for "hevc"; container_takes does not, so pass it an id already
// normalized, as codec_of_target gives.
const CodecInfo* find_codec(const std::string& id) {
  const std::string key = id == "h265" ? "hevc" : id;
  for (const auto& c : codecs()) {
    if (key == c.id) return &c;
  }
  return nullptr;
}

bool container_takes(const std::string& container, const std::string& codec) {
  const ContainerInfo* info = find_container(container);
  return info && std::find(info->codecs.begin(), info->codecs.end(), codec) != info->codecs.end();
}

std::optional<std::string> container_of_path(const std::string& path) {
  static const std::map<std::string, std::string> by_extension = {
      {"mp4", "mp4"}, {"m4v", "mp4"}, {"mkv", "mkv"}, {"mka", "mkv"}, {"webm", "webm"}, {"mov", "mov"},
      {"qt", "mov"},  {"avi", "avi"}, {"flv", "flv"}, {"m2ts", "ts"}, {"mts", "ts"},    {"ts", "ts"},
      {"3gp", "3gp"}, {"3g2", "3gp"}, {"wmv", "wmv"}, {"asf", "wmv"}, {"ogv", "ogv"}};
  std::string ext = std::filesystem::path(path).extension().string();
  // The extension includes its dot, so a name without one gives "" and "clip." gives just ".";
  // both are unknown.
  if (ext.size() < 2) return std::nullopt;
  ext = ext.substr(1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  auto it = by_extension.find(ext);
  if (it == by_extension.end()) return std::nullopt;
  return it->second;
}

// Returns an option and its value, both rounded from the slider. For the CRF encoders and most
// -q:v ones a lower number is better, so the worst value is the larger; libtheora's scale runs the
// other way.
QualitySetting quality_for(const std::string& encoder, double q) {
  auto crf = [&](double worst, double at75, double best) {
    return QualitySetting{"-crf", std::to_string(static_cast<int>(std::lround(along(q, worst, at75, best))))};
  };
  auto qscale = [&](double worst, double at75, double best) {
    return QualitySetting{"-q:v", std::to_string(static_cast<int>(std::lround(along(q, worst, at75, best))))};
  };
  if (encoder == "libx264") return crf(45, 23, 12);
  if (encoder == "libx265") return crf(48, 28, 16);
  if (encoder == "libsvtav1") return crf(58, 35, 20);
  if (encoder == "libaom-av1") return crf(58, 32, 18);
  if (encoder == "libvpx-vp9") return crf(58, 31, 15);
  if (encoder == "libvpx") return crf(50, 10, 4);
  if (encoder == "mpeg2video" || encoder == "mjpeg" || encoder == "h263") return qscale(28, 4, 2);
  if (encoder == "libtheora") return qscale(1, 7, 10);
  // ProRes has steps instead of a scale, so the slider is cut into bands; 75 falls into standard.
  if (encoder == "prores_ks") {
    // proxy, lt, standard, hq
    return {"-profile:v", std::to_string(q < 30 ? 0 : q < 60 ? 1 : q < 85 ? 2 : 3)};
  }
  if (encoder == "dnxhd") return {"-profile:v", q < 40 ? "dnxhr_lb" : q < 85 ? "dnxhr_sq" : "dnxhr_hq"};
  // Encoders without a quality scale here, such as ffv1 and gif, get an empty option, which
  // encoder_args leaves out.
  return {};
}

std::expected<Size, std::string> target_size(const Json& resize, int width, int height) {
  Size source{width, height};
  // With an unknown source size there is nothing to scale from, so it is returned before the mode
  // is even looked at. FFmpeg's scale filter reads 0 as the input's own size.
  if (width <= 0 || height <= 0) return source;
  const std::string mode = text_of(resize, "mode", "none");
  const bool no_upscale = resize.is_object() && resize.value("noUpscale", true);
  const double w = number_of(resize, "width", 0), h = number_of(resize, "height", 0);
  auto fit_in = [&](double box_w, double box_h, bool upscale) -> Size {
    // The tighter side decides, which keeps the aspect ratio: 1440x1080 into 1280x720 has ratios
    // 0.889 and 0.667, so it becomes 960x720.
    double scale = std::min(box_w / width, box_h / height);
    if (!upscale) scale = std::min(scale, 1.0);
    return {even(width * scale), even(height * scale)};
  };
  // Even without a resize, odd sides are rounded to even ones for the encoder.
  if (mode == "none") return Size{even(width), even(height)};
  if (mode == "fit") {
    if (w <= 0 && h <= 0) return std::unexpected(std::string("Fit needs a width or a height to scale to."));
    // A side left out becomes so large that it does not limit the scale: 1920x1080 with only a
    // width of 1280 gives 1280x720.
    return fit_in(w > 0 ? w : 1e9, h > 0 ? h : 1e9, !no_upscale);
  }
  // All three return the box itself and ignore noUpscale; the cropping for fill happens in
  // build_encode_args's filter.
  if (mode == "fill" || mode == "stretch" || mode == "exact") {
    if (w <= 0 || h <= 0) {
      return std::unexpected(std::string(mode == "fill"      ? "Fill (crop) needs a width and height to crop to."
                                         : mode == "stretch" ? "Stretch needs a width and height to scale to."
                                                             : "Exact needs a width and height to scale to."));
    }
    if (w > 16384 || h > 16384) return std::unexpected(std::string("The output size is larger than 16384 pixels."));
    return Size{even(w), even(h)};
  }
  if (mode == "percent") {
    double percent = number_of(resize, "percent", 100);
    if (percent < 1 || percent > 1000) return std::unexpected(std::string("Percent must be between 1 and 1000."));
    double scale = percent / 100.0;
    // With noUpscale, 150 percent is held at the original size instead of being refused.
    if (no_upscale) scale = std::min(scale, 1.0);
    return Size{even(width * scale), even(height * scale)};
  }
  if (mode == "preset") {
    static const std::map<std::string, Size> presets = {{"4k", {3840, 2160}},    {"2k", {2560, 1440}},
                                                        {"1080p", {1920, 1080}}, {"720p", {1280, 720}},
                                                        {"480p", {854, 480}},    {"360p", {640, 360}}};
    auto it = presets.find(text_of(resize, "preset", "1080p"));
    if (it == presets.end()) return std::unexpected(std::string("That size preset is not known."));
    // A preset is a box to fit in, not an exact size: an upright 1080x1920 video in "1080p" scales
    // by 0.5625 to 608x1080.
    return fit_in(it->second.width, it->second.height, !no_upscale);
  }
  return std::unexpected("The resize mode \"" + mode.substr(0, 40) + "\" is not known.");
}

// Picks the first standard H.263 size that holds the picture, which is the smallest because the
// list ascends. 640x360 gives 704x576; a picture larger than every entry gets the last, 1408x1152.
Size h263_size(int width, int height) {
  static const Size sizes[] = {{128, 96}, {176, 144}, {352, 288}, {704, 576}, {1408, 1152}};
  for (const auto& size : sizes) {
    if (size.width >= width && size.height >= height) return size;
  }
  return sizes[4];
}

std::vector<std::string> encoder_args(const std::string& encoder, const Json& video_codec) {
  std::vector<std::string> args = {"-c:v", encoder};
  const double q = number_of(video_codec, "qualityValue", 75);
  const std::string preset = text_of(video_codec, "preset", "medium");
  static const std::vector<std::string> x26x_presets = {"ultrafast", "superfast", "veryfast", "faster",  "fast",
                                                        "medium",    "slow",      "slower",   "veryslow"};
  auto preset_index = [&]() -> int {
    auto it = std::find(x26x_presets.begin(), x26x_presets.end(), preset);
    // An unknown preset name counts as "medium", index 5, so the index always fits the list.
    return it == x26x_presets.end() ? 5 : static_cast<int>(it - x26x_presets.begin());
  };
  if (encoder == "libx264" || encoder == "libx265") {
    args.insert(args.end(), {"-preset", x26x_presets[preset_index()], "-pix_fmt", "yuv420p"});
    // The hvc1 tag is what Apple players expect for HEVC in MP4 and MOV. x265 writes its own log,
    // so it needs its own level setting.
    if (encoder == "libx265") args.insert(args.end(), {"-x265-params", "log-level=error", "-tag:v", "hvc1"});
  } else if (encoder == "libsvtav1") {
    // 12 is the fastest SVT-AV1 preset, 4 a slow one.
    args.insert(args.end(), {"-preset", std::to_string(12 - preset_index()), "-pix_fmt", "yuv420p"});
  } else if (encoder == "libaom-av1") {
    // Integer division pairs up the presets: medium gives 8 - 5 / 2 = 6. The zero bit rate lets
    // the CRF value alone steer quality.
    args.insert(args.end(), {"-cpu-used", std::to_string(std::clamp(8 - preset_index() / 2, 4, 8)), "-b:v", "0",
                             "-row-mt", "1", "-pix_fmt", "yuv420p"});
  } else if (encoder == "libvpx-vp9") {
    // Medium gives 3; slower and veryslow both end at 1 because of the clamp. A bit rate of 0 is
    // needed for constant quality in VP9.
    args.insert(args.end(),
                {"-b:v", "0", "-deadline", "good", "-cpu-used", std::to_string(std::clamp(8 - preset_index(), 1, 8)),
                 "-row-mt", "1", "-pix_fmt", "yuv420p"});
  } else if (encoder == "libvpx") {
    // VP8 has no CRF mode free of a bit rate, so 4M is given as the rate that the CRF value works
    // within.
    args.insert(args.end(), {"-b:v", "4M", "-deadline", "good", "-cpu-used",
                             std::to_string(std::clamp(8 - preset_index(), 1, 8)), "-pix_fmt", "yuv420p"});
  } else if (encoder == "prores_ks") {
    args.insert(args.end(), {"-pix_fmt", "yuv422p10le"});
  } else if (encoder == "dnxhd") {
    args.insert(args.end(), {"-pix_fmt", "yuv422p"});
  } else if (encoder == "mjpeg") {
    // JPEG uses full-range colour, which is what the yuvj420p format stands for.
    args.insert(args.end(), {"-pix_fmt", "yuvj420p"});
  } else if (encoder == "mpeg2video" || encoder == "h263" || encoder == "libtheora") {
    args.insert(args.end(), {"-pix_fmt", "yuv420p"});
  } else if (encoder == "ffv1") {
    // No pixel format is forced here, so FFmpeg can keep the source's where FFV1 supports it.
    args.insert(args.end(), {"-level", "3"});
  }
  QualitySetting quality = quality_for(encoder, q);
  if (!quality.option.empty()) args.insert(args.end(), {quality.option, quality.value});
  return args;
}

}  // namespace norvo::video_module
