#pragma once
// Automation jobs of the audio module: a job request names exactly which
// files to convert, where to, and into which formats (or a saved preset);
// it is planned with the wizard's planner and run by the conversion engine.
// Automation never replaces an existing file: an output that exists gets a
// copy name instead, and the commit refuses to replace one that appears
// while the job runs.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "norvo/audio_module/engine.hpp"
#include "norvo/sidecar/api/job_request.hpp"
#include "norvo/sidecar/job_engine.hpp"

namespace norvo::audio_module {

using sidecar::api::kMaxJobInputs;
using sidecar::api::kMaxJobOutputs;

struct AudioJobRequest {
  std::vector<std::string> inputs;  // absolute, each once, in the order given
  std::string output_directory;
  std::optional<std::string> preset_id;
  std::vector<std::string> formats;  // normalised output format ids
  bool preserve_metadata = true;
  bool preserve_structure = false;
  // The settings the engine reads for every file: quality, per-format
  // encoding, channels, loudness, silence and metadata.
  Json run_context = Json::object();

  // The request as the preview reports it back.
  Json to_json() const;
};

using sidecar::api::PresetLookup;

// Reads a job request: {inputs, outputDirectory, and either presetId or
// operations.outputs [{format}], with optional options {overwrite (false
// only), preserveMetadata, preserveStructure}}. No file is looked at.
std::expected<AudioJobRequest, sidecar::ApiError> read_job_request(const Json& body, const PresetLookup& find_preset);

class AudioJobEngine final : public sidecar::JobEngine {
 public:
  // `keep_alive` holds what `engine` lives in for as long as this object.
  AudioJobEngine(ConversionEngine& engine, std::shared_ptr<void> keep_alive);

  std::expected<sidecar::JobPlan, sidecar::ApiError> plan(const Json& request) override;
  sidecar::JobOutcome run(const sidecar::JobPlan& plan, const sidecar::JobProgressFn& progress,
                          std::stop_token stop) override;
  std::vector<std::string> preset_operations() const override;

 private:
  ConversionEngine& engine_;
  std::shared_ptr<void> keep_alive_;
};

}  // namespace norvo::audio_module
