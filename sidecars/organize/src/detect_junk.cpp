// Junk: empty files, media that no decoder can read, pictures of a few
// pixels or a few kilobytes, silent audio and all-black video. Each rule
// that matches gives a reason and a confidence; together they give the
// finding's confidence as the chance that at least one of them is right.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>

#include "detectors.hpp"
#include "norvo/sidecar/work_pool.hpp"

namespace norvo::catalog_module {

namespace {

// Judges each scanned file in two stages. First rules_for runs on a small worker pool and puts the
// rules a file matches into that file's own slot; then, once all workers have joined, find_junk
// walks the slots in file order and builds the findings and the rows to store. Audio and video
// rules may need a full FFmpeg decode, so their measurements pass through cached_analysis and are
// kept as text under the file's identity. A cancelled run returns before the second stage and
// saves nothing.
constexpr std::int64_t kSmallImageBytes = 20000;
// Inclusive, and one side is enough: 16×2000 counts as tiny, 17×17 does not.
constexpr int kTinyImageSide = 16;
// Compared with the loudest sample, not an average, so a single loud click keeps a quiet recording
// out of the findings.
constexpr double kSilentPeakDb = -60.0;
// 16-bit digital silence measures -91 dB.
constexpr double kDigitalSilenceDb = -90.0;

// The confidence must lie between 0 and 1, since find_junk multiplies the remainders 1 -
// confidence.
struct Rule {
  double confidence;
  std::string reason;
};

// Zero stands for absent, non-numeric or unreadable, so callers test for > 0 before they trust a
// size. The contains check must come first: indexing a const Json with a missing key is undefined.
double number(const Json& details, const char* key) {
  if (!details.is_object() || !details.contains(key) || !details[key].is_number()) return 0;
  return details[key].get<double>();
}

// The search runs once, on the first call, and its answer holds for the life of the process, even
// if FFmpeg is installed meanwhile.
std::optional<std::string> ffmpeg_path() {
  static const auto found = sidecar::find_tool("ffmpeg");
  return found;
}

// The loudest sample of the first audio stream in dB ("-inf" for digital
// silence), by FFmpeg's volumedetect.
std::optional<std::string> peak_level(const FileRow& file, sidecar::ProcessGroup& group) {
  auto ffmpeg = ffmpeg_path();
  if (!ffmpeg) return std::nullopt;
  sidecar::ToolOptions options;
  options.group = &group;
  // The null muxer decodes the stream and discards it; what is wanted is the filter's report,
  // which FFmpeg writes to standard error.
  auto run = sidecar::run_tool(*ffmpeg,
                               {"-nostdin", "-hide_banner", "-nostats", "-i", file.path, "-map", "0:a:0", "-af",
                                "volumedetect", "-f", "null", "-"},
                               options);
  if (!run || run->exit_code != 0) return std::nullopt;
  std::smatch match;
  static const std::regex kPeak(R"(max_volume:\s*(-?inf|-?[0-9.]+)\s*dB)");
  if (!std::regex_search(run->err_tail, match, kPeak)) return std::nullopt;
  return match[1].str();
}

// The seconds of the first video stream that blackdetect calls black, as
// text. Its last black stretch ends where the last frame starts, so a
// wholly black video measures one frame short of its duration.
std::optional<std::string> black_seconds(const FileRow& file, double duration, sidecar::ProcessGroup& group) {
  auto ffmpeg = ffmpeg_path();
  // Without a duration there is nothing to compare the black time with, so the costly decode is
  // skipped.
  if (!ffmpeg || duration <= 0) return std::nullopt;
  sidecar::ToolOptions options;
  options.group = &group;
  auto run = sidecar::run_tool(*ffmpeg,
                               {"-nostdin", "-hide_banner", "-nostats", "-i", file.path, "-map", "0:v:0", "-vf",
                                "blackdetect=d=0:pix_th=0.10", "-an", "-f", "null", "-"},
                               options);
  if (!run || run->exit_code != 0) return std::nullopt;
  static const std::regex kBlack(R"(black_duration:\s*([0-9.]+))");
  double black = 0;
  // With d=0 even the shortest black stretch is logged, so a video's stretches add up: 4.5 and 3
  // give "7.500000". No match gives "0.000000", which is still a result and gets cached.
  for (std::sregex_iterator it(run->err_tail.begin(), run->err_tail.end(), kBlack), end; it != end; ++it) {
    black += std::stod((*it)[1].str());
  }
  return std::to_string(black);
}

// Only successes are stored, so a failed measurement is tried again next time. The analysis name
// is part of the key: if a filter's settings change, the name must change too, or values measured
// with the old settings come back.
std::optional<std::string> cached_analysis(FindingStore& store, const FileRow& file, const std::string& analysis,
                                           const std::function<std::optional<std::string>()>& compute) {
  FileIdentity identity = FileIdentity::of(file);
  if (auto known = store.cached(identity, analysis)) return known;
  auto result = compute();
  if (result) store.cache(identity, analysis, *result);
  return result;
}

std::string kind_phrase(const std::string& kind) {
  if (kind == "image") return "a picture";
  if (kind == "video") return "a video";
  return "audio";
}

std::vector<Rule> rules_for(const DetectorRun& run, std::size_t i, bool can_probe_media) {
  const FileRow& file = run.files[i];
  const Json& details = run.details[i];
  std::vector<Rule> rules;
  // Tested before the details, as an empty file would otherwise be reported as unreadable rather
  // than empty.
  if (file.size == 0) {
    rules.push_back({1.0, "Empty file (0 bytes)"});
    return rules;
  }
  bool media = file.kind == "audio" || file.kind == "video" || file.kind == "image";
  if (!media) return rules;
  if (!details.is_object()) {
    // Without ffprobe, missing details say nothing about an audio or video file, so only pictures
    // are still judged here.
    if (file.kind == "image" || can_probe_media) {
      rules.push_back({0.85, "Could not be read as " + kind_phrase(file.kind)});
    }
    return rules;
  }
  if (file.kind == "image") {
    int width = static_cast<int>(number(details, "width"));
    int height = static_cast<int>(number(details, "height"));
    // A missing dimension reads as 0 and must not pass for a tiny picture.
    if (width > 0 && height > 0 && (width <= kTinyImageSide || height <= kTinyImageSide)) {
      rules.push_back({0.75, "Only " + std::to_string(width) + "×" + std::to_string(height) + " pixels"});
    }
    if (file.size < kSmallImageBytes) rules.push_back({0.35, "Smaller than 20 KB"});
  } else if (file.kind == "audio" && details.contains("audioCodec")) {
    auto peak = cached_analysis(run.store, file, "volumedetect", [&] { return peak_level(file, run.group); });
    // "-inf" or "-91.0" is silent, "-72.5" falls to the near-silent branch, and "-12.3" matches
    // neither.
    if (peak && (peak->ends_with("inf") || std::stod(*peak) <= kDigitalSilenceDb)) {
      rules.push_back({0.95, "Silent throughout"});
    } else if (peak && std::stod(*peak) <= kSilentPeakDb) {
      rules.push_back({0.8, "Near silent: peaks at " + *peak + " dB"});
    }
  } else if (file.kind == "video" && details.contains("videoCodec")) {
    double duration = number(details, "durationSec");
    auto black =
        cached_analysis(run.store, file, "blackdetect", [&] { return black_seconds(file, duration, run.group); });
    // The tolerance is 0.2 s or 2% of the duration, whichever is larger: a 60 s video passes with
    // 58.8 s of black. The test for > 0 stops a clip shorter than the tolerance from passing with
    // no black at all.
    if (black && std::stod(*black) > 0 && duration - std::stod(*black) <= std::max(0.2, 0.02 * duration)) {
      rules.push_back({0.85, "Every frame is black"});
    }
  }
  return rules;
}

}  // namespace

Json find_junk(const DetectorRun& run) {
  const bool can_probe_media = sidecar::find_tool("ffprobe").has_value();
  if (!ffmpeg_path() || !can_probe_media) {
    run.warnings.push_back("FFmpeg was not found, so silent audio and black video were not looked for.");
  }
  // Sized in advance so that each worker writes to its own element without a lock.
  std::vector<std::vector<Rule>> matched(run.files.size());
  run.progress(0, 0);
  for_each_parallel(
      run.files.size(), std::min<std::size_t>(sidecar::heavy_work_slots(), 4), run.cancel,
      [&](std::size_t i) { matched[i] = rules_for(run, i, can_probe_media); },
      [&](std::size_t done) {
        // Called from the worker threads after a file is done, hence never for an empty list,
        // where the division would be by zero.
        run.progress(static_cast<double>(done) / static_cast<double>(run.files.size()),
                     static_cast<std::int64_t>(done));
      });
  // After a cancel, an empty slot may mean "not examined", so nothing may be saved as looked at.
  if (run.cancel.load()) return Json::array();
  Json findings = Json::array();
  std::vector<StoredJunk> stored;
  std::vector<std::string> looked_at;
  for (std::size_t i = 0; i < run.files.size(); ++i) {
    const FileRow& file = run.files[i];
    // Files without a match are listed too, so that the store learns the full set this scan
    // examined.
    looked_at.push_back(file.path);
    if (matched[i].empty()) continue;
    double unlikely = 1;
    Json reasons = Json::array();
    for (const auto& rule : matched[i]) {
      // A picture that is both tiny (0.75) and small (0.35) leaves 0.25 * 0.65 = 0.1625, so its
      // confidence is 0.84 after rounding.
      unlikely *= 1 - rule.confidence;
      reasons.push_back(rule.reason);
    }
    Json finding{{"path", file.path},
                 {"kind", file.kind},
                 {"sizeBytes", file.size},
                 {"confidence", std::round((1 - unlikely) * 100) / 100},
                 {"reasons", reasons}};
    const Json& details = run.details[i];
    if (file.kind == "image" && details.is_object() && details.contains("width")) {
      finding["detail"] = std::to_string(static_cast<int>(number(details, "width"))) + "×" +
                          std::to_string(static_cast<int>(number(details, "height"))) + " pixels";
    }
    findings.push_back(std::move(finding));
    stored.push_back({run.scan_id, file.path, FileIdentity::of(file), "open"});
  }
  run.store.save_junk(run.scan_id, looked_at, stored);
  run.progress(1, static_cast<std::int64_t>(run.files.size()));
  return findings;
}

}  // namespace norvo::catalog_module
