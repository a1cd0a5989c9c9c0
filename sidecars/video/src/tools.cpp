/*
 * Carries out the smaller jobs around a conversion: preview samples, still pictures, animated
 * clips and copies of single streams. Each job checks its JSON settings, probes the source through
 * tool_source and runs FFmpeg through the ffmpeg helper. Exported files are written under a
 * temporary name and moved by commit, so a failed run leaves no half-written file under the final
 * name. PreviewService keeps the current process group and sample folder behind its mutex, while
 * encoding runs outside the lock so that cancel or a newer preview can stop it.
 */
#include "norvo/video_module/tools.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

#include "norvo/common/error_text.hpp"
#include "norvo/sidecar/output_files.hpp"
#include "norvo/sidecar/temp_names.hpp"
#include "norvo/video_module/codecs.hpp"
#include "norvo/video_module/engine.hpp"
#include "norvo/video_module/media.hpp"
#include "norvo/video_module/plan.hpp"

namespace norvo::video_module {

namespace fs = std::filesystem;

namespace {

// Each three bytes become four characters of six bits, and equals signs fill an incomplete last
// group: the two bytes of Ma give TWE=. The casts to unsigned char keep bytes above 127 from
// turning negative and spoiling the neighbouring bits.
std::string base64(const std::string& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) value |= static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(alphabet[(value >> 18) & 63]);
    out.push_back(alphabet[(value >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? alphabet[(value >> 6) & 63] : '=');
    out.push_back(i + 2 < bytes.size() ? alphabet[value & 63] : '=');
  }
  return out;
}

// Writes seconds with three decimals for FFmpeg: 1.5 gives 1.500, and a negative value becomes
// 0.000.
std::string seconds_text(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3f", std::max(0.0, value));
  return buffer;
}

// mkdtemp replaces the X characters in place and opens the folder to this user only, so pattern
// holds the real name when it is recorded. An empty path means failure, and the caller has to test
// for it.
fs::path make_private_folder(const char* prefix) {
  std::error_code error;
  std::string pattern = (fs::temp_directory_path(error) / (std::string(prefix) + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return {};
  sidecar::TempNames::instance().record(pattern, true);
  return pattern;
}

// Runs FFmpeg to its end; the reason as a sentence when it fails.
std::expected<sidecar::ToolRun, std::string> ffmpeg(const std::vector<std::string>& args,
                                                    sidecar::ProcessGroup* group = nullptr) {
  auto program = ffmpeg_path();
  if (!program) return std::unexpected(std::string("ffmpeg not found"));
  sidecar::ToolOptions options;
  options.group = group;
  auto run = sidecar::run_tool(*program, args, options);
  if (!run) return std::unexpected(std::string("ffmpeg not found"));
  // A killed encoder may also end with a nonzero code, so this test comes first; otherwise a
  // cancel would be reported as an FFmpeg failure.
  if (run->killed_by_group) return std::unexpected(std::string("Cancelled"));
  if (run->exit_code != 0) return std::unexpected(ffmpeg_failure(*run));
  return run;
}

// The probed source of a tool, or the sentence why it cannot be used.
std::expected<Json, std::string> tool_source(const std::string& path) {
  // probe_video reports a failure as an error entry inside its JSON. Here it becomes the error
  // side of the result, so a caller holding a value has a probed file.
  if (path.empty() || path.front() != '/') return std::unexpected(std::string("Choose an input video (a full path)."));
  Json probed = probe_video(path);
  if (probed.contains("error")) return std::unexpected(probed["error"].get<std::string>());
  return probed;
}

// Creates the folder and its parents when needed. is_directory decides the outcome, so an existing
// folder is fine and a plain file of that name is refused.
std::expected<std::string, std::string> output_folder(const Json& plan) {
  std::string folder = text_of(plan, "outputDir");
  if (folder.empty() || folder.front() != '/') {
    return std::unexpected(std::string("Choose an output folder (a full folder path)."));
  }
  std::error_code error;
  fs::create_directories(folder, error);
  if (!fs::is_directory(folder, error)) return std::unexpected(std::string("The output folder cannot be made."));
  return folder;
}

// A base name of the tools: a plain file name, "thumb" when none is given.
std::string base_name(const Json& plan, const char* fallback) {
  std::string name = text_of(plan, "outputBaseName", fallback);
  // A slash or a dot name could lead out of the chosen folder, so the fallback is used instead,
  // without a message.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return fallback;
  return name;
}

// Moves a finished file to its name; "rename" (the default) takes the next
// free copy name, "overwrite" replaces.
std::expected<std::string, std::string> commit(const fs::path& temp, const fs::path& final_path,
                                               const std::string& conflict) {
  // Any word other than overwrite acts like rename here, skip and ask included. The returned path
  // may then differ from final_path, so callers report the returned one.
  const bool replace = conflict == "overwrite";
  auto outcome = sidecar::commit_output(
      temp, final_path, replace, replace ? std::function<fs::path(const fs::path&)>() : [](const fs::path& taken) {
        return fs::path(next_free_copy_path(taken.string()));
      });
  // The temporary name is settled on both ways out, discarded after a failed move and released
  // after a good one, so callers clean up only when they never reach commit.
  if (outcome.error != 0) {
    sidecar::TempNames::instance().discard(temp);
    return std::unexpected("Failed to commit output: " + norvo::error_text(outcome.error));
  }
  sidecar::TempNames::instance().release(temp);
  return outcome.output.string();
}

// Maps quality 0 to 100 onto FFmpeg's JPEG scale, where lower is better: 100 gives 2, 0 gives 31,
// and 85 gives 31 - 24.65 = 6.35, rounded to 6.
int jpeg_q(double quality_value) {
  return static_cast<int>(std::lround(31 - std::clamp(quality_value, 0.0, 100.0) / 100.0 * 29));
}

}  // namespace

// Samples last until the next preview, a cancel or the end of the service, so their paths must not
// be kept longer.
PreviewService::~PreviewService() {
  std::lock_guard lock(mutex_);
  drop_folder_locked();
}

// The caller must hold mutex_. Clearing folder_ makes a second call do nothing.
void PreviewService::drop_folder_locked() {
  if (!folder_.empty()) sidecar::TempNames::instance().discard(folder_);
  folder_.clear();
}

// Answers whether a preview was running. group_ stays set here; the Done guard of that preview
// clears it on its way out. The samples of a finished preview are removed too.
CommandResult PreviewService::cancel() {
  std::lock_guard lock(mutex_);
  bool running = group_ != nullptr;
  if (group_) group_->kill_all();
  drop_folder_locked();
  return Json{{"cancelled", running}};
}

// Encodes a short sample of each variant in turn and estimates the full size from it. The settings
// may sit under plan or directly in the payload. Bad settings or a bad source return before a
// running preview is disturbed, while a variant that fails to encode only gets the status failed.
CommandResult PreviewService::preview(const Json& payload) {
  const Json plan = payload.value("plan", payload);
  const Json input_field = plan.value("input", Json());
  const std::string path = input_field.is_string() ? input_field.get<std::string>() : text_of(input_field, "path");
  const Json variants = plan.value("variants", Json::array());
  if (!variants.is_array() || variants.empty()) return std::unexpected(std::string("Choose an output to preview."));
  for (const auto& variant : variants) {
    if (auto problem = check_target(variant)) return std::unexpected(*problem);
  }
  double at = number_of(plan, "atSeconds", 0);
  double seconds = number_of(plan, "previewSeconds", 4);
  if (at < 0) return std::unexpected(std::string("The preview position must not be negative."));
  if (seconds <= 0 || seconds > 60) return std::unexpected(std::string("A sample lasts between 0 and 60 seconds."));
  auto source = tool_source(path);
  if (!source) return std::unexpected(source.error());
  const double duration = number_of(*source, "durationSeconds", 0);
  // A position past the end moves back by one sample length: 12 in a 10 second video with 4 second
  // samples becomes 6. A duration of 0 means unknown and leaves the position alone.
  if (duration > 0 && at >= duration) at = std::max(0.0, duration - seconds);

  auto group = std::make_shared<sidecar::ProcessGroup>();
  fs::path folder;
  {
    // Stopping the old preview and storing the new folder and group happen under one lock, so
    // cancel cannot come in between. The lock ends before encoding; held longer, it would make
    // cancel wait for the last variant.
    std::lock_guard lock(mutex_);
    // A new preview replaces the one before: its encoders stop and its
    // samples go.
    if (group_) group_->kill_all();
    drop_folder_locked();
    folder = make_private_folder("norvo-video-preview");
    if (folder.empty()) return std::unexpected(std::string("The preview folder could not be made."));
    folder_ = folder;
    group_ = group;
  }
  // Clears group_ on each way out from here, so cancel can tell that nothing runs. A newer preview
  // may have stored its own group meanwhile; without the comparison that one would be cleared and
  // could no longer be cancelled.
  struct Done {
    PreviewService* service;
    std::shared_ptr<sidecar::ProcessGroup> group;
    ~Done() {
      std::lock_guard lock(service->mutex_);
      if (service->group_ == group) service->group_.reset();
    }
  } done{this, group};

  Json findings = Json::array();
  Json results = Json::array();
  int n = 0;
  for (const auto& variant : variants) {
    const std::string id = text_of(variant, "id", "variant-" + std::to_string(n + 1));
    // Variants can share a problem, so a finding equal to an earlier one is not added again. The
    // row id is ignored, as a preview has no rows.
    target_findings(
        *source, variant, "",
        [&](const std::string& severity, const std::string& code, const std::string& message, const std::string&) {
          Json finding{{"severity", severity}, {"code", code}, {"message", message}};
          if (std::find(findings.begin(), findings.end(), finding) == findings.end()) findings.push_back(finding);
        });
    Json result{{"id", id}, {"label", text_of(variant, "label", id)}};
    const ContainerInfo* box = find_container(text_of(variant, "outputContainer"));
    // The name comes from the running number and not from the variant's id, so repeated ids or ids
    // with a slash do not affect the path. The first mp4 sample is sample-1.mp4 if that is the
    // extension.
    fs::path sample = folder / ("sample-" + std::to_string(++n) + "." + box->extension);
    EncodeRequest request{*source, variant, sample.string(), 0, at, seconds};
    auto args = build_encode_args(request);
    auto started = std::chrono::steady_clock::now();
    if (!args) {
      result["status"] = "failed";
      result["detail"] = "Argument assembly failed: " + args.error();
      results.push_back(result);
      continue;
    }
    auto run = ffmpeg(args->args, group.get());
    long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    std::error_code error;
    if (!run) {
      result["status"] = "failed";
      result["detail"] = run.error();
      results.push_back(result);
      // After a cancel the remaining variants are not tried and get no entry in the results.
      if (group->cancelled()) break;
      continue;
    }
    auto bytes = fs::file_size(sample, error);
    // On error file_size returns the largest value of its type, which would ruin the figures
    // below.
    if (error) bytes = 0;
    // The sample is shorter than asked when the video ends first: from 8 seconds into a 10 second
    // video, a 4 second sample holds 2. The floor of 0.04 keeps the divisions below away from
    // zero.
    double sample_seconds = std::max(0.04, std::min(seconds, duration > 0 ? duration - at : seconds));
    Json warnings = Json::array();
    for (const auto& finding : findings) {
      if (finding["severity"] != "info") warnings.push_back(finding["message"]);
    }
    result["status"] = "completed";
    result["outputPath"] = sample.string();
    result["outputContainer"] = box->id;
    result["encoder"] = args->encoder;
    result["bytes"] = bytes;
    // Scales the sample up to the whole length: 500,000 bytes for 2 of 10 seconds give 2,500,000
    // bytes, at 2000 kbit/s. With an unknown duration the estimate is null.
    result["estimatedFullBytes"] = duration > 0 ? Json(static_cast<double>(bytes) * duration / sample_seconds) : Json();
    result["width"] = args->width;
    result["height"] = args->height;
    result["bitrateKbps"] = static_cast<double>(bytes) * 8.0 / 1000.0 / sample_seconds;
    result["encodeMs"] = ms;
    result["warnings"] = warnings;
    results.push_back(result);
  }
  return Json{{"inputPath", path},         {"atSeconds", at},
              {"previewSeconds", seconds}, {"sourceDurationSeconds", duration},
              {"variants", results},       {"planWarnings", findings}};
}

// Returns one frame as a base64 JPEG. FFmpeg writes the picture to its standard output, so no
// temporary file has to be cleaned up.
CommandResult read_thumbnail(const Json& payload) {
  auto source = tool_source(text_of(payload, "path"));
  if (!source) return std::unexpected(source.error());
  double at = std::max(0.0, number_of(payload, "atSeconds", 0));
  double duration = number_of(*source, "durationSeconds", 0);
  // No frame starts at the very end, so the position steps back a tenth of a second.
  if (duration > 0 && at >= duration) at = std::max(0.0, duration - 0.1);
  // The clamp comes before the cast, because converting a double too large for int is undefined.
  int size = static_cast<int>(std::clamp(number_of(payload, "maxSize", 480), 16.0, 2048.0));
  std::string box = std::to_string(size);
  // With -ss ahead of -i FFmpeg seeks in the input, and the file: prefix stops a colon in the path
  // from being read as a protocol. The scale fits the frame into a square without distortion: 1920
  // by 1080 at size 480 becomes 480 by 270.
  auto run = ffmpeg({"-hide_banner", "-nostdin", "-v", "error", "-ss", seconds_text(at), "-i",
                     "file:" + text_of(*source, "path"), "-frames:v", "1", "-vf",
                     "scale=" + box + ":" + box + ":force_original_aspect_ratio=decrease", "-c:v", "mjpeg", "-q:v", "4",
                     "-f", "image2pipe", "pipe:1"});
  if (!run) return std::unexpected(run.error());
  // FFmpeg can end with success without having written a frame, so the output itself is checked.
  if (run->out.size() < 4) return std::unexpected(std::string("No frame could be read at that position."));
  return Json{{"mimeType", "image/jpeg"}, {"base64", base64(run->out)}};
}

// Writes JPEG files in one of the listed modes. The source is probed before the folder is created,
// so an unreadable source leaves no new folder behind. In the single and sprite-sheet modes a
// missing frame is an error; in the others it is a warning as long as one frame was written.
CommandResult extract_thumbnails(const Json& payload) {
  const Json plan = payload.value("plan", payload);
  const Json options = plan.value("options", Json::object());
  const std::string mode = text_of(options, "mode", "single");
  static const std::vector<std::string> modes = {"single", "sprite-sheet", "storyboard", "best-frame", "per-chapter"};
  if (std::find(modes.begin(), modes.end(), mode) == modes.end()) {
    return std::unexpected("The thumbnail mode \"" + mode.substr(0, 40) + "\" is not known.");
  }
  const double width = number_of(options, "width", 320);
  if (width < 16 || width > 4096) return std::unexpected(std::string("Width must be between 16 and 4096 pixels."));
  const double count = number_of(options, "count", 9);
  if (count < 1 || count > 100) return std::unexpected(std::string("Count must be between 1 and 100."));
  const int columns = static_cast<int>(number_of(options, "columns", 3));
  const int rows = static_cast<int>(number_of(options, "rows", 3));
  if (mode == "sprite-sheet" && (columns < 1 || rows < 1 || columns * rows > 400)) {
    return std::unexpected(std::string("A sprite sheet needs between 1 and 400 tiles."));
  }
  const double interval = number_of(options, "intervalSeconds", 5);
  if (mode == "storyboard" && (interval <= 0 || interval > 3600)) {
    return std::unexpected(std::string("The storyboard interval must be between 0 and 3600 seconds."));
  }
  auto source = tool_source(text_of(plan, "inputPath"));
  if (!source) return std::unexpected(source.error());
  auto folder = output_folder(plan);
  if (!folder) return std::unexpected(folder.error());
  const double duration = number_of(*source, "durationSeconds", 0);
  const std::string input = "file:" + text_of(*source, "path");
  const std::string base = base_name(plan, "thumb");
  const std::string conflict = text_of(plan, "conflict", "rename");
  // The -2 derives an even height from the aspect ratio: 1920 by 1080 at width 320 gives 180.
  const std::string scale = "scale=" + std::to_string(static_cast<int>(width)) + ":-2";
  const std::string quality = std::to_string(jpeg_q(number_of(options, "qualityValue", 85)));
  Json warnings = Json::array();
  Json outputs = Json::array();

  // One frame at `at` (or the run of `filters` from there) into one file.
  auto frame = [&](double at, double span, const std::string& filters, const std::string& name,
                   Json extra) -> std::expected<void, std::string> {
    fs::path final_path = fs::path(*folder) / name;
    fs::path temp = sidecar::TempNames::instance().beside(final_path, ".jpg");
    std::vector<std::string> args = {"-hide_banner", "-nostdin", "-v", "error", "-y", "-ss", seconds_text(at)};
    // Ahead of -i, -t limits the input that is read, so the filters see only this stretch. A span
    // of 0 sets no limit.
    if (span > 0) args.insert(args.end(), {"-t", seconds_text(span)});
    args.insert(args.end(), {"-i", input, "-frames:v", "1", "-vf", filters, "-q:v", quality, "-f", "image2", "-update",
                             "1", "file:" + temp.string()});
    auto run = ffmpeg(args);
    std::error_code error;
    // The order matters: the size is read only after a good run, and that call sets error when the
    // file is missing. A missing or empty file means that FFmpeg found no frame.
    if (!run || fs::file_size(temp, error) == 0 || error) {
      sidecar::TempNames::instance().discard(temp);
      return std::unexpected(run ? std::string("No frame could be read at that position.") : run.error());
    }
    auto committed = commit(temp, final_path, conflict);
    if (!committed) return std::unexpected(committed.error());
    extra["path"] = *committed;
    outputs.push_back(extra);
    return {};
  };
  // Three digits keep the files in order when sorted by name: 7 with the base thumb gives
  // thumb-007.jpg.
  auto numbered = [&](int i) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "-%03d", i);
    return base + buffer + ".jpg";
  };

  if (mode == "single") {
    const Json at_record = options.value("at", Json::object());
    // The value in the at record wins over atSeconds. With the kind fraction it is a share of the
    // duration: 0.5 of 120 seconds is 60.
    double at = number_of(at_record, "value", number_of(options, "atSeconds", 0));
    if (text_of(at_record, "kind", "seconds") == "fraction") at *= duration;
    // A position equal to the end passes this test and is moved back just below.
    if (at < 0 || (duration > 0 && at > duration)) {
      return std::unexpected(std::string("The frame position lies outside the video."));
    }
    if (duration > 0 && at >= duration) at = std::max(0.0, duration - 0.1);
    if (auto made = frame(at, 0, scale, base + ".jpg", Json{{"atSeconds", at}}); !made) {
      return std::unexpected(made.error());
    }
  } else if (mode == "sprite-sheet") {
    const int tiles = columns * rows;
    // The rate spreads the tiles over the whole video: 3 by 3 tiles over 90 seconds give 0.1
    // frames per second, one every 10 seconds. The tile filter joins them into one picture, so the
    // single output frame of the helper is the whole sheet.
    double rate = duration > 0 ? tiles / duration : 1;
    std::string filters =
        "fps=" + std::to_string(rate) + "," + scale + ",tile=" + std::to_string(columns) + "x" + std::to_string(rows);
    if (auto made = frame(0, 0, filters, base + "-sprite.jpg", Json{{"columns", columns}, {"rows", rows}}); !made) {
      return std::unexpected(made.error());
    }
  } else if (mode == "storyboard" || mode == "best-frame" || mode == "per-chapter") {
    std::vector<std::pair<double, double>> picks;  // start and span of each frame
    if (mode == "storyboard") {
      // 12 seconds at an interval of 5 give 0, 5 and 10. The minimum of 0.001 still yields the
      // frame at 0 when the duration is unknown.
      for (double t = 0; t < std::max(duration, 0.001) && picks.size() < 1000; t += interval) picks.emplace_back(t, 0);
    } else if (mode == "best-frame") {
      const int n = static_cast<int>(count);
      // Cuts the video into equal stretches: 9 frames from 90 seconds start at 0, 10, 20 and so
      // on, each with a span of 10.
      double span = duration > 0 ? duration / n : 1;
      for (int i = 0; i < n; ++i) picks.emplace_back(i * span, span);
    } else {
      const double fraction = std::clamp(number_of(options, "withinChapterFraction", 0.5), 0.0, 1.0);
      for (const auto& chapter : source->value("chapters", Json::array())) {
        double start = chapter.value("startSeconds", 0.0), end = chapter.value("endSeconds", 0.0);
        // A chapter from 60 to 120 with fraction 0.5 gives 90. The cap keeps a pick in the last
        // chapter a little before the end of the video.
        picks.emplace_back(std::min(start + (end - start) * fraction, std::max(0.0, duration - 0.1)), 0);
      }
      if (picks.empty()) {
        warnings.push_back("The video has no chapters, so one frame from its middle was taken.");
        picks.emplace_back(duration / 2, 0);
      }
    }
    int i = 0;
    for (const auto& [at, span] : picks) {
      // The thumbnail filter picks the most typical frame of its stretch.
      std::string filters = span > 0 ? "thumbnail=50," + scale : scale;
      Json extra{{"atSeconds", at}};
      // The number advances even when a frame fails, so file numbers follow the list of picks and
      // may have gaps.
      if (auto made = frame(at, span, filters, numbered(++i), extra); !made) {
        warnings.push_back("No frame at " + seconds_text(at) + " s: " + made.error());
      }
    }
    if (outputs.empty()) return std::unexpected(std::string("No frame could be read from this video."));
  }
  return Json{{"outputs", outputs}, {"warnings", warnings}};
}

// Turns one stretch of the source into a silent animated picture. The settings are checked before
// the source is probed and the folder created.
CommandResult make_clip_export(const Json& payload) {
  const Json plan = payload.value("plan", payload);
  const Json options = plan.value("options", Json::object());
  const std::string format = text_of(options, "format", "gif");
  if (format != "gif" && format != "webp" && format != "avif") {
    return std::unexpected("The clip format \"" + format.substr(0, 40) + "\" is not known.");
  }
  const double start = number_of(options, "startSeconds", 0), end = number_of(options, "endSeconds", 3);
  if (start < 0 || end <= start) return std::unexpected(std::string("The clip end must come after its start."));
  const double width = number_of(options, "width", 320), fps = number_of(options, "fps", 15);
  if (width < 16 || width > 2048) return std::unexpected(std::string("Width must be between 16 and 2048 pixels."));
  if (fps < 1 || fps > 60) return std::unexpected(std::string("FPS must be between 1 and 60."));
  const double loops = number_of(options, "loopCount", 0);
  const int palette = static_cast<int>(std::clamp(number_of(options, "paletteSize", 256), 2.0, 256.0));
  const std::string dither = text_of(options, "dither", "bayer");
  static const std::vector<std::string> dithers = {"bayer", "none", "floyd_steinberg", "sierra2", "sierra2_4a"};
  if (std::find(dithers.begin(), dithers.end(), dither) == dithers.end()) {
    return std::unexpected("The dither \"" + dither.substr(0, 40) + "\" is not known.");
  }
  if (format == "avif") {
    // Worked out once per process and kept, since listing the muxers starts a program. libaom-av1
    // is required by name because the arguments below use that encoder, so another AV1 encoder
    // would not do.
    static const bool avif = [] {
      auto program = ffmpeg_path();
      if (!program || !capabilities().encoder_for("av1")) return false;
      auto muxers = sidecar::run_tool(*program, {"-hide_banner", "-muxers"});
      return muxers && muxers->out.find(" avif ") != std::string::npos &&
             std::any_of(capabilities().encoders.begin(), capabilities().encoders.end(),
                         [](const auto& pair) { return pair.second == "libaom-av1"; });
    }();
    if (!avif)
      return std::unexpected(std::string("Animated AVIF is not available on this computer. Choose GIF or WebP."));
  }
  auto source = tool_source(text_of(plan, "inputPath"));
  if (!source) return std::unexpected(source.error());
  const double duration = number_of(*source, "durationSeconds", 0);
  // Only the start is checked against the length; an end beyond it gives a shorter clip.
  if (duration > 0 && start >= duration) return std::unexpected(std::string("The clip starts after the video ends."));
  auto folder = output_folder(plan);
  if (!folder) return std::unexpected(folder.error());
  fs::path final_path = fs::path(*folder) / (base_name(plan, "clip") + "." + format);
  fs::path temp = sidecar::TempNames::instance().beside(final_path, "." + format);
  // fps stands before scale, so frames that are dropped are not scaled first.
  const std::string scale =
      "fps=" + std::to_string(fps) + ",scale=" + std::to_string(static_cast<int>(width)) + ":-2:flags=lanczos";
  std::vector<std::string> args = {"-hide_banner",
                                   "-nostdin",
                                   "-v",
                                   "error",
                                   "-y",
                                   "-ss",
                                   seconds_text(start),
                                   "-t",
                                   seconds_text(end - start),
                                   "-i",
                                   "file:" + text_of(*source, "path"),
                                   "-an"};
  // Zero means endless repetition for GIF and WebP, and negative values become zero. The AVIF
  // branch does not use it.
  const std::string loop = std::to_string(static_cast<int>(std::max(0.0, loops)));
  const double quality = std::clamp(number_of(options, "qualityValue", 75), 0.0, 100.0);
  // A GIF palette holds at most 256 colours, so the frames are split in two: one copy builds a
  // palette from the whole clip, the other is drawn with it. Doing both in one filter graph needs
  // no second run and no palette file.
  if (format == "gif") {
    args.insert(args.end(), {"-vf",
                             scale + ",split[a][b];[a]palettegen=max_colors=" + std::to_string(palette) +
                                 "[p];[b][p]paletteuse=dither=" + dither,
                             "-loop", loop, "-f", "gif"});
  } else if (format == "webp") {
    args.insert(args.end(), {"-vf", scale, "-c:v", "libwebp_anim", "-q:v", std::to_string(static_cast<int>(quality)),
                             "-loop", loop, "-f", "webp"});
  } else {
    // quality_for turns the 0 to 100 value into an option of this encoder. The bit rate of 0 lets
    // that option govern instead of a target rate.
    auto setting = quality_for("libaom-av1", quality);
    args.insert(args.end(), {"-vf", scale + ",format=yuv420p", "-c:v", "libaom-av1", "-cpu-used", "8", "-b:v", "0",
                             setting.option, setting.value, "-f", "avif"});
  }
  args.push_back("file:" + temp.string());
  auto run = ffmpeg(args);
  if (!run) {
    sidecar::TempNames::instance().discard(temp);
    return std::unexpected(run.error());
  }
  auto committed = commit(temp, final_path, text_of(plan, "conflict", "rename"));
  if (!committed) return std::unexpected(committed.error());
  std::error_code error;
  auto bytes = fs::file_size(*committed, error);
  return Json{{"output", {{"path", *committed}, {"format", format}, {"bytes", error ? 0 : bytes}}}};
}

// Copies chosen streams into files of their own without encoding them again. The settings are read
// directly from the payload, without the plan wrapper the other exports accept. Each stream gets
// its own status, so one failure does not stop the rest.
CommandResult extract_streams(const Json& payload) {
  const Json streams = payload.value("streams", Json::array());
  if (!streams.is_array() || streams.empty()) return std::unexpected(std::string("Choose a stream to extract."));
  auto source = tool_source(text_of(payload, "inputPath"));
  if (!source) return std::unexpected(source.error());
  auto folder = output_folder(payload);
  if (!folder) return std::unexpected(folder.error());
  // Every stream the file has, by index, with its codec.
  std::map<long long, std::pair<std::string, std::string>> known;  // index → (kind, codec)
  for (const char* kind : {"videoStreams", "audioStreams", "subtitleStreams"}) {
    for (const auto& stream : source->value(kind, Json::array())) {
      known[stream.value("index", -1LL)] = {kind, stream.value("codec", "")};
    }
  }
  std::vector<long long> wanted;
  // An entry may be a bare index or an object holding one. All are checked before the first run,
  // so a wrong index fails the call before any stream is written.
  for (const auto& stream : streams) {
    const Json index = stream.is_object() ? stream.value("index", Json()) : stream;
    if (!index.is_number_integer() || !known.contains(index.get<long long>())) {
      return std::unexpected("The file has no stream " + (index.is_number() ? index.dump() : std::string("?")) + ".");
    }
    wanted.push_back(index.get<long long>());
  }
  // Extension and muxer are kept apart because they can differ: m4a is written by the muxer ipod,
  // vtt by webvtt.
  struct Box {
    const char* extension;
    const char* muxer;
  };
  static const std::map<std::string, Box> by_codec = {
      {"aac", {"m4a", "ipod"}},      {"alac", {"m4a", "ipod"}},  {"mp3", {"mp3", "mp3"}},
      {"opus", {"opus", "opus"}},    {"vorbis", {"ogg", "ogg"}}, {"flac", {"flac", "flac"}},
      {"ac3", {"ac3", "ac3"}},       {"eac3", {"eac3", "eac3"}}, {"pcm_s16le", {"wav", "wav"}},
      {"pcm_s24le", {"wav", "wav"}}, {"h264", {"mp4", "mp4"}},   {"hevc", {"mp4", "mp4"}},
      {"av1", {"mp4", "mp4"}},       {"vp8", {"webm", "webm"}},  {"vp9", {"webm", "webm"}},
      {"subrip", {"srt", "srt"}},    {"ass", {"ass", "ass"}},    {"webvtt", {"vtt", "webvtt"}},
  };
  const std::string stem = fs::path(text_of(*source, "path")).stem().string();
  const std::string conflict = text_of(payload, "conflict", "rename");
  Json outputs = Json::array();
  for (long long index : wanted) {
    const auto& [kind, codec] = known[index];
    // A codec missing from the table goes into Matroska, which takes a wide range of codecs. The
    // extension still shows the kind: mka for sound, mks for subtitles, mkv for video.
    Box box = kind == "audioStreams"      ? Box{"mka", "matroska"}
              : kind == "subtitleStreams" ? Box{"mks", "matroska"}
                                          : Box{"mkv", "matroska"};
    if (auto it = by_codec.find(codec); it != by_codec.end()) box = it->second;
    // The index keeps streams of one codec apart: clip-stream1.m4a and clip-stream2.m4a.
    fs::path final_path = fs::path(*folder) / (stem + "-stream" + std::to_string(index) + "." + box.extension);
    fs::path temp = sidecar::TempNames::instance().beside(final_path, std::string(".") + box.extension);
    Json output{{"index", index}, {"codec", codec}};
    auto run = ffmpeg({"-hide_banner", "-nostdin", "-v", "error", "-y", "-i", "file:" + text_of(*source, "path"),
                       "-map", "0:" + std::to_string(index), "-c", "copy", "-f", box.muxer, "file:" + temp.string()});
    // For a failed stream, path is the name that was intended; after success it is the committed
    // one, which may carry a copy number.
    if (!run) {
      sidecar::TempNames::instance().discard(temp);
      output["status"] = "failed";
      output["path"] = final_path.string();
      output["detail"] = run.error();
    } else if (auto committed = commit(temp, final_path, conflict); !committed) {
      output["status"] = "failed";
      output["path"] = final_path.string();
      output["detail"] = committed.error();
    } else {
      output["status"] = "completed";
      output["path"] = *committed;
    }
    outputs.push_back(output);
  }
  return Json{{"outputs", outputs}};
}

}  // namespace norvo::video_module
