#include "norvo/picture_module/api_jobs.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "norvo/picture_module/plan.hpp"
#include "norvo/sidecar/api/job_request.hpp"

namespace norvo::picture_module {

namespace fs = std::filesystem;
using sidecar::ApiError;

namespace {

const std::vector<std::string> kPresetOperations = {"pictures.convert", "pictures.compress", "pictures.optimize-web"};
// The parts of a preset's `advanced` record that shape each picture.
const char* const kSettingKeys[] = {"resize", "quality",    "qualityByFormat", "metadata",
                                    "color",  "autoRotate", "rename"};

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
  sidecar::api::JobRequestRules rules;
  rules.files_noun = "pictures";
  rules.preset_operations = kPresetOperations;
  rules.preset_kind = "a picture convert preset";
  rules.max_outputs_listed = output_formats().size();
  rules.read_formats = formats_from;
  auto read = sidecar::api::read_job_request(body, rules, sidecar::api::find_saved_preset);
  if (!read) return std::unexpected(read.error());
  Json request{{"inputs", Json::array()},
               {"conflict", "rename"},
               {"selfConvert", "rename"},
               {"preserveStructure", read->preserve_structure},
               {"outputDir", read->output_directory},
               {"outputFormats", read->formats},
               {"outputFormat", read->formats.front()}};
  for (const auto& input : read->inputs) {
    if (!format_of_path(input)) {
      return std::unexpected(ApiError{400, "UNSUPPORTED_FORMAT", "Not a picture this module reads: " + input});
    }
    request["inputs"].push_back({{"path", input}});
  }
  const Json advanced = read->preset_settings.value("advanced", Json::object());
  for (const char* key : kSettingKeys) {
    if (advanced.is_object() && advanced.contains(key)) request[key] = advanced[key];
  }
  if (read->preset_operation == "pictures.compress") request["sameAsInput"] = true;
  return request;
}

}  // namespace

std::vector<std::string> PictureJobEngine::preset_operations() const { return kPresetOperations; }

std::expected<sidecar::JobPlan, ApiError> PictureJobEngine::plan(const Json& body) {
  auto request = planner_request(body);
  if (!request) return std::unexpected(request.error());
  std::vector<std::string> inputs;
  for (const auto& input : (*request)["inputs"]) inputs.push_back(input["path"]);
  if (auto missing = sidecar::api::unreadable_input(inputs)) return std::unexpected(*missing);
  auto planned = plan_conversions(*request, {}, [](const std::string&) { return true; });
  if (!planned) return std::unexpected(sidecar::api::invalid_job_request(planned.error()));
  auto findings = sidecar::api::findings_without_blockers(planned->answer["preflightFindings"]);
  if (!findings) return std::unexpected(findings.error());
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
                      {"findings", *findings}};
  if (body.contains("presetId")) plan.preview["request"]["presetId"] = body["presetId"];
  plan.work = Json{{"plan", *request}, {"rows", rows}};
  return plan;
}

sidecar::JobOutcome PictureJobEngine::run(const sidecar::JobPlan& plan, const sidecar::JobProgressFn& progress,
                                          std::stop_token stop) {
  if (stop.stop_requested()) return sidecar::api::cancelled_before_start(plan);
  sidecar::JobOutcome outcome;
  auto cancel = [this] { (void)engine_.cancel(); };
  std::stop_callback on_stop(stop, cancel);
  sidecar::api::JobRunContext context("convert-progress", cancel, progress, stop);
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
  outcome.status =
      sidecar::api::job_status(outcome.outputs, outcome.failed, outcome.skipped, answer->value("cancelled", false));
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
