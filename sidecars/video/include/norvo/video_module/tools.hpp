#pragma once
// The single-file video tools: encoded samples for the preview, a frame
// for a source row, thumbnails, animated clips and stream extraction.
#include <filesystem>
#include <memory>
#include <mutex>

#include "norvo/sidecar/command.hpp"
#include "norvo/sidecar/tool_runner.hpp"

namespace norvo::video_module {

using sidecar::CommandContext;
using sidecar::CommandResult;
using Json = nlohmann::json;

// Samples are written into a private temporary folder, never beside the
// person's files; the folder goes on the next preview, on `cancel_preview`
// and when the process ends.
class PreviewService {
 public:
  CommandResult preview(const Json& payload);
  CommandResult cancel();
  ~PreviewService();

 private:
  void drop_folder_locked();
  std::mutex mutex_;
  std::shared_ptr<sidecar::ProcessGroup> group_;
  std::filesystem::path folder_;
};

CommandResult read_thumbnail(const Json& payload);
CommandResult extract_thumbnails(const Json& payload);
CommandResult make_clip_export(const Json& payload);
CommandResult extract_streams(const Json& payload);

}  // namespace norvo::video_module
