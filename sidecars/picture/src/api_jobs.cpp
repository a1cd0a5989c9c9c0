/*
 * Turns a job request into a conversion plan and later carries that plan out. plan() builds the
 * planner's request from the body and its saved preset, checks that the inputs can be read, lets
 * the planner lay out the output rows, and stores request and rows together in the job's work
 * record. run() hands that record to the conversion engine and reduces each result to a few text
 * fields. A refusal at any step of plan() ends it with an ApiError, so no half-built plan is
 * returned.
 */
#include "norvo/picture_module/api_jobs.hpp"

#include <algorithm>
#include <filesystem>
#include <set>

#include "norvo/picture_module/plan.hpp"
#include "norvo/sidecar/api/job_request.hpp"

namespace norvo::picture_module {

namespace fs = std::filesystem;
using sidecar::ApiError;

namespace {

// One list serves both the request rules and preset_operations(), so what the engine announces and
// what it accepts stay the same.
const std::vector<std::string> kPresetOperations = {"pictures.convert", "pictures.compress", "pictures.optimize-web"};
// The parts of a preset's `advanced` record that shape each picture.
const char* const kSettingKeys[] = {"resize", "quality",    "qualityByFormat", "metadata",
                                    "color",  "autoRotate", "rename"};

// Keeps first-seen order and drops repeats, so ["png", "jpeg", "png"] becomes png, jpeg. The order
// matters because the first entry becomes the request's outputFormat. One unknown or unwritable
// name refuses the whole list.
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
  // Needs at least one format in the result, since front() on an empty list is undefined. A taken
  // output name is met by renaming.
  Json request{{"inputs", Json::array()},
               {"conflict", "rename"},
               {"selfConvert", "rename"},
               {"preserveStructure", read->preserve_structure},
               {"outputDir", read->output_directory},
               {"outputFormats", read->formats},
               {"outputFormat", read->formats.front()}};
  for (const auto& input : read->inputs) {
    // The format is judged from the extension alone; the file is not opened here.
    if (!format_of_path(input)) {
      return std::unexpected(ApiError{400, "UNSUPPORTED_FORMAT", "Not a picture this module reads: " + input});
    }
    request["inputs"].push_back({{"path", input}});
  }
  const Json advanced = read->preset_settings.value("advanced", Json::object());
  // Copying by this list, not merging the whole record, keeps a preset from overriding the inputs,
  // output folder or conflict rule set above.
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
  // Runs before the planner, so an unreadable input is reported as such and not as a planning
  // error.
  if (auto missing = sidecar::api::unreadable_input(inputs)) return std::unexpected(*missing);
  auto planned = plan_conversions(*request, {}, [](const std::string&) { return true; });
  if (!planned) return std::unexpected(sidecar::api::invalid_job_request(planned.error()));
  auto findings = sidecar::api::findings_without_blockers(planned->answer["preflightFindings"]);
  if (!findings) return std::unexpected(findings.error());
  sidecar::api::JobPreview preview;
  preview.inputs = inputs;
  Json rows = Json::array();
  // Fills two views of the same rows: the preview groups output files under their input, while the
  // work record keeps the rows in planner order for run().
  for (const auto& row : planned->plan.rows) {
    preview.outputs[row.input_path()].push_back(row.output_file);
    rows.push_back(row.to_json());
  }
  preview.output_directory = (*request)["outputDir"].get<std::string>();
  preview.formats = (*request)["outputFormats"].get<std::vector<std::string>>();
  preview.preserve_structure = (*request)["preserveStructure"].get<bool>();
  preview.findings = *findings;
  sidecar::JobPlan plan;
  plan.input_count = inputs.size();
  // Counts rows, not inputs: an input with two rows adds two here and one to input_count.
  plan.output_count = planned->plan.rows.size();
  plan.preview = sidecar::api::job_preview(preview, plan.output_count);
  if (body.contains("presetId")) plan.preview["request"]["presetId"] = body["presetId"];
  // These two keys are what run() passes on to convert(), so they have to stay in step with what
  // its request reader expects.
  plan.work = Json{{"plan", *request}, {"rows", rows}};
  return plan;
}

sidecar::JobOutcome PictureJobEngine::run(const sidecar::JobPlan& plan, const sidecar::JobProgressFn& progress,
                                          std::stop_token stop) {
  return sidecar::api::run_conversion_job(
      plan, progress, stop, [this] { (void)engine_.cancel(); },
      [this](const Json& work, sidecar::CommandContext& context) {
        // The rows travel inside the work record, so convert() gets a fresh store with no earlier
        // plans in it.
        PlanStore unused;
        return engine_.convert(unused, work, context);
      },
      [](const Json& item, const Json& row) {
        return Json{{"input", text_of(item, "input")},
                    {"output", text_of(item, "output")},
                    {"format", text_of(row, "outputFormat")},
                    {"status", text_of(item, "status")},
                    {"detail", text_of(item, "detail")}};
      });
}

}  // namespace norvo::picture_module
