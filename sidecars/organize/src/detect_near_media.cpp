// Near-duplicate recordings and videos.
//
// Audio: Chromaprint's raw fingerprint (fpcalc -raw), one 32-bit word for
// about every eighth of a second. Two files are the same recording when, at
// the best alignment of a few seconds either way, their words differ in few
// bits: a re-encode or a bitrate change moves a handful of bits, another
// recording about half of them.
//
// Video: a difference hash of a 9×8 grey frame at five fixed points of the
// duration, read by FFmpeg. A re-encoded or resized copy keeps its frames
// within a few bits; another video does not.
//
// Only files of about the same duration are compared, so a library of
// thousands of songs costs far fewer than all pairs.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <optional>
#include <sstream>

#include "detectors.hpp"
#include "norvo/sidecar/work_pool.hpp"

namespace norvo::catalog_module {

namespace {

constexpr double kFingerprintSeconds = 120;  // fpcalc reads this much of each file
constexpr int kMaxShift = 24;                // about three seconds either way
constexpr std::size_t kMinOverlap = 40;      // words compared at least
constexpr double kMaxAudioBitError = 0.20;   // of the compared bits
constexpr int kMaxVideoBitsPerFrame = 8;     // of 64
constexpr int kMaxVideoBitsInAll = 20;       // over the five frames
constexpr std::array<double, 5> kFramePoints = {0.1, 0.3, 0.5, 0.7, 0.9};

double duration_of(const Json& details) {
  if (!details.is_object()) return 0;
  auto found = details.find("durationSec");
  return found != details.end() && found->is_number() ? found->get<double>() : 0;
}

std::optional<std::string> fpcalc_path() {
  static const auto found = sidecar::find_tool("fpcalc");
  return found;
}

std::optional<std::string> ffmpeg_path() {
  static const auto found = sidecar::find_tool("ffmpeg");
  return found;
}

// The fingerprint's words as fpcalc prints them: "FINGERPRINT=1,2,3".
std::optional<std::string> raw_fingerprint(const FileRow& file, sidecar::ProcessGroup& group) {
  auto fpcalc = fpcalc_path();
  if (!fpcalc) return std::nullopt;
  sidecar::ToolOptions options;
  options.group = &group;
  auto run = sidecar::run_tool(
      *fpcalc, {"-raw", "-length", std::to_string(static_cast<int>(kFingerprintSeconds)), "--", file.path}, options);
  // fpcalc reports a file shorter than the length it was asked for as a
  // decoding error at its end, yet prints the whole fingerprint: the
  // finished line is what counts.
  if (!run) return std::nullopt;
  const std::string& out = run->out;
  auto at = out.find("FINGERPRINT=");
  if (at == std::string::npos) return std::nullopt;
  auto end = out.find('\n', at);
  if (end == std::string::npos) return std::nullopt;
  std::string words = out.substr(at + 12, end - at - 12);
  if (words.empty()) return std::nullopt;
  return words;
}

std::vector<std::uint32_t> words_of(const std::string& text) {
  std::vector<std::uint32_t> words;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    try {
      // fpcalc prints the words as signed or unsigned depending on version.
      words.push_back(static_cast<std::uint32_t>(std::stoll(item)));
    } catch (const std::exception&) {
      return {};
    }
  }
  return words;
}

// The share of differing bits at the best alignment, or 1 when the two
// overlap too little to say.
double fingerprint_distance(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  double best = 1;
  for (int shift = -kMaxShift; shift <= kMaxShift; ++shift) {
    std::size_t from_a = shift > 0 ? static_cast<std::size_t>(shift) : 0;
    std::size_t from_b = shift < 0 ? static_cast<std::size_t>(-shift) : 0;
    if (from_a >= a.size() || from_b >= b.size()) continue;
    std::size_t overlap = std::min(a.size() - from_a, b.size() - from_b);
    if (overlap < kMinOverlap) continue;
    std::uint64_t differing = 0;
    for (std::size_t i = 0; i < overlap; ++i) differing += std::popcount(a[from_a + i] ^ b[from_b + i]);
    best = std::min(best, static_cast<double>(differing) / static_cast<double>(overlap * 32));
  }
  return best;
}

// A 64-bit difference hash of the frame at `seconds`.
std::optional<std::uint64_t> frame_hash(const FileRow& file, double seconds, sidecar::ProcessGroup& group) {
  auto ffmpeg = ffmpeg_path();
  if (!ffmpeg) return std::nullopt;
  sidecar::ToolOptions options;
  options.group = &group;
  options.max_stdout_bytes = 4096;
  char at[32];
  std::snprintf(at, sizeof at, "%.3f", seconds);
  auto run = sidecar::run_tool(
      *ffmpeg,
      {"-nostdin", "-hide_banner", "-nostats", "-loglevel", "error", "-ss", at, "-i", file.path, "-map", "0:v:0",
       "-frames:v", "1", "-vf", "scale=9:8:flags=area,format=gray", "-f", "rawvideo", "-"},
      options);
  if (!run || run->exit_code != 0 || run->out.size() < 72) return std::nullopt;
  const auto* pixels = reinterpret_cast<const unsigned char*>(run->out.data());
  std::uint64_t hash = 0;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) hash = (hash << 1) | (pixels[y * 9 + x] < pixels[y * 9 + x + 1] ? 1 : 0);
  }
  return hash;
}

std::optional<std::string> video_signature(const FileRow& file, double duration, sidecar::ProcessGroup& group) {
  std::string text;
  for (double point : kFramePoints) {
    auto hash = frame_hash(file, duration * point, group);
    if (!hash) return std::nullopt;
    char word[18];
    std::snprintf(word, sizeof word, "%s%016llx", text.empty() ? "" : ",", static_cast<unsigned long long>(*hash));
    text += word;
  }
  return text;
}

std::vector<std::uint64_t> frame_hashes_of(const std::string& text) {
  std::vector<std::uint64_t> hashes;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    try {
      hashes.push_back(std::stoull(item, nullptr, 16));
    } catch (const std::exception&) {
      return {};
    }
  }
  return hashes.size() == kFramePoints.size() ? hashes : std::vector<std::uint64_t>{};
}

bool videos_alike(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) {
  int total = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    int bits = std::popcount(a[i] ^ b[i]);
    if (bits > kMaxVideoBitsPerFrame) return false;
    total += bits;
  }
  return total <= kMaxVideoBitsInAll;
}

bool durations_close(double a, double b) { return std::abs(a - b) <= std::max(2.0, 0.05 * std::max(a, b)); }

// Computes (or takes from the cache) each file's signature, then joins the
// files of about the same duration whose signatures `alike` accepts.
template <typename Parsed>
std::vector<std::vector<std::size_t>> group_by_signature(
    const DetectorRun& run, const std::vector<std::size_t>& chosen, const std::string& analysis,
    const std::function<std::optional<std::string>(const FileRow&, double)>& compute,
    const std::function<Parsed(const std::string&)>& parse,
    const std::function<bool(const Parsed&, const Parsed&)>& alike) {
  std::vector<Parsed> signatures(chosen.size());
  for_each_parallel(chosen.size(), sidecar::heavy_work_slots(), run.cancel,
                    [&](std::size_t k) {
                      const FileRow& file = run.files[chosen[k]];
                      FileIdentity identity = FileIdentity::of(file);
                      std::optional<std::string> text = run.store.cached(identity, analysis);
                      if (!text) {
                        text = compute(file, duration_of(run.details[chosen[k]]));
                        if (text) run.store.cache(identity, analysis, *text);
                      }
                      if (text) signatures[k] = parse(*text);
                    },
                    {});
  if (run.cancel.load()) return {};
  // By duration, so each file meets only its neighbours.
  std::vector<std::size_t> order(chosen.size());
  std::iota(order.begin(), order.end(), 0);
  auto length = [&](std::size_t k) { return duration_of(run.details[chosen[k]]); };
  std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return length(x) < length(y); });
  std::vector<std::size_t> parent(chosen.size());
  std::iota(parent.begin(), parent.end(), 0);
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::size_t a = order[i];
    if (signatures[a].empty()) continue;
    for (std::size_t j = i + 1; j < order.size() && durations_close(length(a), length(order[j])); ++j) {
      const std::size_t b = order[j];
      if (signatures[b].empty() || root_of(parent, a) == root_of(parent, b)) continue;
      if (alike(signatures[a], signatures[b])) parent[root_of(parent, a)] = root_of(parent, b);
    }
  }
  std::vector<bool> known(chosen.size());
  for (std::size_t k = 0; k < chosen.size(); ++k) known[k] = !signatures[k].empty();
  return joined_groups(run, chosen, parent, known);
}

std::vector<std::size_t> files_of_kind(const DetectorRun& run, const std::string& kind) {
  std::vector<std::size_t> chosen;
  for (std::size_t i = 0; i < run.files.size(); ++i) {
    if (run.files[i].kind == kind && run.files[i].size > 0 && duration_of(run.details[i]) > 0) chosen.push_back(i);
  }
  return chosen;
}

}  // namespace

std::vector<std::vector<std::size_t>> near_audio_groups(const DetectorRun& run) {
  auto chosen = files_of_kind(run, "audio");
  if (chosen.size() < 2) return {};
  if (!fpcalc_path()) {
    run.warnings.push_back(
        "Near-duplicate recordings were not looked for: the Chromaprint fingerprint tool (fpcalc) was not found.");
    return {};
  }
  using Words = std::vector<std::uint32_t>;
  return group_by_signature<Words>(
      run, chosen, "chromaprint-raw", [&](const FileRow& file, double) { return raw_fingerprint(file, run.group); },
      words_of, [](const Words& a, const Words& b) { return fingerprint_distance(a, b) <= kMaxAudioBitError; });
}

std::vector<std::vector<std::size_t>> near_video_groups(const DetectorRun& run) {
  auto chosen = files_of_kind(run, "video");
  if (chosen.size() < 2) return {};
  if (!ffmpeg_path()) {
    run.warnings.push_back("Near-duplicate videos were not looked for: ffmpeg was not found.");
    return {};
  }
  using Hashes = std::vector<std::uint64_t>;
  return group_by_signature<Hashes>(
      run, chosen, "video-dhash5",
      [&](const FileRow& file, double duration) { return video_signature(file, duration, run.group); }, frame_hashes_of,
      videos_alike);
}

}  // namespace norvo::catalog_module
