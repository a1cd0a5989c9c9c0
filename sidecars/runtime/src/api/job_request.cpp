/*
 * Turns the JSON body of a job request into a checked JobRequest, and carries a planned conversion
 * through to its outcome. Reading stops at the first error; the format names come from the body or
 * from a saved preset, and the caller's rules interpret them. A conversion runs through a callback
 * that is given a JobRunContext, which passes progress out and stop requests in, and its answer is
 * reduced to counts, a status and one row for each result. Problems travel back as ApiError values
 * with an HTTP status.
 */
#include "norvo/sidecar/api/job_request.hpp"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "norvo/sidecar/presets.hpp"

namespace norvo::sidecar::api {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Looks at the text alone, not at the disk. A NUL inside would make C calls such as access see a
// shorter path than the one checked here.
bool absolute_path(const Json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  return !text.empty() && text.front() == '/' && text.find('\0') == std::string::npos;
}

// Cuts the name to 40 bytes, so a huge field name in the request cannot swell the error message.
std::string quoted_name(const std::string& name) { return "\"" + name.substr(0, 40) + "\""; }

// The value must already be known to be an object, since key() throws when iterating anything
// else. The first unknown field ends the check.
std::expected<void, ApiError> only_keys(const Json& object, std::initializer_list<const char*> allowed,
                                        const char* where) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (std::none_of(allowed.begin(), allowed.end(), [&](const char* key) { return it.key() == key; })) {
      return std::unexpected(
          invalid_job_request(std::string(where) + " has an unknown field " + quoted_name(it.key()) + "."));
    }
  }
  return {};
}

// Without "options" the request keeps the defaults it was built with; an empty object sets
// metadata to true and structure to false.
std::expected<void, ApiError> read_options(const Json& body, JobRequest& request) {
  if (!body.contains("options")) return {};
  const Json& options = body["options"];
  if (!options.is_object()) return std::unexpected(invalid_job_request("\"options\" must be an object."));
  if (auto checked = only_keys(options, {"overwrite", "preserveMetadata", "preserveStructure"}, "\"options\"");
      !checked) {
    return checked;
  }
  // The types are checked before the value() calls below, which throw when a present field has
  // another type.
  for (const char* key : {"overwrite", "preserveMetadata", "preserveStructure"}) {
    if (options.contains(key) && !options[key].is_boolean()) {
      return std::unexpected(invalid_job_request(std::string("\"options.") + key + "\" must be true or false."));
    }
  }
  // An explicit false is accepted, so a client may send back the "options" that job_preview
  // writes.
  if (options.value("overwrite", false)) {
    return std::unexpected(
        ApiError{400, "OVERWRITE_NOT_ALLOWED",
                 "Automation jobs never replace existing files; an output that exists gets a new name."});
  }
  request.preserve_metadata = options.value("preserveMetadata", true);
  request.preserve_structure = options.value("preserveStructure", false);
  return {};
}

// The format names the request lists, or those of the preset it names.
std::expected<Json, ApiError> format_names(const Json& body, const JobRequestRules& rules,
                                           const PresetLookup& find_preset, JobRequest& request) {
  const bool has_preset = body.contains("presetId");
  const bool has_outputs = body.contains("operations");
  // Equal means both or neither were sent, and either case is refused.
  if (has_preset == has_outputs) {
    return std::unexpected(invalid_job_request(
        "Name either a saved preset (\"presetId\") or output formats (\"operations.outputs\"), not both."));
  }
  if (has_outputs) {
    const Json& operations = body["operations"];
    if (!operations.is_object()) return std::unexpected(invalid_job_request("\"operations\" must be an object."));
    if (auto checked = only_keys(operations, {"outputs"}, "\"operations\""); !checked) {
      return std::unexpected(checked.error());
    }
    // A missing list becomes null here and fails the array test below.
    const Json outputs = operations.value("outputs", Json());
    if (!outputs.is_array() || outputs.empty() || outputs.size() > rules.max_outputs_listed) {
      return std::unexpected(invalid_job_request("\"operations.outputs\" must list 1 to " +
                                                 std::to_string(rules.max_outputs_listed) +
                                                 " outputs as {\"format\": ...}."));
    }
    Json names = Json::array();
    for (const auto& output : outputs) {
      // One member that is "format" leaves no room for others. Its value is passed on unchecked,
      // for rules.read_formats to judge.
      if (!output.is_object() || output.size() != 1 || !output.contains("format")) {
        return std::unexpected(invalid_job_request("Each output is {\"format\": ...} and nothing else."));
      }
      names.push_back(output["format"]);
    }
    return names;
  }

  const Json& id = body["presetId"];
  if (!id.is_string() || id.get_ref<const std::string&>().empty()) {
    return std::unexpected(invalid_job_request("\"presetId\" must be the id of a saved preset."));
  }
  auto preset = find_preset(id.get<std::string>());
  if (!preset || !preset->is_object()) {
    return std::unexpected(ApiError{404, "PRESET_NOT_FOUND", "No saved preset has that id."});
  }
  const Json operation = preset->value("operation", Json());
  if (!operation.is_string() || std::find(rules.preset_operations.begin(), rules.preset_operations.end(),
                                          operation.get<std::string>()) == rules.preset_operations.end()) {
    return std::unexpected(ApiError{400, "PRESET_NOT_APPLICABLE", "That preset is not " + rules.preset_kind + "."});
  }
  const Json settings = preset->value("settings", Json::object());
  Json names = Json::array();
  if (settings.is_object()) {
    // The module's own reader takes precedence over the plain "outputFormats" list. Settings that
    // are not an object leave the names empty, which is refused below.
    names = rules.preset_formats ? rules.preset_formats(settings) : settings.value("outputFormats", Json::array());
  }
  if (!names.is_array() || names.empty()) {
    return std::unexpected(ApiError{400, "PRESET_NOT_APPLICABLE", "That preset names no output format."});
  }
  // The request is written to only after the last check, so a refused preset leaves no trace in
  // it.
  request.preset_id = id.get<std::string>();
  request.preset_operation = operation.get<std::string>();
  request.preset_settings = settings;
  return names;
}

}  // namespace

ApiError invalid_job_request(const std::string& message) { return {400, "INVALID_JOB_REQUEST", message}; }

// The order matters: the inputs and formats must be settled before the job's size can be judged,
// and format_names fills in the preset fields on the way. Whether the input files exist is not
// checked here; that is unreadable_input's work.
std::expected<JobRequest, ApiError> read_job_request(const Json& body, const JobRequestRules& rules,
                                                     const PresetLookup& find_preset) {
  if (!body.is_object()) return std::unexpected(invalid_job_request("The job request must be a JSON object."));
  if (auto checked =
          only_keys(body, {"inputs", "outputDirectory", "presetId", "operations", "options"}, "The job request");
      !checked) {
    return std::unexpected(checked.error());
  }
  JobRequest request;
  const Json inputs = body.value("inputs", Json());
  if (!inputs.is_array() || inputs.empty() || inputs.size() > kMaxJobInputs) {
    return std::unexpected(invalid_job_request("\"inputs\" must list 1 to " + std::to_string(kMaxJobInputs) + " " +
                                               rules.files_noun + " by their full paths."));
  }
  std::set<std::string> seen;
  for (const auto& input : inputs) {
    if (!absolute_path(input)) return std::unexpected(invalid_job_request("Every input must be a file's full path."));
    // Repeats are dropped and the first occurrence keeps its place: /a, /b, /a becomes /a, /b.
    // Only the text is compared, so /a and /./a stay two inputs.
    if (seen.insert(input.get<std::string>()).second) request.inputs.push_back(input.get<std::string>());
  }
  if (!absolute_path(body.value("outputDirectory", Json()))) {
    return std::unexpected(invalid_job_request("\"outputDirectory\" must be a folder's full path."));
  }
  request.output_directory = body["outputDirectory"].get<std::string>();
  auto names = format_names(body, rules, find_preset, request);
  if (!names) return std::unexpected(names.error());
  auto formats = rules.read_formats(*names);
  if (!formats) return std::unexpected(formats.error());
  request.formats = std::move(*formats);
  if (auto read = read_options(body, request); !read) return std::unexpected(read.error());
  // Counts distinct inputs times formats: 3 inputs in 2 formats are 6 files. Repeated inputs were
  // dropped above and do not count.
  if (request.inputs.size() * request.formats.size() > kMaxJobOutputs) {
    return std::unexpected(ApiError{
        400, "JOB_TOO_LARGE",
        "A job writes at most " + std::to_string(kMaxJobOutputs) + " files. Split the request into smaller jobs."});
  }
  return request;
}

// Lists the store anew on each call and returns the first match. A store that cannot be listed
// gives the same empty result as an unknown id.
std::optional<Json> find_saved_preset(const std::string& id) {
  auto presets = presets::PresetStore(presets::default_store_file()).list();
  if (!presets) return std::nullopt;
  for (const auto& preset : *presets) {
    if (preset.is_object() && preset.value("id", Json()) == id) return preset;
  }
  return std::nullopt;
}

// Reports the first bad input only. Folders and other non-regular files are refused too, and the
// error_code overload keeps a failed lookup from throwing.
std::optional<ApiError> unreadable_input(const std::vector<std::string>& inputs) {
  for (const auto& input : inputs) {
    std::error_code error;
    if (!fs::is_regular_file(input, error) || ::access(input.c_str(), R_OK) != 0) {
      return ApiError{400, "INPUT_NOT_FOUND", "Not a readable file: " + input};
    }
  }
  return std::nullopt;
}

// Returns the findings in their order, or a 409 carrying the message of the first blocker.
// Anything but an array counts as no findings.
std::expected<Json, ApiError> findings_without_blockers(const Json& findings) {
  Json kept = Json::array();
  if (!findings.is_array()) return kept;
  for (const auto& finding : findings) {
    if (finding.is_object() && finding.value("severity", Json()) == "blocker") {
      return std::unexpected(ApiError{409, "JOB_BLOCKED", finding.value("message", std::string())});
    }
    kept.push_back(finding);
  }
  return kept;
}

// Cancellation wins over the counts. Otherwise 3 completed and 1 failed give
// "completed_with_errors", while 0 completed and 2 skipped give "failed".
std::string job_status(std::size_t completed, std::size_t failed, std::size_t skipped, bool cancelled) {
  if (cancelled) return "cancelled";
  if (failed == 0 && skipped == 0) return "completed";
  return completed > 0 ? "completed_with_errors" : "failed";
}

// Nothing ran, so the whole planned output counts as skipped.
JobOutcome cancelled_before_start(const JobPlan& plan) {
  JobOutcome outcome;
  outcome.status = "cancelled";
  outcome.skipped = plan.output_count;
  return outcome;
}

Json job_preview(const JobPreview& preview, std::size_t output_count) {
  Json files = Json::array();
  for (const auto& input : preview.inputs) {
    auto found = preview.outputs.find(input);
    // An input without planned outputs still gets a row, with an empty list, so the rows match the
    // inputs one for one.
    files.push_back({{"input", input}, {"outputs", found == preview.outputs.end() ? Json::array() : found->second}});
  }
  Json outputs = Json::array();
  for (const auto& format : preview.formats) outputs.push_back({{"format", format}});
  return Json{{"inputCount", preview.inputs.size()},
              {"outputCount", output_count},
              {"files", files},
              {"request",
               {{"outputDirectory", preview.output_directory},
                {"operations", {{"outputs", outputs}}},
                {"options", {{"overwrite", false}, {"preserveStructure", preview.preserve_structure}}}}},
              {"findings", preview.findings}};
}

JobOutcome run_conversion_job(const JobPlan& plan, const JobProgressFn& progress, const std::stop_token& stop,
                              const std::function<void()>& cancel, const JobConversion& convert,
                              const JobFileRow& file_row) {
  // Checked first because a stop_callback built on an already stopped token calls cancel at once,
  // before there is a run to cancel.
  if (stop.stop_requested()) return cancelled_before_start(plan);
  JobOutcome outcome;
  // Calls cancel on the thread that requests the stop. It stays registered until this function
  // returns, and its destructor waits for a cancel still running on another thread, so what cancel
  // uses must outlive this call.
  std::stop_callback on_stop(stop, cancel);
  JobRunContext context("convert-progress", cancel, progress, stop);
  auto answer = convert(plan.work, context);
  // A conversion that gives no answer has no counts to report, so all planned outputs are put down
  // as skipped.
  if (!answer) {
    outcome.status = "failed";
    outcome.skipped = plan.output_count;
    outcome.message = answer.error();
    return outcome;
  }
  outcome.outputs = answer->value("completed", std::size_t{0});
  outcome.failed = answer->value("failed", std::size_t{0});
  outcome.skipped = answer->value("skipped", std::size_t{0});
  // Modules say a run was stopped in one of two ways.
  const bool cancelled = answer->value("cancelled", false) || answer->value("interruptedReason", "") == "cancel";
  outcome.status = job_status(outcome.outputs, outcome.failed, outcome.skipped, cancelled);
  const Json rows = plan.work.contains("rows") ? plan.work["rows"] : Json::array();
  std::size_t index = 0;
  for (const auto& item : answer->value("results", Json::array())) {
    // Results and planned rows are paired by position, so convert must report in the order of the
    // plan. A result beyond the last row gets an empty object.
    outcome.files.push_back(file_row(item, index < rows.size() ? rows[index] : Json::object()));
    ++index;
  }
  return outcome;
}

JobRunContext::JobRunContext(std::string progress_event, std::function<void()> cancel, const JobProgressFn& progress,
                             std::stop_token stop)
    : progress_event_(std::move(progress_event)),
      cancel_(std::move(cancel)),
      progress_(progress),
      stop_(std::move(stop)) {}

// Once a stop is requested, each further event calls cancel again, whatever its name, so cancel
// must tolerate repeated calls.
void JobRunContext::emit(const std::string& event, const Json& payload) {
  // The engine announces a run only once it is registered, so a stop asked
  // for in the moment before still reaches the run here.
  if (stop_.stop_requested() && cancel_) cancel_();
  if (event == progress_event_ && progress_) {
    auto count = [&](const char* key) {
      // A missing, negative or non-numeric count becomes 0, because casting a negative double to
      // an unsigned type is undefined.
      const Json value = payload.value(key, Json(0));
      return value.is_number() && value.get<double>() > 0 ? static_cast<std::size_t>(value.get<double>())
                                                          : std::size_t{0};
    };
    progress_(count("completed"), count("total"));
  }
}

}  // namespace norvo::sidecar::api
