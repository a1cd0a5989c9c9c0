// Levels of audio files: EBU R128 loudness (integrated, range, true peak)
// and the silence at their head and tail, both read from FFmpeg's own
// measuring filters over the decoded audio. Results are cached by file
// identity, as decoding is the costly part.
#include <cmath>
#include <regex>
#include <sstream>

#include "detectors.hpp"
#include "level_findings.hpp"
#include "norvo/sidecar/work_pool.hpp"

namespace norvo::catalog_module {

namespace {

// Measures audio files with FFmpeg and turns the log text into findings. find_loudness and
// find_trim_silence each pass a per-file function to measure_audio, which runs it on a worker
// pool, saves the good results and returns all entries. The per-file function asks cached_json
// first, and on a miss filter_log decodes the file and regular expressions pick the numbers out of
// the log. An empty optional passed up this chain means the measurement failed; it becomes an
// "error" entry, which is returned to the caller but not kept as a level.
constexpr double kTrimFromSec = 0.5;
// Sits between two steps of the one-decimal values it is compared with: -70.0 is taken as the
// floor, -69.9 as a real measurement.
constexpr double kGateFloorLufs = -69.95;
// Edge silence shorter than this is not reported at all.
constexpr const char* kSilenceFilter = "silencedetect=noise=-50dB:d=0.1";

// Workers may call this at the same time; a static local is initialised once, and the others wait
// for it.
std::optional<std::string> ffmpeg_tool() {
  static const auto found = sidecar::find_tool("ffmpeg");
  return found;
}

// Runs FFmpeg with `filter` over the first audio stream; its log, or
// nothing when it could not decode the file.
std::optional<std::string> filter_log(const FileRow& file, const std::string& filter, sidecar::ProcessGroup& group) {
  const auto ffmpeg = ffmpeg_tool();
  if (!ffmpeg) return std::nullopt;
  sidecar::ToolOptions options;
  options.group = &group;
  // The decoded audio goes to the null muxer; the measuring filters report through FFmpeg's log on
  // standard error, which is what gets parsed.
  auto run = sidecar::run_tool(
      ffmpeg.value(),
      {"-nostdin", "-hide_banner", "-nostats", "-i", file.path, "-map", "0:a:0", "-af", filter, "-f", "null", "-"},
      options);
  if (!run || run->exit_code != 0) return std::nullopt;
  return run->err_tail;
}

// JSON has no number for infinity or NaN, so both become null. Other values keep one decimal:
// "-14.26" gives -14.3.
Json number_or_null(const std::smatch& match) {
  const std::string text = match[1].str();
  if (text.find("inf") != std::string::npos || text.find("nan") != std::string::npos) return nullptr;
  return std::round(std::stod(text) * 10) / 10;
}

// {integratedLufs, loudnessRangeLu, truePeakDbtp} from the filter's summary.
std::optional<Json> measure_loudness(const FileRow& file, sidecar::ProcessGroup& group) {
  // peak=true makes the filter measure true peaks; without it the summary has no Peak line and the
  // check below would reject each file.
  auto log = filter_log(file, "ebur128=peak=true", group);
  if (!log) return std::nullopt;
  // The summary comes last; the running lines before it use other labels.
  auto summary_at = log->rfind("Summary:");
  if (summary_at == std::string::npos) return std::nullopt;
  // The three matches hold iterators into this string, so it must stay alive and unchanged until
  // number_or_null has read them.
  const std::string summary = log->substr(summary_at);
  static const std::regex kIntegrated(R"(I:\s+(-?inf|-?nan|-?[0-9.]+) LUFS)");
  // The colon must follow LRA directly, which keeps the summary's "LRA low:" and "LRA high:" lines
  // from matching.
  static const std::regex kRange(R"(LRA:\s+(-?inf|-?nan|-?[0-9.]+) LU)");
  static const std::regex kPeak(R"(Peak:\s+(-?inf|-?nan|-?[0-9.]+) dBFS)");
  std::smatch integrated;
  std::smatch range;
  std::smatch peak;
  if (!std::regex_search(summary, integrated, kIntegrated) || !std::regex_search(summary, range, kRange) ||
      !std::regex_search(summary, peak, kPeak)) {
    return std::nullopt;
  }
  Json measured{{"integratedLufs", number_or_null(integrated)},
                {"loudnessRangeLu", number_or_null(range)},
                {"truePeakDbtp", number_or_null(peak)}};
  // The filter reports its floor, -70 LUFS, for audio that never passes the
  // gate: that is no measurement.
  if (measured["integratedLufs"].is_number() && measured["integratedLufs"].get<double>() <= kGateFloorLufs) {
    measured["integratedLufs"] = nullptr;
    measured["loudnessRangeLu"] = nullptr;
  }
  return measured;
}

// {leadingSec, trailingSec} of silence at the edges.
std::optional<Json> measure_edges(const FileRow& file, double duration, sidecar::ProcessGroup& group) {
  auto log = filter_log(file, kSilenceFilter, group);
  if (!log) return std::nullopt;
  static const std::regex kStart(R"(silence_start:\s*(-?[0-9.]+))");
  static const std::regex kEnd(R"(silence_end:\s*([0-9.]+))");
  // Start and end of each silence in log order. A span without an end is one still open when the
  // log stops, and is read as lasting to the end of the file.
  std::vector<std::pair<double, std::optional<double>>> spans;
  std::istringstream lines(*log);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_search(line, match, kStart)) {
      // The filter can report a start slightly below zero, which is clamped to the beginning of
      // the file.
      spans.emplace_back(std::max(0.0, std::stod(match[1].str())), std::nullopt);
    } else if (std::regex_search(line, match, kEnd) && !spans.empty()) {
      spans.back().second = std::stod(match[1].str());
    }
  }
  double leading = 0;
  double trailing = 0;
  // Silence counts as leading only if it starts within the first 0.05 s; a later pause is part of
  // the recording.
  if (!spans.empty() && spans.front().first < 0.05) leading = spans.front().second.value_or(duration);
  if (!spans.empty()) {
    const auto& last = spans.back();
    double end = last.second.value_or(duration);
    // In a 10 s file with silences at 0 to 1.2 and 8.5 to 10, leading is 1.2 and trailing 1.5. One
    // span over the whole file counts as leading alone, so the same silence is not reported twice;
    // find_trim_silence recognises that case by its leading value.
    if (duration - end < 0.05 && !(spans.size() == 1 && leading > 0 && leading >= duration - 0.05)) {
      trailing = std::max(0.0, duration - last.first);
    }
  }
  auto round2 = [](double value) { return std::round(value * 100) / 100; };
  return Json{{"leadingSec", round2(leading)}, {"trailingSec", round2(trailing)}};
}

std::optional<Json> cached_json(FindingStore& store, const FileRow& file, const std::string& analysis,
                                const std::function<std::optional<Json>()>& compute) {
  FileIdentity identity = FileIdentity::of(file);
  if (auto known = store.cached(identity, analysis)) {
    // Parsing without exceptions: a damaged cache entry comes back as a non-object, so the file is
    // measured again and the entry rewritten.
    auto parsed = Json::parse(*known, nullptr, false);
    if (parsed.is_object()) return parsed;
  }
  auto result = compute();
  if (result) store.cache(identity, analysis, result->dump());
  return result;
}

// An unknown duration counts as 0, which find_trim_silence puts with the files too short to judge.
double duration_of(const Json& details) {
  if (!details.is_object() || !details.contains("durationSec") || !details["durationSec"].is_number()) return 0;
  return details["durationSec"].get<double>();
}

// Runs `measure` over the audio files that probed as audio and keeps what
// it measured under the scan, with each file's identity, for the apply
// tools.
Json measure_audio(const DetectorRun& run, const std::string& category,
                   const std::function<Json(std::size_t)>& measure) {
  // Holds indices into run.files, while found below is indexed by position in this list; audio[k]
  // leads from one to the other. Empty and unreadable files are left to the junk detector.
  std::vector<std::size_t> audio;
  for (std::size_t i = 0; i < run.files.size(); ++i) {
    if (run.files[i].kind == "audio" && run.files[i].size > 0 && run.details[i].is_object()) audio.push_back(i);
  }
  std::vector<Json> found(audio.size());
  run.progress(0, 0);
  for_each_parallel(
      audio.size(), std::min<std::size_t>(sidecar::heavy_work_slots(), 4), run.cancel,
      [&](std::size_t k) { found[k] = measure(audio[k]); },
      [&](std::size_t done) {
        run.progress(static_cast<double>(done) / static_cast<double>(audio.size()), static_cast<std::int64_t>(done));
      });
  Json list = Json::array();
  // Must precede the save, since a cancelled run leaves some slots unmeasured.
  if (run.cancel.load()) return list;
  std::vector<std::string> looked_at;
  std::vector<StoredLevel> kept;
  for (std::size_t k = 0; k < audio.size(); ++k) {
    const FileRow& file = run.files[audio[k]];
    looked_at.push_back(file.path);
    // A file that failed is still passed on as looked at, but has no level to keep.
    if (found[k].is_object() && !found[k].contains("error")) {
      kept.push_back({run.scan_id, file.path, FileIdentity::of(file), found[k], run.details[audio[k]]});
    }
  }
  LevelFindings(run.store.library()).save(run.scan_id, category, looked_at, kept);
  // Moves the entries out of found, so it has to come after the loop that fills kept.
  for (auto& entry : found) {
    if (entry.is_object()) list.push_back(std::move(entry));
  }
  run.progress(1, static_cast<std::int64_t>(audio.size()));
  return list;
}

}  // namespace

Json find_loudness(const DetectorRun& run) {
  const bool have_ffmpeg = ffmpeg_tool().has_value();
  return measure_audio(run, kLoudnessCategory, [&](std::size_t i) {
    const FileRow& file = run.files[i];
    // All fields start as null, so an entry that ends in an error has the same keys as a measured
    // one.
    Json entry{
        {"path", file.path}, {"integratedLufs", nullptr}, {"loudnessRangeLu", nullptr}, {"truePeakDbtp", nullptr}};
    if (!have_ffmpeg) {
      entry["error"] = "ffmpeg not found";
      return entry;
    }
    auto measured = cached_json(run.store, file, "ebur128", [&] { return measure_loudness(file, run.group); });
    if (!measured) {
      entry["error"] = "The audio could not be decoded for measuring.";
      return entry;
    }
    entry.update(*measured);
    if (entry["integratedLufs"].is_null()) {
      // A null peak here comes from "-inf", which means no sample rose above digital silence.
      entry["note"] = entry["truePeakDbtp"].is_null() ? "Too quiet to measure: the audio is silent."
                                                      : "Too short or too quiet to measure.";
    }
    return entry;
  });
}

Json find_trim_silence(const DetectorRun& run) {
  const bool have_ffmpeg = ffmpeg_tool().has_value();
  return measure_audio(run, kTrimSilenceCategory, [&](std::size_t i) {
    const FileRow& file = run.files[i];
    Json entry{{"path", file.path}, {"leadingSec", nullptr}, {"trailingSec", nullptr}, {"shouldTrim", false}};
    if (!have_ffmpeg) {
      entry["error"] = "ffmpeg not found";
      return entry;
    }
    const double duration = duration_of(run.details[i]);
    // The measured edges are cached, not the verdict, so a new kTrimFromSec takes effect without
    // decoding the files again.
    auto edges =
        cached_json(run.store, file, "silencedetect", [&] { return measure_edges(file, duration, run.group); });
    if (!edges) {
      entry["error"] = "The audio could not be decoded for measuring.";
      return entry;
    }
    entry.update(*edges);
    double leading = entry["leadingSec"].get<double>();
    double trailing = entry["trailingSec"].get<double>();
    // The order of the cases matters: a wholly silent file also exceeds the trim threshold and
    // must be caught before it. In a 180 s file, edges of 0.3 and 2.1 s ask for a trim, as one
    // long edge is enough; 0.3 and 0.4 s do not.
    if (duration < 2 * kTrimFromSec) {
      entry["note"] = "Too short to judge its edges.";
    } else if (leading >= duration - 0.05) {
      entry["note"] = "Silent throughout; see the junk findings.";
    } else if (leading >= kTrimFromSec || trailing >= kTrimFromSec) {
      entry["shouldTrim"] = true;
    }
    return entry;
  });
}

}  // namespace norvo::catalog_module
