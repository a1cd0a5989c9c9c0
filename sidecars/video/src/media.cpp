/*
 * Describes video files through ffprobe and finds out by trial what the installed ffmpeg can do.
 * `probe_videos` spreads `probe_video` over several threads. `capabilities` is computed once per
 * process, either from an answer stored on disk for the same ffmpeg or by a full probe. That probe
 * test-encodes each codec, then writes each container and codec pair, then opens hardware devices;
 * later stages use the results of earlier ones. Time limits keep a hanging encoder from blocking
 * it, and an answer spoiled by a timeout is not stored.
 */
#include "norvo/video_module/media.hpp"

#include <unistd.h>

#include <cstdlib>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "norvo/sidecar/temp_names.hpp"
#include "norvo/video_module/codecs.hpp"

namespace norvo::video_module {

namespace fs = std::filesystem;

namespace {

// Allowance for a trial that runs beside others; one that runs out of it gets the longer allowance
// below, on its own.
constexpr double kTestEncodeSeconds = 20;
constexpr double kAloneEncodeSeconds = 90;

// ffprobe writes times as strings, so "12.5" gives 12.5. Text that is no number, such as "N/A",
// makes `stod` throw and gives 0.
double number_in(const Json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    try {
      return std::stod(value.get<std::string>());
    } catch (...) {
      return 0;
    }
  }
  return 0;
}

// Reads a fraction as ffprobe writes it: "30000/1001" gives about 29.97 and "25" gives 25. "0/0",
// used for an unknown rate, gives 0 because the denominator is not above zero.
double rate_of(const std::string& text) {
  auto slash = text.find('/');
  try {
    if (slash == std::string::npos) return std::stod(text);
    double den = std::stod(text.substr(slash + 1));
    return den > 0 ? std::stod(text.substr(0, slash)) / den : 0;
  } catch (...) {
    return 0;
  }
}

// A missing tag table, a missing key and a value that is not a string all give an empty string.
std::string tag_of(const Json& stream, const char* key) {
  auto tags = stream.find("tags");
  if (tags == stream.end() || !tags->is_object()) return "";
  auto it = tags->find(key);
  return it != tags->end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace

std::optional<std::string> ffmpeg_path() { return sidecar::find_tool("ffmpeg"); }
std::optional<std::string> ffprobe_path() { return sidecar::find_tool("ffprobe"); }

// Failure is reported by an "error" key on the same object, not by another return type. The lists
// are there from the start, so a caller can read them either way, but must check for "error"
// first.
Json probe_video(const std::string& path) {
  Json file{{"path", path},
            {"container", container_of_path(path).value_or("")},
            {"durationSeconds", 0},
            {"bytes", 0},
            {"videoStreams", Json::array()},
            {"audioStreams", Json::array()},
            {"subtitleStreams", Json::array()},
            {"chapters", Json::array()}};
  std::error_code error;
  auto size = fs::file_size(path, error);
  if (error) {
    file["error"] = "The file could not be read: it no longer exists or cannot be opened.";
    return file;
  }
  file["bytes"] = size;
  auto probe = ffprobe_path();
  if (!probe) {
    file["error"] = "ffmpeg not found";
    return file;
  }
  // The "file:" prefix makes ffprobe take the rest as a local path, even when a name holds a colon
  // that would otherwise look like a protocol.
  auto run = sidecar::run_tool(*probe, {"-v", "error", "-print_format", "json", "-show_format", "-show_streams",
                                        "-show_chapters", "file:" + path});
  // Parsing with exceptions off turns bad output into a discarded value. That is not an object, so
  // a failed run and unreadable output both end in the check below.
  Json parsed = run && run->exit_code == 0 ? Json::parse(run->out, nullptr, false) : Json();
  if (!parsed.is_object() || !parsed.contains("format")) {
    file["error"] = size == 0 ? "The file is empty." : "The file is not a video FFmpeg can read.";
    return file;
  }
  const Json& format = parsed["format"];
  file["formatName"] = format.value("format_name", "");
  file["durationSeconds"] = std::max(0.0, number_in(format.value("duration", Json())));
  bool hdr = false;
  for (const auto& stream : parsed.value("streams", Json::array())) {
    const std::string type = stream.value("codec_type", "");
    Json entry{{"index", stream.value("index", 0)}, {"codec", stream.value("codec_name", "")}};
    std::string language = tag_of(stream, "language");
    if (!language.empty()) entry["language"] = language;
    if (type == "video") {
      // Cover art rides along as a video stream; it is not the video.
      if (stream.contains("disposition") && stream["disposition"].value("attached_pic", 0) == 1) continue;
      entry["width"] = std::max(0, stream.value("width", 0));
      entry["height"] = std::max(0, stream.value("height", 0));
      entry["fps"] = std::max(0.0, rate_of(stream.value("avg_frame_rate", "0/0")));
      std::string transfer = stream.value("color_transfer", "");
      if (!transfer.empty()) entry["colorTransfer"] = transfer;
      // These are the PQ and HLG transfer curves. One such stream marks the whole file as HDR;
      // cover art has been passed over by then and cannot.
      if (transfer == "smpte2084" || transfer == "arib-std-b67") hdr = true;
      file["videoStreams"].push_back(entry);
    } else if (type == "audio") {
      entry["channels"] = std::max(0, stream.value("channels", 0));
      file["audioStreams"].push_back(entry);
    } else if (type == "subtitle") {
      file["subtitleStreams"].push_back(entry);
    }
  }
  // Chapters are numbered from 0 by their position in the list, not by the id ffprobe gives them.
  int index = 0;
  for (const auto& chapter : parsed.value("chapters", Json::array())) {
    file["chapters"].push_back({{"index", index},
                                {"title", tag_of(chapter, "title")},
                                {"startSeconds", std::max(0.0, number_in(chapter.value("start_time", Json())))},
                                {"endSeconds", std::max(0.0, number_in(chapter.value("end_time", Json())))}});
    ++index;
  }
  file["hdr"] = hdr;
  // Also reached by a music file whose only picture is cover art, since that was not added to the
  // list. The audio streams found stay in the answer.
  if (file["videoStreams"].empty()) file["error"] = "The file has no video stream.";
  return file;
}

// Results keep the order of `paths`, whichever file is finished first. `on_done` may be empty;
// otherwise it runs on the probing threads, one call at a time, with the number of files done.
std::vector<Json> probe_videos(const std::vector<std::string>& paths, const std::function<void(std::size_t)>& on_done) {
  std::vector<Json> results(paths.size());
  std::atomic<std::size_t> next = 0, done = 0;
  std::mutex report;
  auto work = [&] {
    // Each `next++` hands out an index once, so threads write to different elements and `results`
    // needs no lock.
    for (std::size_t i = next++; i < paths.size(); i = next++) {
      results[i] = probe_video(paths[i]);
      std::size_t finished = ++done;
      if (on_done) {
        std::lock_guard lock(report);
        on_done(finished);
      }
    }
  };
  // Between 2 and 8 threads, but no more than there are files. The caller's thread is one of them,
  // so one file starts no thread, and an empty list returns at once.
  std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8);
  threads = std::min(threads, paths.size());
  std::vector<std::thread> pool;
  for (std::size_t i = 1; i < threads; ++i) pool.emplace_back(work);
  work();
  for (auto& thread : pool) thread.join();
  return results;
}

// Runs a tool to its end or kills it after `seconds`. A watchdog thread does the waiting while
// this thread blocks in `run_tool`. `started` is false when the tool could not be run, so callers
// check it and `timed_out` before trusting the exit code.
LimitedRun run_with_limit(const std::string& program, const std::vector<std::string>& args, double seconds) {
  LimitedRun result;
  sidecar::ProcessGroup group;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::atomic<bool> timed_out = false;
  // Past its time the test encode is killed outright: an encoder seen
  // hanging on a tiny input ignores SIGTERM.
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    // The predicate covers a tool that ends before the watchdog starts to wait: `done` is already
    // true then, and no wake-up is missed.
    if (!finished.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return done; })) {
      timed_out = true;
      group.kill_all();
    }
  });
  sidecar::ToolOptions options;
  options.group = &group;
  options.max_stdout_bytes = 1 << 20;
  auto run = sidecar::run_tool(program, args, options);
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  finished.notify_all();
  // The watchdog uses locals of this function, so it must have ended before they are destroyed.
  // After the join `timed_out` is final as well.
  watchdog.join();
  result.started = run.has_value();
  if (run) result.run = std::move(*run);
  result.timed_out = timed_out;
  return result;
}

// No value means that no encoder for this codec passed its trial on this computer.
std::optional<std::string> Capabilities::encoder_for(const std::string& codec) const {
  for (const auto& [id, encoder] : encoders) {
    if (id == codec) return encoder;
  }
  return std::nullopt;
}

namespace {

// Fills the lookup fields of `caps` and the JSON reply side by side. The reply is what goes to
// disk, so whatever `from_reply` needs later has to be in it too.
Capabilities probe_capabilities() {
  Capabilities caps;
  Json reply{{"containers", Json::object()},
             {"videoCodecs", Json::object()},
             {"hwAccels", Json::array()},
             {"ffmpegVersion", ""},
             {"incompatiblePairs", Json::array()}};
  auto ffmpeg = ffmpeg_path();
  caps.ffmpeg_found = ffmpeg.has_value();
  if (ffmpeg) {
    auto version = sidecar::run_tool(*ffmpeg, {"-hide_banner", "-version"});
    if (version && version->exit_code == 0) {
      std::string first = version->out.substr(0, version->out.find('\n'));
      const std::string lead = "ffmpeg version ";
      if (first.starts_with(lead)) first = first.substr(lead.size());
      caps.ffmpeg_version = first.substr(0, first.find(' '));
    }
  }
  reply["ffmpegVersion"] = caps.ffmpeg_version;
  std::error_code error;
  fs::path folder;
  if (ffmpeg) {
    std::string pattern = (fs::temp_directory_path(error) / "norvo-video-probe-XXXXXX").string();
    if (::mkdtemp(pattern.data())) {
      folder = pattern;
      // The folder is recorded as soon as it exists and discarded after the last trial.
      sidecar::TempNames::instance().record(folder, true);
    }
  }
  // One test encode per codec, all at once, into a container that takes
  // every codec; then each container is tried with a copy of that stream.
  struct Trial {
    std::string codec;
    std::string encoder;
    fs::path sample;
    bool ok = false;
    bool timed_out = false;
  };
  // Sized before any thread starts: each thread fills its own element without a lock, and the
  // pointers taken into it later stay valid.
  std::vector<Trial> trials(codecs().size());
  if (!folder.empty()) {
    // Tries the codec's encoders in their listed order and keeps the first that works. `timed_out`
    // can be true along with `ok`, when one encoder hung and a later one succeeded, so both are
    // tested where a retry is decided.
    auto try_codec = [&](std::size_t i, double seconds) {
      const CodecInfo& codec = codecs()[i];
      Trial& trial = trials[i];
      trial.codec = codec.id;
      trial.timed_out = false;
      for (const auto& encoder : codec.encoders) {
        const bool gif = trial.codec == "gif";
        fs::path sample = folder / (std::string(codec.id) + (gif ? ".gif" : ".mkv"));
        // DNxHR wants at least 256 × 120.
        std::string size = trial.codec == "dnxhr" ? "256x144" : "176x144";
        // Two frames of a generated test picture are enough to show that the encoder works, and no
        // input file is needed.
        std::vector<std::string> args = {
            "-v", "error", "-nostdin", "-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=25", "-frames:v", "2"};
        auto coding = encoder_args(encoder, Json::object());
        args.insert(args.end(), coding.begin(), coding.end());
        args.insert(args.end(), {"-f", gif ? "gif" : "matroska", "-y", "file:" + sample.string()});
        auto run = run_with_limit(*ffmpeg, args, seconds);
        if (run.timed_out) trial.timed_out = true;
        std::error_code size_error;
        if (run.started && !run.timed_out && run.run.exit_code == 0 && fs::file_size(sample, size_error) > 0) {
          trial.encoder = encoder;
          trial.sample = sample;
          trial.ok = true;
          return;
        }
      }
    };
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < codecs().size(); ++i) {
      threads.emplace_back([&, i] { try_codec(i, kTestEncodeSeconds); });
    }
    for (auto& thread : threads) thread.join();
    // An encoder is missing only when FFmpeg refuses it. One that ran out of
    // time among the others (a busy computer starts every encoder at once)
    // is tried again alone, with a longer allowance.
    for (std::size_t i = 0; i < trials.size(); ++i) {
      // Runs one at a time after all threads have ended, so a retry has no other trial beside it.
      if (trials[i].timed_out && !trials[i].ok) try_codec(i, kAloneEncodeSeconds);
    }
  }
  // A codec without a working encoder keeps an entry with empty lists. Only working ones enter
  // `caps.encoders`, with a single encoder each.
  for (const auto& trial : trials) {
    Json entry{{"softwareEncoders", Json::array()}, {"hardwareEncoders", Json::array()}};
    if (trial.ok) {
      entry["softwareEncoders"].push_back(trial.encoder);
      caps.encoders.emplace_back(trial.codec, trial.encoder);
    }
    reply["videoCodecs"][trial.codec] = entry;
  }
  // Pairs point into `containers()` and `trials`, and are matched to their container by address
  // further down, so `containers()` has to hand out the same objects each time. A codec that
  // failed its trial forms no pair and is not listed as incompatible.
  std::vector<std::pair<const ContainerInfo*, const Trial*>> pairs;
  for (const auto& container : containers()) {
    for (const auto& codec : container.codecs) {
      auto trial = std::find_if(trials.begin(), trials.end(), [&](const Trial& t) { return t.codec == codec; });
      if (trial != trials.end() && trial->ok) pairs.emplace_back(&container, &*trial);
    }
  }
  // Each pair is written for real and read back: a muxer may accept a codec
  // and still write a stream nothing can read (H.265 in ASF).
  static const std::map<std::string, std::string> read_back = {
      {"h264", "h264"},     {"hevc", "hevc"},   {"av1", "av1"},          {"vp9", "vp9"},     {"vp8", "vp8"},
      {"prores", "prores"}, {"dnxhr", "dnxhd"}, {"mpeg2", "mpeg2video"}, {"mjpeg", "mjpeg"}, {"ffv1", "ffv1"},
      {"theora", "theora"}, {"h263", "h263"},   {"gif", "gif"}};
  const auto ffprobe = ffprobe_path();
  std::vector<char> muxed(pairs.size(), 0);
  std::atomic<bool> pair_timed_out = false;
  bool has_aom = false;
  if (ffmpeg) {
    auto listed = run_with_limit(*ffmpeg, {"-hide_banner", "-encoders"}, kTestEncodeSeconds);
    // The spaces on both sides match the whole encoder name in the listing. If the listing fails,
    // its output lacks the name and the codec's own encoder is used.
    has_aom = listed.run.out.find(" libaom-av1 ") != std::string::npos;
  }
  {
    // 1 written and read back, 0 refused, -1 out of time.
    auto try_pair = [&](std::size_t i, double seconds) -> int {
      const auto& [container, trial] = pairs[i];
      // The name holds both container and codec, so trials running at the same time write to
      // different files.
      fs::path out = folder / (std::string(container->id) + "-" + trial->codec + "." + container->extension);
      // Any working encoder of the codec shows what the muxer takes; SVT-AV1
      // was seen to hang on tiny inputs for some muxers, so libaom stands in.
      std::string encoder = trial->codec == "av1" && has_aom ? "libaom-av1" : trial->encoder;
      std::string size = trial->codec == "dnxhr" ? "256x144" : "176x144";
      std::vector<std::string> args = {
          "-v", "error", "-nostdin", "-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=25", "-frames:v", "2"};
      auto coding = encoder_args(encoder, Json::object());
      args.insert(args.end(), coding.begin(), coding.end());
      args.insert(args.end(), {"-f", container->muxer, "-y", "file:" + out.string()});
      auto run = run_with_limit(*ffmpeg, args, seconds);
      if (run.timed_out) return -1;
      if (!run.started || run.run.exit_code != 0) return 0;
      // Without ffprobe nothing can be read back, so a clean exit of ffmpeg has to do.
      if (!ffprobe) return 1;
      // Reading back gets its own full allowance, so one pair can take up to twice `seconds`: 40 s
      // in the first round.
      auto probe = run_with_limit(*ffprobe,
                                  {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=codec_name", "-of",
                                   "csv=p=0", "file:" + out.string()},
                                  seconds);
      if (probe.timed_out) return -1;
      // The name ends at the first comma or line break, so "h264\n" gives "h264". `read_back` maps
      // ids to ffprobe's names, as "dnxhr" to "dnxhd". `at` throws on an id it lacks, which in a
      // pool thread ends the process, so a codec added to a container needs an entry there.
      std::string name = probe.run.out.substr(0, probe.run.out.find_first_of(",\r\n"));
      return probe.run.exit_code == 0 && name == read_back.at(trial->codec) ? 1 : 0;
    };
    std::vector<int> tried(pairs.size(), 0);
    std::atomic<std::size_t> next = 0;
    auto work = [&] {
      for (std::size_t i = next++; i < pairs.size(); i = next++) tried[i] = try_pair(i, kTestEncodeSeconds);
    };
    std::vector<std::thread> pool;
    // Unlike the codec round, which starts one thread per codec, this one runs 2 to 8 trials at a
    // time, as there can be many more pairs.
    const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
    for (unsigned i = 0; i < cores; ++i) pool.emplace_back(work);
    for (auto& thread : pool) thread.join();
    // A pair is incompatible only when FFmpeg refuses it or writes something
    // unreadable. One that ran out of time among the others is tried again
    // alone; if a busy computer still cannot finish it, it is offered and
    // the probe is not kept.
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      if (tried[i] == -1) tried[i] = try_pair(i, kAloneEncodeSeconds);
      if (tried[i] == -1) pair_timed_out = true;
      muxed[i] = tried[i] != 0 ? 1 : 0;
    }
  }
  for (const auto& container : containers()) {
    // One pair that works is enough to make the container writable. One without any pair stays
    // unwritable.
    bool write = false;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      if (pairs[i].first != &container) continue;
      if (muxed[i]) {
        write = true;
      } else {
        // Recorded twice: the set serves lookups in this process, and the JSON list lets
        // `from_reply` rebuild that set from disk.
        caps.incompatible.emplace(container.id, pairs[i].second->codec);
        reply["incompatiblePairs"].push_back({{"container", container.id}, {"codec", pairs[i].second->codec}});
      }
    }
    // webp pictures are written by the clip tools, not by conversions.
    reply["containers"][container.id] = {{"read", caps.ffmpeg_found && std::string(container.id) != "webp"},
                                         {"write", write}};
  }
  // Hardware: only accelerators whose device opens are listed.
  if (ffmpeg) {
    for (const char* device : {"vaapi", "cuda", "qsv", "vulkan"}) {
      // Opens the device and passes one blank frame to the null output. A missing driver or device
      // makes ffmpeg fail, and the accelerator is left out.
      auto run = run_with_limit(*ffmpeg,
                                {"-v", "error", "-nostdin", "-init_hw_device", device, "-f", "lavfi", "-i",
                                 "nullsrc=size=64x64", "-frames:v", "1", "-f", "null", "-"},
                                10);
      if (run.started && !run.timed_out && run.run.exit_code == 0) {
        reply["hwAccels"].push_back({{"vendor", device}, {"available", true}, {"devices", Json::array({device})}});
      }
    }
  }
  if (!folder.empty()) sidecar::TempNames::instance().discard(folder);
  // An unsettled answer is used by this process but not stored, so the next one probes again.
  // Timeouts of the hardware checks do not count here.
  caps.settled = !pair_timed_out && std::none_of(trials.begin(), trials.end(),
                                                 [](const Trial& trial) { return trial.timed_out && !trial.ok; });
  caps.reply = std::move(reply);
  return caps;
}

// The probe's answer is kept on disk for as long as the same FFmpeg is
// installed: the key names its path, size and modification time.
fs::path cache_file() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  // A relative path in either variable is ignored. An empty result means there is nowhere to keep
  // the answer, and the cache is neither read nor written.
  if (cache && *cache == '/') return fs::path(cache) / "norvo" / "video-capabilities.json";
  if (home && *home == '/') return fs::path(home) / ".cache" / "norvo" / "video-capabilities.json";
  return {};
}

std::string ffmpeg_key() {
  auto path = ffmpeg_path();
  if (!path) return "";
  std::error_code error;
  // Size and time are read through symbolic links, so a link that now leads to another ffmpeg
  // normally gives a new key.
  auto size = fs::file_size(*path, error);
  auto time = fs::last_write_time(*path, error);
  if (error) return "";
  return *path + ":" + std::to_string(size) + ":" + std::to_string(time.time_since_epoch().count());
}

// Rebuilds the lookup fields from a stored reply. The caller must have checked that "videoCodecs"
// and "incompatiblePairs" exist, as they are read here without a fallback. ffmpeg counts as found
// because a reply is used only with a key, and a key needs ffmpeg's path.
Capabilities from_reply(const Json& reply) {
  Capabilities caps;
  caps.reply = reply;
  caps.ffmpeg_found = true;
  caps.ffmpeg_version = reply.value("ffmpegVersion", "");
  for (const auto& [codec, entry] : reply["videoCodecs"].items()) {
    const Json list = entry.value("softwareEncoders", Json::array());
    // The probe stores at most one encoder per codec, so the first is the one. Codecs with an
    // empty list are left out, and `encoder_for` then gives no value for them.
    if (!list.empty() && list[0].is_string()) caps.encoders.emplace_back(codec, list[0].get<std::string>());
  }
  for (const auto& pair : reply["incompatiblePairs"]) {
    caps.incompatible.emplace(pair.value("container", ""), pair.value("codec", ""));
  }
  return caps;
}

Capabilities cached_or_probed() {
  const std::string key = ffmpeg_key();
  const fs::path file = cache_file();
  if (!key.empty() && !file.empty()) {
    std::ifstream in(file);
    // A missing or damaged file parses to a discarded value, fails the object check and leads to a
    // new probe.
    Json stored = Json::parse(in, nullptr, false);
    if (stored.is_object() && stored.value("key", "") == key && stored.contains("reply") &&
        stored["reply"].is_object() && stored["reply"].contains("videoCodecs") &&
        stored["reply"].contains("incompatiblePairs")) {
      return from_reply(stored["reply"]);
    }
  }
  Capabilities probed = probe_capabilities();
  // An answer without any encoder is not stored either, so a probe that failed altogether is not
  // repeated from disk in later processes.
  if (!key.empty() && !file.empty() && !probed.encoders.empty() && probed.settled) {
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    // Written under a temporary name and then renamed, so another process reading the cache does
    // not meet a half-written file. The inner block closes the stream first; otherwise the rename
    // could come before the last bytes are written.
    fs::path temp = sidecar::TempNames::instance().beside(file, ".json");
    {
      std::ofstream out(temp);
      out << Json{{"key", key}, {"reply", probed.reply}}.dump();
    }
    fs::rename(temp, file, error);
    if (error) {
      sidecar::TempNames::instance().discard(temp);
    } else {
      sidecar::TempNames::instance().release(temp);
    }
  }
  return probed;
}

}  // namespace

// The static is set up on the first call, and other threads calling meanwhile wait for it. That
// call can take long when a full probe is needed. The answer then holds until the process ends,
// even if ffmpeg is replaced.
const Capabilities& capabilities() {
  static const Capabilities probed = cached_or_probed();
  return probed;
}

}  // namespace norvo::video_module
