#include "norvo/audio_module/api_jobs.hpp"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "norvo/audio_module/payload.hpp"
#include "norvo/audio_module/plan.hpp"
#include "norvo/sidecar/audio_encoding.hpp"
#include "norvo/sidecar/presets.hpp"
#include "norvo/sidecar/tool_runner.hpp"

namespace norvo::audio_module {

namespace fs = std::filesystem;
using sidecar::ApiError;

namespace {

const std::vector<std::string> kJobPresetOperations = {"audio.convert", "audio.compress"};

// The preset settings that shape how each file is encoded; the rest of a
// preset (scanning, conflicts, workers) is the wizard's and means nothing to
// a job that names its files and never replaces one.
const char* const kRunContextKeys[] = {"outputQuality",     "outputEncodingByFormat", "outputChannelMode",
                                       "loudnessNormalize", "loudnessTargetLufs",     "trimSilence"};

ApiError invalid(const std::string& message) { return {400, "INVALID_JOB_REQUEST", message}; }

bool absolute_path(const Json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  return !text.empty() && text.front() == '/' && text.find('\0') == std::string::npos;
}

std::string quoted_name(const std::string& name) { return "\"" + name.substr(0, 40) + "\""; }

std::expected<void, ApiError> only_keys(const Json& object, std::initializer_list<const char*> allowed,
                                        const char* where) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (std::none_of(allowed.begin(), allowed.end(), [&](const char* key) { return it.key() == key; })) {
      return std::unexpected(invalid(std::string(where) + " has an unknown field " + quoted_name(it.key()) + "."));
    }
  }
  return {};
}

std::expected<std::vector<std::string>, ApiError> formats_from(const Json& names) {
  std::vector<std::string> formats;
  for (const auto& name : names) {
    auto format = name.is_string() ? sidecar::audio::normalize_output_format(name.get<std::string>()) : std::nullopt;
    if (!format) {
      return std::unexpected(
          ApiError{400, "UNSUPPORTED_FORMAT",
                   (name.is_string() ? quoted_name(name.get<std::string>()) : std::string("That value")) +
                       " is not an audio output format this module writes."});
    }
    if (std::find(formats.begin(), formats.end(), *format) == formats.end()) formats.push_back(*format);
  }
  return formats;
}

std::expected<void, ApiError> read_options(const Json& body, AudioJobRequest& request) {
  if (!body.contains("options")) return {};
  const Json& options = body["options"];
  if (!options.is_object()) return std::unexpected(invalid("\"options\" must be an object."));
  if (auto checked = only_keys(options, {"overwrite", "preserveMetadata", "preserveStructure"}, "\"options\"");
      !checked) {
    return checked;
  }
  for (const char* key : {"overwrite", "preserveMetadata", "preserveStructure"}) {
    if (options.contains(key) && !options[key].is_boolean()) {
      return std::unexpected(invalid(std::string("\"options.") + key + "\" must be true or false."));
    }
  }
  if (options.value("overwrite", false)) {
    return std::unexpected(
        ApiError{400, "OVERWRITE_NOT_ALLOWED",
                 "Automation jobs never replace existing files; an output that exists gets a new name."});
  }
  request.preserve_metadata = options.value("preserveMetadata", true);
  request.preserve_structure = options.value("preserveStructure", false);
  return {};
}

std::expected<void, ApiError> read_formats(const Json& body, const PresetLookup& find_preset,
                                           AudioJobRequest& request) {
  const bool has_preset = body.contains("presetId");
  const bool has_outputs = body.contains("operations");
  if (has_preset == has_outputs) {
    return std::unexpected(
        invalid("Name either a saved preset (\"presetId\") or output formats (\"operations.outputs\"), not both."));
  }
  if (has_outputs) {
    const Json& operations = body["operations"];
    if (!operations.is_object()) return std::unexpected(invalid("\"operations\" must be an object."));
    if (auto checked = only_keys(operations, {"outputs"}, "\"operations\""); !checked) return checked;
    const Json outputs = operations.value("outputs", Json());
    if (!outputs.is_array() || outputs.empty() || outputs.size() > sidecar::audio::output_formats().size()) {
      return std::unexpected(invalid("\"operations.outputs\" must list 1 to 12 outputs as {\"format\": ...}."));
    }
    Json names = Json::array();
    for (const auto& output : outputs) {
      if (!output.is_object() || output.size() != 1 || !output.contains("format")) {
        return std::unexpected(invalid("Each output is {\"format\": ...} and nothing else."));
      }
      names.push_back(output["format"]);
    }
    auto formats = formats_from(names);
    if (!formats) return std::unexpected(formats.error());
    request.formats = *formats;
    return {};
  }

  const Json& id = body["presetId"];
  if (!id.is_string() || id.get_ref<const std::string&>().empty()) {
    return std::unexpected(invalid("\"presetId\" must be the id of a saved preset."));
  }
  auto preset = find_preset(id.get<std::string>());
  if (!preset || !preset->is_object()) {
    return std::unexpected(ApiError{404, "PRESET_NOT_FOUND", "No saved preset has that id."});
  }
  const Json operation = preset->value("operation", Json());
  if (!operation.is_string() || std::find(kJobPresetOperations.begin(), kJobPresetOperations.end(),
                                          operation.get<std::string>()) == kJobPresetOperations.end()) {
    return std::unexpected(
        ApiError{400, "PRESET_NOT_APPLICABLE", "That preset is not an audio convert or compress preset."});
  }
  const Json settings = preset->value("settings", Json::object());
  const Json names = settings.is_object() ? settings.value("outputFormats", Json::array()) : Json::array();
  if (!names.is_array() || names.empty()) {
    return std::unexpected(ApiError{400, "PRESET_NOT_APPLICABLE", "That preset names no output format."});
  }
  auto formats = formats_from(names);
  if (!formats) return std::unexpected(formats.error());
  request.formats = *formats;
  request.preset_id = id.get<std::string>();
  for (const char* key : kRunContextKeys) {
    if (settings.is_object() && settings.contains(key)) request.run_context[key] = settings[key];
  }
  return {};
}

// A job that ends with every output written is "completed"; one that wrote
// some is "completed_with_errors"; one that wrote none "failed".
std::string job_status(const Json& answer) {
  if (flag_of(answer, "cancelled", false)) return "cancelled";
  const Json& summary = answer["summary"];
  double completed = number_of(summary, "completedCount", 0);
  double failed = number_of(summary, "failedCount", 0);
  double skipped = number_of(summary, "skippedCount", 0);
  if (failed == 0 && skipped == 0) return "completed";
  return completed > 0 ? "completed_with_errors" : "failed";
}

class JobContext final : public sidecar::CommandContext {
 public:
  JobContext(ConversionEngine& engine, const sidecar::JobProgressFn& progress, std::stop_token stop)
      : engine_(engine), progress_(progress), stop_(std::move(stop)) {}

  void emit(const std::string& event, const Json& payload) override {
    // The engine announces a run only once it is registered, so a stop
    // asked for in the moment before still reaches the run here.
    if (stop_.stop_requested()) (void)engine_.cancel(Json());
    if (event == "conversion-progress" && progress_) {
      progress_(static_cast<std::size_t>(number_of(payload, "completed", 0)),
                static_cast<std::size_t>(number_of(payload, "total", 0)));
    }
  }
  const std::string& request_id() const override { return id_; }

 private:
  ConversionEngine& engine_;
  const sidecar::JobProgressFn& progress_;
  std::stop_token stop_;
  std::string id_ = "automation";
};

}  // namespace

Json AudioJobRequest::to_json() const {
  Json outputs = Json::array();
  for (const auto& format : formats) outputs.push_back({{"format", format}});
  Json request{
      {"outputDirectory", output_directory},
      {"operations", {{"outputs", outputs}}},
      {"options",
       {{"overwrite", false}, {"preserveMetadata", preserve_metadata}, {"preserveStructure", preserve_structure}}}};
  if (preset_id) request["presetId"] = *preset_id;
  return request;
}

std::expected<AudioJobRequest, ApiError> read_job_request(const Json& body, const PresetLookup& find_preset) {
  if (!body.is_object()) return std::unexpected(invalid("The job request must be a JSON object."));
  if (auto checked =
          only_keys(body, {"inputs", "outputDirectory", "presetId", "operations", "options"}, "The job request");
      !checked) {
    return std::unexpected(checked.error());
  }
  AudioJobRequest request;
  const Json inputs = body.value("inputs", Json());
  if (!inputs.is_array() || inputs.empty() || inputs.size() > kMaxJobInputs) {
    return std::unexpected(invalid("\"inputs\" must list 1 to 500 audio files by their full paths."));
  }
  std::set<std::string> seen;
  for (const auto& input : inputs) {
    if (!absolute_path(input)) return std::unexpected(invalid("Every input must be a file's full path."));
    if (seen.insert(input.get<std::string>()).second) request.inputs.push_back(input.get<std::string>());
  }
  if (!absolute_path(body.value("outputDirectory", Json()))) {
    return std::unexpected(invalid("\"outputDirectory\" must be a folder's full path."));
  }
  request.output_directory = body["outputDirectory"].get<std::string>();
  if (auto read = read_formats(body, find_preset, request); !read) return std::unexpected(read.error());
  if (auto read = read_options(body, request); !read) return std::unexpected(read.error());
  request.run_context["preserveMetadata"] = request.preserve_metadata;
  if (request.inputs.size() * request.formats.size() > kMaxJobOutputs) {
    return std::unexpected(
        ApiError{400, "JOB_TOO_LARGE", "A job writes at most 500 files. Split the request into smaller jobs."});
  }
  return request;
}

AudioJobEngine::AudioJobEngine(ConversionEngine& engine, std::shared_ptr<void> keep_alive)
    : engine_(engine), keep_alive_(std::move(keep_alive)) {}

std::vector<std::string> AudioJobEngine::preset_operations() const { return kJobPresetOperations; }

std::expected<sidecar::JobPlan, ApiError> AudioJobEngine::plan(const Json& body) {
  auto find_preset = [](const std::string& id) -> std::optional<Json> {
    auto presets = sidecar::presets::PresetStore(sidecar::presets::default_store_file()).list();
    if (!presets) return std::nullopt;
    for (const auto& preset : *presets) {
      if (preset.is_object() && text_of(preset, "id") == id) return preset;
    }
    return std::nullopt;
  };
  auto request = read_job_request(body, find_preset);
  if (!request) return std::unexpected(request.error());
  for (const auto& input : request->inputs) {
    std::error_code error;
    if (!fs::is_regular_file(input, error) || ::access(input.c_str(), R_OK) != 0) {
      return std::unexpected(ApiError{400, "INPUT_NOT_FOUND", "Not a readable file: " + input});
    }
  }

  Json formats = Json::array();
  for (const auto& format : request->formats) formats.push_back(format);
  Json payload{{"inputFiles", request->inputs},
               {"outputPath", request->output_directory},
               {"outputFormats", formats},
               {"policy",
                {{"onConflict", "rename"},
                 {"onSelfConvert", "rename"},
                 {"preserveStructure", request->preserve_structure},
                 {"sameAsInput", false},
                 {"dedupeInputs", false}}}};
  PlannerEnvironment environment;
  environment.ffmpeg_found = sidecar::find_tool("ffmpeg").has_value();
  auto prepared = prepare_batch(payload, environment);
  if (!prepared) return std::unexpected(invalid(prepared.error()));

  Json findings = Json::array();
  for (const auto& finding : prepared->answer["findings"]) {
    if (text_of(finding, "severity") == "blocker") {
      return std::unexpected(ApiError{409, "JOB_BLOCKED", text_of(finding, "message")});
    }
    findings.push_back(finding);
  }

  std::map<std::string, Json> outputs_by_input;
  Json items = Json::array();
  for (const auto& row : prepared->plan.rows) {
    outputs_by_input[row.input_file].push_back(row.output_file);
    items.push_back({{"id", row.id},
                     {"inputFile", row.input_file},
                     {"outputFile", row.output_file},
                     {"outputFormat", row.output_format},
                     {"decision", row.decision}});
  }
  Json files = Json::array();
  for (const auto& input : request->inputs) {
    files.push_back(
        {{"input", input}, {"outputs", outputs_by_input[input].is_null() ? Json::array() : outputs_by_input[input]}});
  }

  sidecar::JobPlan plan;
  plan.input_count = request->inputs.size();
  plan.output_count = prepared->plan.rows.size();
  plan.preview = Json{{"inputCount", plan.input_count},
                      {"outputCount", plan.output_count},
                      {"files", files},
                      {"request", request->to_json()},
                      {"findings", findings}};
  plan.work = Json{{"items", items}, {"runContext", request->run_context}};
  return plan;
}

sidecar::JobOutcome AudioJobEngine::run(const sidecar::JobPlan& plan, const sidecar::JobProgressFn& progress,
                                        std::stop_token stop) {
  sidecar::JobOutcome outcome;
  if (stop.stop_requested()) {
    outcome.status = "cancelled";
    outcome.skipped = plan.output_count;
    return outcome;
  }
  std::stop_callback on_stop(stop, [this] { (void)engine_.cancel(Json()); });
  JobContext context(engine_, progress, stop);
  Json payload{{"conversionItems", plan.work["items"]},
               {"preparedBatchRunContext", plan.work["runContext"]},
               {"attemptId", "automation"},
               {"savePlayableValidationFailures", true}};
  auto answer = engine_.run_conversion(payload, context);
  if (!answer) {
    outcome.status = "failed";
    outcome.skipped = plan.output_count;
    outcome.message = answer.error();
    return outcome;
  }
  outcome.status = job_status(*answer);
  const Json& summary = (*answer)["summary"];
  outcome.outputs = static_cast<std::size_t>(number_of(summary, "completedCount", 0));
  outcome.failed = static_cast<std::size_t>(number_of(summary, "failedCount", 0));
  outcome.skipped = static_cast<std::size_t>(number_of(summary, "skippedCount", 0));
  for (const auto& row : (*answer)["rows"]) {
    outcome.files.push_back({{"input", text_of(row, "inputFile")},
                             {"output", text_of(row, "outputFile")},
                             {"format", text_of(row, "outputFormat")},
                             {"status", text_of(row, "status")},
                             {"detail", text_of(row, "detail")}});
  }
  return outcome;
}

}  // namespace norvo::audio_module
