#pragma once
// Automation jobs of the video module: a job names exactly which videos to
// convert, where to, and into which containers (or a saved convert or
// compress preset with its target profiles); it is planned with the
// wizard's planner and run by the conversion engine. A job never replaces
// an existing file and removes metadata from the new files.
#include <memory>

#include "norvo/sidecar/api/job_request.hpp"
#include "norvo/sidecar/job_engine.hpp"
#include "norvo/video_module/engine.hpp"

namespace norvo::video_module {

// The planner's request for a job body, or why it is refused. No file is
// looked at.
std::expected<Json, sidecar::ApiError> video_job_request(const Json& body,
                                                         const sidecar::api::PresetLookup& find_preset);

class VideoJobEngine final : public sidecar::JobEngine {
 public:
  // `keep_alive` holds what `engine` lives in for as long as this object.
  VideoJobEngine(ConversionEngine& engine, std::shared_ptr<void> keep_alive)
      : engine_(engine), keep_alive_(std::move(keep_alive)) {}

  std::expected<sidecar::JobPlan, sidecar::ApiError> plan(const Json& request) override;
  sidecar::JobOutcome run(const sidecar::JobPlan& plan, const sidecar::JobProgressFn& progress,
                          std::stop_token stop) override;
  std::vector<std::string> preset_operations() const override;

 private:
  ConversionEngine& engine_;
  std::shared_ptr<void> keep_alive_;
};

}  // namespace norvo::video_module
