/*
 * Turns the body of a job request into a planned batch and later runs that batch through the
 * conversion engine. The body is first read into an AudioJobRequest, then the planner works out
 * one row per output, and those rows together with the encoding settings are packed into the
 * plan's work. Running needs only that plan: it hands the rows to the engine, passes progress and
 * stop requests along, and turns the engine's summary into an outcome. Errors travel back as
 * values, so a refused request yields no plan to run.
 */
#include "norvo/audio_module/api_jobs.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "norvo/audio_module/payload.hpp"
#include "norvo/audio_module/plan.hpp"
#include "norvo/sidecar/audio_encoding.hpp"
#include "norvo/sidecar/api/job_request.hpp"
#include "norvo/sidecar/tool_runner.hpp"

namespace norvo::audio_module {

namespace fs = std::filesystem;
using sidecar::ApiError;

namespace {

// Read in two places: as the rule for which presets a request may name, and as the list the engine
// reports through preset_operations. Sharing it keeps the two in agreement.
const std::vector<std::string> kJobPresetOperations = {"audio.convert", "audio.compress"};

// The preset settings that shape how each file is encoded; the rest of a
// preset (scanning, conflicts, workers) is the wizard's and means nothing to
// a job that names its files and never replaces one.
const char* const kRunContextKeys[] = {"outputQuality",     "outputEncodingByFormat", "outputChannelMode",
                                       "loudnessNormalize", "loudnessTargetLufs",     "trimSilence"};

// The first name that cannot be normalized rejects the whole list, so a caller gets every
// requested format or an error. An empty list passes through here as an empty result.
std::expected<std::vector<std::string>, ApiError> formats_from(const Json& names) {
  std::vector<std::string> formats;
  for (const auto& name : names) {
    auto format = name.is_string() ? sidecar::audio::normalize_output_format(name.get<std::string>()) : std::nullopt;
    if (!format) {
      return std::unexpected(ApiError{
          400, "UNSUPPORTED_FORMAT",
          (name.is_string() ? "\"" + name.get<std::string>().substr(0, 40) + "\"" : std::string("That value")) +
              " is not an audio output format this module writes."});
    }
    // Duplicates are compared after normalization, so two spellings of one format give a single
    // output. The order of first appearance is kept.
    if (std::find(formats.begin(), formats.end(), *format) == formats.end()) formats.push_back(*format);
  }
  return formats;
}

}  // namespace

// Describes the request as it was understood, for the plan's preview. Overwrite is a constant here
// because plan() asks for renames and never reads such a choice from the request.
Json AudioJobRequest::to_json() const {
  Json outputs = Json::array();
  for (const auto& format : formats) outputs.push_back({{"format", format}});
  Json request{
      {"outputDirectory", output_directory},
      {"operations", {{"outputs", outputs}}},
      {"options",
       {{"overwrite", false}, {"preserveMetadata", preserve_metadata}, {"preserveStructure", preserve_structure}}}};
  // Without a preset the key is left out rather than sent as null.
  if (preset_id) request["presetId"] = *preset_id;
  return request;
}

// The shared reader does the parsing and is steered by the rules set here. find_preset is passed
// in, so this function does not depend on where presets are kept.
std::expected<AudioJobRequest, ApiError> read_job_request(const Json& body, const PresetLookup& find_preset) {
  sidecar::api::JobRequestRules rules;
  rules.files_noun = "audio files";
  rules.preset_operations = kJobPresetOperations;
  rules.preset_kind = "an audio convert or compress preset";
  // A list that names each known format once just fits this limit.
  rules.max_outputs_listed = sidecar::audio::output_formats().size();
  rules.read_formats = formats_from;
  auto read = sidecar::api::read_job_request(body, rules, find_preset);
  if (!read) return std::unexpected(read.error());
  AudioJobRequest request;
  request.inputs = std::move(read->inputs);
  request.output_directory = std::move(read->output_directory);
  request.formats = std::move(read->formats);
  request.preset_id = std::move(read->preset_id);
  request.preserve_metadata = read->preserve_metadata;
  request.preserve_structure = read->preserve_structure;
  // Only keys the preset really holds are copied. A missing setting stays missing in the run
  // context instead of turning into a null.
  for (const char* key : kRunContextKeys) {
    if (read->preset_settings.contains(key)) request.run_context[key] = read->preset_settings[key];
  }
  // Set after the loop from the value the reader settled on, so the run context and to_json agree
  // about metadata.
  request.run_context["preserveMetadata"] = request.preserve_metadata;
  return request;
}

// The engine is held by reference only. keep_alive must own whatever contains that engine, or the
// reference would dangle once the module's own handles are gone.
AudioJobEngine::AudioJobEngine(ConversionEngine& engine, std::shared_ptr<void> keep_alive)
    : engine_(engine), keep_alive_(std::move(keep_alive)) {}

std::vector<std::string> AudioJobEngine::preset_operations() const { return kJobPresetOperations; }

// Nothing is encoded here. The checks stop at the first failure: the request itself, unreadable
// inputs, the planner, then findings that block the job.
std::expected<sidecar::JobPlan, ApiError> AudioJobEngine::plan(const Json& body) {
  auto request = read_job_request(body, sidecar::api::find_saved_preset);
  if (!request) return std::unexpected(request.error());
  if (auto missing = sidecar::api::unreadable_input(request->inputs)) return std::unexpected(*missing);

  Json formats = Json::array();
  for (const auto& format : request->formats) formats.push_back(format);
  // The policy is fixed, not taken from the body. Turning off dedupeInputs leaves the input list
  // as the caller gave it, which matches the input count reported below.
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
  if (!prepared) return std::unexpected(sidecar::api::invalid_job_request(prepared.error()));
  auto findings = sidecar::api::findings_without_blockers(prepared->answer["findings"]);
  if (!findings) return std::unexpected(findings.error());

  std::map<std::string, Json> outputs_by_input;
  Json items = Json::array();
  for (const auto& row : prepared->plan.rows) {
    // Indexing creates a null entry for a new input, and push_back turns that null into an array.
    // One input with two formats ends up with two paths under its key.
    outputs_by_input[row.input_file].push_back(row.output_file);
    items.push_back({{"id", row.id},
                     {"inputFile", row.input_file},
                     {"outputFile", row.output_file},
                     {"outputFormat", row.output_format},
                     {"decision", row.decision}});
  }
  // Walks the request's inputs rather than the map, so the preview keeps the caller's order and
  // also shows inputs without any row, with an empty output list.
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
                      {"findings", *findings}};
  // This is all that run() takes from the request. A setting that is not placed here has no effect
  // on the encoding.
  plan.work = Json{{"items", items}, {"runContext", request->run_context}};
  return plan;
}

sidecar::JobOutcome AudioJobEngine::run(const sidecar::JobPlan& plan, const sidecar::JobProgressFn& progress,
                                        std::stop_token stop) {
  // Checked before the stop callback is registered, since a stop_callback built on an already
  // stopped token fires at once, and the cancel would reach the engine before the run began.
  if (stop.stop_requested()) return sidecar::api::cancelled_before_start(plan);
  sidecar::JobOutcome outcome;
  auto cancel = [this] { (void)engine_.cancel(Json()); };
  // Fires on the thread that requests the stop. It is unregistered when run() returns, so a later
  // stop cannot cancel some other conversion through it.
  std::stop_callback on_stop(stop, cancel);
  sidecar::api::JobRunContext context("conversion-progress", cancel, progress, stop);
  // The rows themselves are sent, not a plan id, because plan() never puts its batch into the plan
  // store.
  Json payload{{"conversionItems", plan.work["items"]},
               {"preparedBatchRunContext", plan.work["runContext"]},
               {"attemptId", "automation"},
               {"savePlayableValidationFailures", true}};
  auto answer = engine_.run_conversion(payload, context);
  // An error here means the run as a whole gave no answer, so all planned outputs count as
  // skipped. Failures of single files arrive in the summary instead.
  if (!answer) {
    outcome.status = "failed";
    outcome.skipped = plan.output_count;
    outcome.message = answer.error();
    return outcome;
  }
  const Json& summary = (*answer)["summary"];
  // A count missing from the summary is read as zero.
  outcome.outputs = static_cast<std::size_t>(number_of(summary, "completedCount", 0));
  outcome.failed = static_cast<std::size_t>(number_of(summary, "failedCount", 0));
  outcome.skipped = static_cast<std::size_t>(number_of(summary, "skippedCount", 0));
  outcome.status =
      sidecar::api::job_status(outcome.outputs, outcome.failed, outcome.skipped, flag_of(*answer, "cancelled", false));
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
