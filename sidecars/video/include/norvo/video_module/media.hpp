#pragma once
// Reading videos with ffprobe and finding out what this computer's FFmpeg
// writes, both through argument lists ("file:" paths, never a shell).
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "norvo/sidecar/tool_runner.hpp"

namespace norvo::video_module {

using Json = nlohmann::json;

std::optional<std::string> ffmpeg_path();
std::optional<std::string> ffprobe_path();

// A ScannedVideo record for `path` (with `error` when it cannot be read).
Json probe_video(const std::string& path);
// Probes several files at once, keeping their order.
std::vector<Json> probe_videos(const std::vector<std::string>& paths, const std::function<void(std::size_t)>& on_done);

// Runs a tool and kills it (and its children) when it takes longer than
// `seconds`; `timed_out` says so.
struct LimitedRun {
  sidecar::ToolRun run;
  bool started = false;
  bool timed_out = false;
};
LimitedRun run_with_limit(const std::string& program, const std::vector<std::string>& args, double seconds);

struct Capabilities {
  Json reply;  // the get_capabilities answer
  std::string ffmpeg_version;
  bool ffmpeg_found = false;
  // codec id → the encoder whose test encode worked
  std::vector<std::pair<std::string, std::string>> encoders;
  std::set<std::pair<std::string, std::string>> incompatible;  // (container, codec)
  // False when a test encode ran out of time: a busy computer says nothing
  // about what FFmpeg can write, so such an answer is not kept for later.
  bool settled = true;

  std::optional<std::string> encoder_for(const std::string& codec) const;
};

// Probed once per process, on first use.
const Capabilities& capabilities();

}  // namespace norvo::video_module
