#pragma once
// Automation jobs of the picture module: a job names exactly which pictures
// to convert, where to, and into which formats (or a saved preset); it is
// planned with the wizard's planner and run by the conversion engine. A job
// never replaces an existing file: an output that exists gets a copy name.
#include <memory>

#include "norvo/picture_module/engine.hpp"
#include "norvo/sidecar/api/job_request.hpp"
#include "norvo/sidecar/job_engine.hpp"

namespace norvo::picture_module {

using sidecar::api::kMaxJobOutputs;

class PictureJobEngine final : public sidecar::JobEngine {
 public:
  // `keep_alive` holds what `engine` lives in for as long as this object.
  PictureJobEngine(ConversionEngine& engine, std::shared_ptr<void> keep_alive)
      : engine_(engine), keep_alive_(std::move(keep_alive)) {}

  std::expected<sidecar::JobPlan, sidecar::ApiError> plan(const Json& request) override;
  sidecar::JobOutcome run(const sidecar::JobPlan& plan, const sidecar::JobProgressFn& progress,
                          std::stop_token stop) override;
  std::vector<std::string> preset_operations() const override;

 private:
  ConversionEngine& engine_;
  std::shared_ptr<void> keep_alive_;
};

}  // namespace norvo::picture_module
