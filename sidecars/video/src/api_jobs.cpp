/*
 * Turns an automation job into work for the convert engine. A request body becomes a planner
 * request in video_job_request: its targets come either from a saved preset or from plain
 * container names given default settings. VideoJobEngine::plan then checks the inputs, has
 * plan_conversions lay out the rows, stops on blocking findings and packs a preview for people
 * beside the work for the engine. VideoJobEngine::run hands that plan to the shared job runner
 * with three callbacks: cancel, convert and shape a result. Errors travel as ApiError values, so a
 * refused job ends before anything is encoded.
 */
#include "norvo/video_module/api_jobs.hpp"

#include <algorithm>
#include <map>

#include "norvo/video_module/codecs.hpp"

namespace norvo::video_module {

using sidecar::ApiError;

namespace {

// Used both to check a request's preset and to answer preset_operations, so the two cannot drift
// apart.
const std::vector<std::string> kPresetOperations = {"video.convert", "video.compress"};

std::string lowercase(std::string text) {
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // plain char gives for non-ASCII bytes on many platforms.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The containers a request names; WebP and unknown names are refused.
std::expected<std::vector<std::string>, ApiError> containers_from(const Json& names) {
  std::vector<std::string> found;
  for (const auto& name : names) {
    const ContainerInfo* box = name.is_string() ? find_container(lowercase(name.get<std::string>())) : nullptr;
    // A table row without video codecs, such as WebP, counts as not writable and gets the same
    // refusal as an unknown name.
    if (!box || box->codecs.empty()) {
      return std::unexpected(ApiError{
          400, "UNSUPPORTED_FORMAT",
          (name.is_string() ? "\"" + name.get<std::string>().substr(0, 40) + "\"" : std::string("That value")) +
              " is not a video container this module writes."});
    }
    // Keeps the order of first mention and drops repeats: ["MP4", "mkv", "mp4"] gives mp4, mkv.
    if (std::find(found.begin(), found.end(), box->id) == found.end()) found.emplace_back(box->id);
  }
  return found;
}

// The codec a job writes into a container: the common web codecs first.
std::string job_codec(const ContainerInfo& box) {
  // The first match wins, so MP4 and MKV get h264, WebM gets vp9, OGV gets theora and GIF gets
  // gif.
  for (const char* codec : {"h264", "vp9", "theora", "gif"}) {
    if (container_takes(box.id, codec)) return codec;
  }
  // Needs a non-empty codec list; containers_from has already refused containers without one.
  return box.codecs.front();
}

// A container's target at the usual quality.
Json default_target(const std::string& container) {
  // The id must be one the table holds, in lower case, because the row is dereferenced below.
  // Quality 75 is the anchor of quality_for's scales, so an MP4 target encoded with libx264 gets
  // CRF 23 and the medium preset.
  const ContainerInfo* box = find_container(container);
  return Json{{"id", "job-" + container},
              {"label", std::string(box->label)},
              {"outputContainer", container},
              {"videoCodec",
               {{"codec", job_codec(*box)},
                {"rateControl", "crf"},
                {"qualityValue", 75},
                {"preset", "medium"},
                {"keyframeIntervalSeconds", 2},
                {"twoPass", false},
                {"hwAccel", "auto"}}},
              {"resize", {{"mode", "none"}}},
              {"trim", {{"mode", "none"}}},
              {"audio", {{"tracks", Json::array()}, {"globalNormalize", false}}},
              {"subtitles", {{"tracks", Json::array()}}},
              {"rename", {{"template", "{filename}.{ext}"}, {"lowercaseExt", true}}},
              {"webOptimize", true}};
}

}  // namespace

std::expected<Json, ApiError> video_job_request(const Json& body, const sidecar::api::PresetLookup& find_preset) {
  sidecar::api::JobRequestRules rules;
  rules.files_noun = "video files";
  rules.preset_operations = kPresetOperations;
  rules.preset_kind = "a video convert or compress preset";
  // Tied to the table's size, so the limit grows when a container is added.
  rules.max_outputs_listed = containers().size();
  rules.read_formats = containers_from;
  rules.preset_formats = [](const Json& settings) {
    Json names = Json::array();
    for (const auto& target : settings.value("outputTargets", Json::array())) {
      if (target.is_object()) names.push_back(target.value("outputContainer", Json()));
    }
    return names;
  };
  auto read = sidecar::api::read_job_request(body, rules, find_preset);
  if (!read) return std::unexpected(read.error());

  Json targets = Json::array();
  if (read->preset_id) {
    for (const auto& target : read->preset_settings["outputTargets"]) {
      // One unusable target refuses the whole job; the remaining targets are not planned without
      // it.
      if (auto problem = check_target(target)) return std::unexpected(sidecar::api::invalid_job_request(*problem));
      // The target is copied, so the overrides below leave the preset's settings as they were
      // read.
      targets.push_back(target);
    }
  } else {
    for (const auto& container : read->formats) targets.push_back(default_target(container));
  }
  std::map<std::string, int> ids;
  for (auto& target : targets) {
    // An automation job never replaces a file and keeps no metadata.
    target["conflict"] = "rename";
    target["metadata"] = {{"mode", "strip-all"}, {"keepChapters", false}};
    // The type is tested first because value() with a string default throws when the stored id is
    // of another type. A missing or non-string id becomes "target".
    std::string id = target.value("id", Json("target")).is_string() ? target.value("id", "target") : "target";
    // Counts earlier uses of the id: the first "web" stays as it is, the second becomes "web-2"
    // and the third "web-3".
    if (int seen = ids[id]++; seen > 0) id += "-" + std::to_string(seen + 1);
    target["id"] = id;
  }
  // formats and presetId are there for the preview; plan removes them before the request becomes
  // engine work.
  return Json{
      {"inputs", read->inputs},   {"outputDir", read->output_directory},           {"targets", targets},
      {"selfConvert", "rename"},  {"preserveStructure", read->preserve_structure}, {"sourceRoots", Json::array()},
      {"formats", read->formats}, {"presetId", read->preset_id.value_or("")}};
}

std::vector<std::string> VideoJobEngine::preset_operations() const { return kPresetOperations; }

std::expected<sidecar::JobPlan, ApiError> VideoJobEngine::plan(const Json& body) {
  auto request = video_job_request(body, sidecar::api::find_saved_preset);
  if (!request) return std::unexpected(request.error());
  // Runs before planning, so an unreadable input is reported as such and not as a planning
  // problem.
  if (auto missing = sidecar::api::unreadable_input((*request)["inputs"].get<std::vector<std::string>>())) {
    return std::unexpected(*missing);
  }
  auto planned = plan_conversions(*request, {});
  if (!planned) return std::unexpected(sidecar::api::invalid_job_request(planned.error()));
  // Planning can succeed and the job still be refused here, when the findings do not pass.
  auto findings = sidecar::api::findings_without_blockers(planned->answer["preflightFindings"]);
  if (!findings) return std::unexpected(findings.error());

  sidecar::api::JobPreview preview;
  preview.inputs = (*request)["inputs"].get<std::vector<std::string>>();
  Json rows = Json::array();
  for (const auto& row : planned->plan.rows) {
    // Rows of one source share a key, so its outputs for several targets gather in one list.
    for (const auto& output : row.output_files) preview.outputs[row.input_path()].push_back(output);
    rows.push_back(row.to_json());
  }
  preview.output_directory = (*request)["outputDir"].get<std::string>();
  preview.formats = (*request)["formats"].get<std::vector<std::string>>();
  preview.preserve_structure = (*request)["preserveStructure"].get<bool>();
  preview.findings = *findings;
  sidecar::JobPlan plan;
  plan.input_count = preview.inputs.size();
  // Counts rows, not sources: two videos with three targets each give an input count of 2 and,
  // with a row per pair, an output count of 6.
  plan.output_count = planned->plan.rows.size();
  plan.preview = sidecar::api::job_preview(preview, plan.output_count);
  if (!(*request)["presetId"].get<std::string>().empty()) plan.preview["request"]["presetId"] = (*request)["presetId"];
  Json settings = *request;
  // Erased from a copy, so the request read for the preview above stays whole.
  settings.erase("formats");
  settings.erase("presetId");
  plan.work = Json{{"plan", settings}, {"rows", rows}};
  return plan;
}

sidecar::JobOutcome VideoJobEngine::run(const sidecar::JobPlan& plan, const sidecar::JobProgressFn& progress,
                                        std::stop_token stop) {
  // The callbacks capture this, so the engine object must outlive the run.
  return sidecar::api::run_conversion_job(
      plan, progress, stop, [this] { (void)engine_.cancel(); },
      [this](const Json& work, sidecar::CommandContext& context) {
        // The rows travel inside the job's work, so convert gets an empty store that lasts only
        // for this call.
        PlanStore unused;
        return engine_.convert(unused, work, context);
      },
      [](const Json& item, const Json& row) {
        // A result names what it wrote; a failed one falls back to the planned name.
        const Json written = item.value("outputs", Json::array());
        std::string output = !written.empty() ? text_of(written[0], "path") : "";
        // On a const Json, operator[] with a missing key is undefined, so contains has to be
        // tested first. Only the first output is reported for a row with several.
        if (output.empty() && row.contains("outputFiles") && !row["outputFiles"].empty())
          output = row["outputFiles"][0];
        return Json{{"input", text_of(item, "input")},
                    {"output", output},
                    {"format", text_of(row, "outputContainer")},
                    {"status", text_of(item, "status")},
                    {"detail", text_of(item, "detail")}};
      });
}

}  // namespace norvo::video_module
