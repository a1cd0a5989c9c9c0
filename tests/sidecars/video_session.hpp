#pragma once
// The video module for a test, its lines held to the video contract. Clips
// are made at test time with FFmpeg's test sources.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "contract_lines.hpp"
#include "module_session.hpp"
#include "sidecar_process.hpp"
#include "support/test_paths.hpp"

namespace norvo::test {

inline const ModuleContract& video_contract() {
  static const ModuleContract loaded("video-module.schema.json");
  return loaded;
}

// The encoder probe's cache, in the build tree and shared by every test
// process, so only the first one waits for the probe. The module keys it by
// the FFmpeg it probed and writes it by rename.
inline const std::filesystem::path& video_probe_cache() {
  static const std::filesystem::path cache = [] {
    std::filesystem::path folder = std::filesystem::path(test_paths::binaries_dir).parent_path() / "video-probe-cache";
    std::filesystem::create_directories(folder);
    return folder;
  }();
  return cache;
}

// A test clip: FFmpeg's test picture at `size` for `seconds`, with a tone
// unless `audio_codec` is empty.
inline void make_clip(const std::filesystem::path& file, const std::string& size, double seconds,
                      const std::string& video_codec = "libx264", const std::string& audio_codec = "aac",
                      const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args = {
      "ffmpeg", "-hide_banner", "-loglevel",
      "error",  "-y",           "-f",
      "lavfi",  "-i",           "testsrc=size=" + size + ":rate=25:duration=" + std::to_string(seconds)};
  if (!audio_codec.empty()) {
    args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + std::to_string(seconds)});
  }
  args.insert(args.end(), extra.begin(), extra.end());
  args.insert(args.end(), {"-c:v", video_codec, "-pix_fmt", "yuv420p"});
  if (!audio_codec.empty()) args.insert(args.end(), {"-c:a", audio_codec});
  args.push_back(file.string());
  run_capture(args);
}

// ffprobe's JSON for a file (format and streams).
inline Json ffprobe_json(const std::filesystem::path& file) {
  return Json::parse(
      run_capture({"ffprobe", "-v", "error", "-print_format", "json", "-show_format", "-show_streams", file.string()}),
      nullptr, false);
}

class VideoSession : public ModuleSession {
 protected:
  VideoSession()
      : ModuleSession("norvo-video-sidecar", video_contract(), {{"XDG_CACHE_HOME", video_probe_cache().string()}}) {}

  // Reads events (each checked) until a worker-stats event names an
  // FFmpeg process; its id. Answers met on the way are kept for answer().
  pid_t wait_for_encoder() {
    while (auto line = module.next_event()) {
      check(*line);
      if (line->value("event", "") != "worker-stats") continue;
      for (const auto& slot : (*line)["payload"]["slots"]) {
        if (slot["pid"].is_number_integer()) return slot["pid"].get<pid_t>();
      }
    }
    return -1;
  }
};

// A target profile with the defaults the front end sends.
inline Json video_target(const std::string& id, const std::string& container, const std::string& codec,
                         const Json& changes = Json::object()) {
  Json target{{"id", id},
              {"label", container + " (" + codec + ")"},
              {"outputContainer", container},
              {"videoCodec",
               {{"codec", codec},
                {"rateControl", "crf"},
                {"qualityValue", 75},
                {"preset", "ultrafast"},
                {"keyframeIntervalSeconds", 2},
                {"twoPass", false},
                {"hwAccel", "auto"}}},
              {"resize", {{"mode", "none"}}},
              {"trim", {{"mode", "none"}}},
              {"audio", {{"tracks", Json::array()}, {"globalNormalize", false}}},
              {"subtitles", {{"tracks", Json::array()}}},
              {"metadata", {{"mode", "keep-all"}, {"keepChapters", true}}},
              {"rename", {{"template", "{filename}.{ext}"}, {"lowercaseExt", true}}},
              {"conflict", "rename"},
              {"webOptimize", true}};
  target.merge_patch(changes);
  return target;
}

}  // namespace norvo::test
