#pragma once
// The conversion engine: runs planned rows through FFmpeg on worker
// threads, each child in the run's process group so cancel, pause and
// resume reach every encoder at once, and commits each output by rename.
#include <atomic>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "norvo/sidecar/command.hpp"
#include "norvo/sidecar/run_control.hpp"
#include "norvo/sidecar/tool_runner.hpp"
#include "norvo/video_module/plan.hpp"

namespace norvo::video_module {

using sidecar::CommandContext;
using sidecar::CommandResult;

struct EncodeRequest {
  Json input;              // the probed source
  Json target;             // the target profile
  std::string output;      // where FFmpeg writes (a temporary name)
  int threads = 0;         // 0: FFmpeg decides
  double at_seconds = -1;  // a sample's start, or -1
  double seconds = -1;     // a sample's length, or -1
  std::string pass_log;    // two-pass log prefix, empty for one pass
  int pass = 0;            // 1 or 2 for two passes
};

struct EncodeArgs {
  std::vector<std::string> args;
  std::string encoder;
  int width = 0;
  int height = 0;
  double duration = 0;  // seconds of output expected
};

// FFmpeg's arguments for one encode (without the program), or why none can
// be made.
std::expected<EncodeArgs, std::string> build_encode_args(const EncodeRequest& request);

// "ffmpeg exited with code N: <the end of its log>".
std::string ffmpeg_failure(const sidecar::ToolRun& run);

// Reads FFmpeg's "-progress" lines into how far an encode has come.
struct ProgressReader {
  double duration = 0;
  double done_seconds = 0;
  bool finished = false;
  void feed(std::string_view line);
  double fraction() const;
};

class ConversionEngine {
 public:
  CommandResult convert(PlanStore& plans, const Json& payload, CommandContext& context);
  CommandResult cancel();
  CommandResult pause();
  CommandResult resume();

 private:
  sidecar::RunControl control_;
};

}  // namespace norvo::video_module
