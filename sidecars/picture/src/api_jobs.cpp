#include "norvo/picture_module/api_jobs.hpp"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "norvo/picture_module/plan.hpp"
#include "norvo/sidecar/presets.hpp"

namespace norvo::picture_module {

namespace fs = std::filesystem;
using sidecar::ApiError;

namespace {

const std::vector<std::string> kPresetOperations = {"pictures.convert", "pictures.compress", "pictures.optimize-web"};
// The parts of a preset's `advanced` record that shape each picture.
const char* const kSettingKeys[] = {"resize", "quality",    "qualityByFormat", "metadata",
                                    "color",  "autoRotate", "rename"};

ApiError invalid(const std::string& message) { return {400, "INVALID_JOB_REQUEST", message}; }

bool absolute_path(const Json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  return !text.empty() && text.front() == '/' && text.find('\0') == std::string::npos;
}

std::optional<Json> find_preset(const std::string& id) {
  auto presets = sidecar::presets::PresetStore(sidecar::presets::default_store_file()).list();
  if (!presets) return std::nullopt;
  for (const auto& preset : *presets) {
    if (preset.is_object() && text_of(preset, "id") == id) return preset;
  }
  return std::nullopt;
}

std::expected<std::vector<std::string>, ApiError> formats_from(const Json& names) {
  std::vector<std::string> formats;
  for (const auto& name : names) {
    const PictureFormat* format = name.is_string() ? find_format(name.get<std::string>()) : nullptr;
    if (!format || format->writer == Writer::None) {
      return std::unexpected(ApiError{
          400, "UNSUPPORTED_FORMAT",
          (name.is_string() ? "\"" + name.get<std::string>().substr(0, 40) + "\"" : std::string("That value")) +
              " is not a picture format this module writes."});
    }
    if (std::find(formats.begin(), formats.end(), format->id) == formats.end()) formats.push_back(format->id);
  }
  return formats;
}

// The planner's request for a job body, or why it is refused.
std::expected<Json, ApiError> planner_request(const Json& body) {
  if (!body.is_object()) return std::unexpected(invalid("The job request must be a JSON object."));
  for (const auto& [key, _] : body.items()) {
    static const std::set<std::string> known = {"inputs", "outputDirectory", "presetId", "operations", "options"};
    if (!known.contains(key))
      return std::unexpected(invalid("The job request has an unknown field \"" + key.substr(0, 40) + "\"."));
  }
  const Json inputs = body.value("inputs", Json());
  if (!inputs.is_array() || inputs.empty() || inputs.size() > kMaxJobOutputs) {
    return std::unexpected(invalid("\"inputs\" must list 1 to 500 pictures by their full paths."));
  }
  Json request{
      {"inputs", Json::array()}, {"conflict", "rename"}, {"selfConvert", "rename"}, {"preserveStructure", false}};
  std::set<std::string> seen;
  for (const auto& input : inputs) {
    if (!absolute_path(input)) return std::unexpected(invalid("Every input must be a file's full path."));
    if (!format_of_path(input.get<std::string>())) {
      return std::unexpected(
          ApiError{400, "UNSUPPORTED_FORMAT", "Not a picture this module reads: " + input.get<std::string>()});
    }
    if (seen.insert(input.get<std::string>()).second) request["inputs"].push_back({{"path", input}});
  }
  if (!absolute_path(body.value("outputDirectory", Json()))) {
    return std::unexpected(invalid("\"outputDirectory\" must be a folder's full path."));
  }
  request["outputDir"] = body["outputDirectory"];
  if (body.contains("presetId") == body.contains("operations")) {
    return std::unexpected(
        invalid("Name either a saved preset (\"presetId\") or output formats (\"operations.outputs\"), not both."));
  }
  Json names = Json::array();
  if (body.contains("operations")) {
    const Json outputs = body["operations"].is_object() ? body["operations"].value("outputs", Json()) : Json();
    if (!outputs.is_array() || outputs.empty() || outputs.size() > output_formats().size()) {
      return std::unexpected(invalid("\"operations.outputs\" must list 1 to 15 outputs as {\"format\": ...}."));
    }
    for (const auto& output : outputs) {
      if (!output.is_object() || output.size() != 1 || !output.contains("format")) {
        return std::unexpected(invalid("Each output is {\"format\": ...} and nothing else."));
      }
      names.push_back(output["format"]);
    }
  } else {
    const Json& id = body["presetId"];
    auto preset = id.is_string() ? find_preset(id.get<std::string>()) : std::nullopt;
    if (!preset) return std::unexpected(ApiError{404, "PRESET_NOT_FOUND", "No saved preset has that id."});
    std::string operation = text_of(*preset, "operation");
    if (std::find(kPresetOperations.begin(), kPresetOperations.end(), operation) == kPresetOperations.end()) {
      return std::unexpected(ApiError{400, "PRESET_NOT_APPLICABLE", "That preset is not a picture convert preset."});
    }
    const Json settings = preset->value("settings", Json::object());
    names = settings.is_object() ? settings.value("outputFormats", Json::array()) : Json::array();
    if (!names.is_array() || names.empty()) {
      return std::unexpected(ApiError{400, "PRESET_NOT_APPLICABLE", "That preset names no output format."});
    }
    const Json advanced = settings.value("advanced", Json::object());
    for (const char* key : kSettingKeys) {
      if (advanced.is_object() && advanced.contains(key)) request[key] = advanced[key];
    }
    if (operation == "pictures.compress") request["sameAsInput"] = true;
  }
  auto formats = formats_from(names);
  if (!formats) return std::unexpected(formats.error());
  request["outputFormats"] = *formats;
  request["outputFormat"] = formats->front();
  if (body.contains("options")) {
    const Json& options = body["options"];
    if (!options.is_object()) return std::unexpected(invalid("\"options\" must be an object."));
    if (options.value("overwrite", Json(false)) != Json(false)) {
      return std::unexpected(
          ApiError{400, "OVERWRITE_NOT_ALLOWED",
                   "Automation jobs never replace existing files; an output that exists gets a new name."});
    }
    if (options.contains("preserveStructure")) {
      if (!options["preserveStructure"].is_boolean())
        return std::unexpected(invalid("\"options.preserveStructure\" must be true or false."));
      request["preserveStructure"] = options["preserveStructure"];
    }
  }
  if (request["inputs"].size() * formats->size() > kMaxJobOutputs) {
    return std::unexpected(
        ApiError{400, "JOB_TOO_LARGE", "A job writes at most 500 files. Split the request into smaller jobs."});
  }
  return request;
}

class JobContext final : public sidecar::CommandContext {
 public:
  JobContext(ConversionEngine& engine, const sidecar::JobProgressFn& progress, std::stop_token stop)
      : engine_(engine), progress_(progress), stop_(std::move(stop)) {}
  void emit(const std::string& event, const Json& payload) override {
    if (stop_.stop_requested()) (void)engine_.cancel();
    if (event == "convert-progress" && progress_) {
      progress_(payload.value("completed", std::size_t{0}), payload.value("total", std::size_t{0}));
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

std::vector<std::string> PictureJobEngine::preset_operations() const { return kPresetOperations; }

std::expected<sidecar::JobPlan, ApiError> PictureJobEngine::plan(const Json& body) {
  auto request = planner_request(body);
  if (!request) return std::unexpected(request.error());
  for (const auto& input : (*request)["inputs"]) {
    std::string path = input["path"];
    std::error_code error;
    if (!fs::is_regular_file(path, error) || ::access(path.c_str(), R_OK) != 0) {
      return std::unexpected(ApiError{400, "INPUT_NOT_FOUND", "Not a readable file: " + path});
    }
  }
  auto planned = plan_conversions(*request, {}, [](const std::string&) { return true; });
  if (!planned) return std::unexpected(invalid(planned.error()));
  Json findings = Json::array();
  for (const auto& finding : planned->answer["preflightFindings"]) {
    if (text_of(finding, "severity") == "blocker")
      return std::unexpected(ApiError{409, "JOB_BLOCKED", text_of(finding, "message")});
    findings.push_back(finding);
  }
  std::map<std::string, Json> outputs_by_input;
  Json rows = Json::array();
  for (const auto& row : planned->plan.rows) {
    outputs_by_input[row.input_path()].push_back(row.output_file);
    rows.push_back(row.to_json());
  }
  Json files = Json::array();
  for (const auto& input : (*request)["inputs"]) {
    const Json& outputs = outputs_by_input[input["path"]];
    files.push_back({{"input", input["path"]}, {"outputs", outputs.is_null() ? Json::array() : outputs}});
  }
  Json outputs = Json::array();
  for (const auto& format : (*request)["outputFormats"]) outputs.push_back({{"format", format}});
  sidecar::JobPlan plan;
  plan.input_count = (*request)["inputs"].size();
  plan.output_count = planned->plan.rows.size();
  plan.preview = Json{{"inputCount", plan.input_count},
                      {"outputCount", plan.output_count},
                      {"files", files},
                      {"request",
                       {{"outputDirectory", (*request)["outputDir"]},
                        {"operations", {{"outputs", outputs}}},
                        {"options", {{"overwrite", false}, {"preserveStructure", (*request)["preserveStructure"]}}}}},
                      {"findings", findings}};
  if (body.contains("presetId")) plan.preview["request"]["presetId"] = body["presetId"];
  plan.work = Json{{"plan", *request}, {"rows", rows}};
  return plan;
}

sidecar::JobOutcome PictureJobEngine::run(const sidecar::JobPlan& plan, const sidecar::JobProgressFn& progress,
                                          std::stop_token stop) {
  sidecar::JobOutcome outcome;
  if (stop.stop_requested()) {
    outcome.status = "cancelled";
    outcome.skipped = plan.output_count;
    return outcome;
  }
  std::stop_callback on_stop(stop, [this] { (void)engine_.cancel(); });
  JobContext context(engine_, progress, stop);
  PlanStore unused;
  auto answer = engine_.convert(unused, plan.work, context);
  if (!answer) {
    outcome.status = "failed";
    outcome.skipped = plan.output_count;
    outcome.message = answer.error();
    return outcome;
  }
  outcome.outputs = answer->value("completed", std::size_t{0});
  outcome.failed = answer->value("failed", std::size_t{0});
  outcome.skipped = answer->value("skipped", std::size_t{0});
  if (answer->value("cancelled", false)) {
    outcome.status = "cancelled";
  } else if (outcome.failed == 0 && outcome.skipped == 0) {
    outcome.status = "completed";
  } else {
    outcome.status = outcome.outputs > 0 ? "completed_with_errors" : "failed";
  }
  const Json& rows = plan.work["rows"];
  std::size_t index = 0;
  for (const auto& item : (*answer)["results"]) {
    std::string format = index < rows.size() ? text_of(rows[index], "outputFormat") : "";
    ++index;
    outcome.files.push_back({{"input", text_of(item, "input")},
                             {"output", text_of(item, "output")},
                             {"format", format},
                             {"status", text_of(item, "status")},
                             {"detail", text_of(item, "detail")}});
  }
  return outcome;
}

}  // namespace norvo::picture_module
