#pragma once
// What every module's automation job shares: the request names exactly
// which files to convert, where to, and into which formats (or a saved
// preset); it is read strictly and never asks to replace a file. A job is
// refused when a blocker is found, a readable input is missing, or it would
// write more than a job may. Each module turns the formats and the preset's
// settings into its own planner request.
#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "norvo/sidecar/command.hpp"
#include "norvo/sidecar/job_engine.hpp"

namespace norvo::sidecar::api {

inline constexpr std::size_t kMaxJobInputs = 500;
inline constexpr std::size_t kMaxJobOutputs = 500;

// Looks a saved preset up by id.
using PresetLookup = std::function<std::optional<nlohmann::json>(const std::string& id)>;
// The module's output format ids for the names a request gives, each once,
// or why one is refused ("UNSUPPORTED_FORMAT").
using FormatReader = std::function<std::expected<std::vector<std::string>, ApiError>(const nlohmann::json& names)>;

struct JobRequestRules {
  std::string files_noun;                      // "audio files", "pictures", "video files"
  std::vector<std::string> preset_operations;  // the presets a job may name
  std::string preset_kind;                     // "an audio convert or compress preset"
  std::size_t max_outputs_listed = 12;         // how many formats one request may list
  FormatReader read_formats;
  // The format names a saved preset's settings give; its "outputFormats"
  // when not set.
  std::function<nlohmann::json(const nlohmann::json& settings)> preset_formats;
};

struct JobRequest {
  std::vector<std::string> inputs;  // absolute, each once, in the order given
  std::string output_directory;
  std::vector<std::string> formats;
  std::optional<std::string> preset_id;
  // The named preset's operation and settings; empty without a preset.
  std::string preset_operation;
  nlohmann::json preset_settings = nlohmann::json::object();
  bool preserve_metadata = true;
  bool preserve_structure = false;
};

ApiError invalid_job_request(const std::string& message);

// Reads {inputs, outputDirectory, and either presetId or operations.outputs
// [{format}], with optional options {overwrite (false only),
// preserveMetadata, preserveStructure}}. No file is looked at.
std::expected<JobRequest, ApiError> read_job_request(const nlohmann::json& body, const JobRequestRules& rules,
                                                     const PresetLookup& find_preset);

// A saved preset of the preset store, by id.
std::optional<nlohmann::json> find_saved_preset(const std::string& id);

// "INPUT_NOT_FOUND" for the first input that is not a readable file.
std::optional<ApiError> unreadable_input(const std::vector<std::string>& inputs);

// "JOB_BLOCKED" for the first blocker among a planner's findings, else the
// findings that are left for the preview.
std::expected<nlohmann::json, ApiError> findings_without_blockers(const nlohmann::json& findings);

// "completed" when every output was written, "completed_with_errors" when
// some were, else "failed"; "cancelled" when the run was stopped.
std::string job_status(std::size_t completed, std::size_t failed, std::size_t skipped, bool cancelled);

// The outcome of a job stopped before it started.
JobOutcome cancelled_before_start(const JobPlan& plan);

// What "/jobs/preview" shows of a planned job, in every module's words.
struct JobPreview {
  std::vector<std::string> inputs;                // in the order the job named them
  std::map<std::string, nlohmann::json> outputs;  // the files each input writes
  std::string output_directory;
  std::vector<std::string> formats;  // the output formats, each once
  bool preserve_structure = false;
  nlohmann::json findings = nlohmann::json::array();  // what is left after the blockers
};

// {inputCount, outputCount, files [{input, outputs}], request {outputDirectory,
// operations {outputs [{format}]}, options {overwrite: false,
// preserveStructure}}, findings}.
nlohmann::json job_preview(const JobPreview& preview, std::size_t output_count);

// A module's conversion command run on a planned job's work.
using JobConversion = std::function<CommandResult(const nlohmann::json& work, CommandContext& context)>;
// A job's row for one result item of the conversion and the planned row it
// came from: {input, output, format, status, detail}.
using JobFileRow = std::function<nlohmann::json(const nlohmann::json& item, const nlohmann::json& planned_row)>;

// Runs a job through the module's conversion command: a stop reaches the
// engine through `cancel`, the command's "convert-progress" events feed
// `progress`, and the answer's counts and results become the outcome. The
// planned rows are `plan.work["rows"]`, in the order the results come.
JobOutcome run_conversion_job(const JobPlan& plan, const JobProgressFn& progress, const std::stop_token& stop,
                              const std::function<void()>& cancel, const JobConversion& convert,
                              const JobFileRow& file_row);

// The context a job runs a module's conversion command in: the command's
// progress event feeds the job's progress, and a stop asked for in the
// moment before the run registered still reaches it at its first event.
class JobRunContext final : public CommandContext {
 public:
  JobRunContext(std::string progress_event, std::function<void()> cancel, const JobProgressFn& progress,
                std::stop_token stop);
  void emit(const std::string& event, const nlohmann::json& payload) override;
  const std::string& request_id() const override { return id_; }

 private:
  std::string progress_event_;
  std::function<void()> cancel_;
  const JobProgressFn& progress_;
  std::stop_token stop_;
  std::string id_ = "automation";
};

}  // namespace norvo::sidecar::api
