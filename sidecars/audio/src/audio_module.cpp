/*
 * Builds the audio module: it creates the shared state, binds each command name to a handler and
 * sets the start and shutdown steps. Handlers that need state hold a shared pointer to it, so it
 * lives as long as any of them. A batch is prepared first and its plan stored; later commands page
 * through it or change its encodings by plan id, and the conversion engine is built on that same
 * store. Commands that are not offered are still registered, with a handler that answers with a
 * plain sentence.
 */
#include "norvo/audio_module/audio_module.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <cmath>

#include "norvo/audio_module/api_jobs.hpp"
#include "norvo/audio_module/engine.hpp"
#include "norvo/audio_module/inputs.hpp"
#include "norvo/audio_module/library_migration.hpp"
#include "norvo/audio_module/lookups.hpp"
#include "norvo/audio_module/media.hpp"
#include "norvo/audio_module/midi.hpp"
#include "norvo/audio_module/payload.hpp"
#include "norvo/audio_module/plan.hpp"
#include "norvo/audio_module/settings_tools.hpp"
#include "norvo/audio_module/tag_workshop.hpp"
#include "norvo/common/env.hpp"
#include "norvo/sidecar/audio_encoding.hpp"
#include "norvo/sidecar/storage.hpp"
#include "norvo/sidecar/tool_runner.hpp"

namespace norvo::audio_module {

namespace fs = std::filesystem;
using sidecar::CommandContext;
using sidecar::CommandResult;

namespace {

// Serves both as the default page size and as the ceiling for a larger limit in a request.
constexpr std::size_t kMaxPageRows = 10000;
// Plans of this many outputs or more travel by id only.
constexpr std::size_t kRowsByIdThreshold = 500;
// Library exports larger than this are refused unread.
constexpr std::uintmax_t kMaxLibraryExportBytes = std::uintmax_t{512} << 20;

const char* const kDiscUnavailable =
    "Disc ripping is not available on Linux in this version. Rip the disc with another program, then convert the files "
    "here.";
const char* const kOnlineUnavailable =
    "Online lookups are not available in this build. Enter the tags by hand instead.";
const char* const kNotYet = "This part of the audio module is not available in this version yet.";

// Member order matters. The engine is built on the plan store and the tag workshop on the engine,
// and members are destroyed in reverse order, so each goes before the thing it was built on.
struct AudioState {
  PlanStore plans;
  std::unique_ptr<ConversionEngine> engine;
  PreviewWorkspace previews;
  std::unique_ptr<TagWorkshop> tags;
  std::unique_ptr<OnlineLookups> lookups;
};

std::string first_line(const std::string& text) {
  auto end = text.find('\n');
  return end == std::string::npos ? text : text.substr(0, end);
}

// An empty string stands for a tool that could not be run or exited with an error. The line is cut
// at 200 bytes so odd output cannot bloat an answer or a plan.
std::string tool_version(const std::string& path) {
  auto run = sidecar::run_tool(path, {"-hide_banner", "-version"});
  if (!run || run->exit_code != 0) return "";
  return first_line(run->out).substr(0, 200);
}

// Null means FFmpeg was not found, and prepare() relies on that. A tool that is found but will not
// report its version still gives an object, with an empty version.
Json toolchain_pin() {
  auto ffmpeg = sidecar::find_tool("ffmpeg");
  if (!ffmpeg) return nullptr;
  return Json{{"ffmpegPath", *ffmpeg}, {"ffmpegVersion", tool_version(*ffmpeg)}};
}

// The two common machine names are translated and others pass through unchanged: "aarch64" becomes
// "arm64", while "riscv64" stays as it is.
std::string machine_arch() {
  utsname name{};
  if (::uname(&name) != 0) return "unknown";
  std::string machine = name.machine;
  if (machine == "x86_64") return "x64";
  if (machine == "aarch64") return "arm64";
  return machine;
}

// A missing tool does not make this command fail. Each tool gets its own entry, and the caller
// judges from "required", "present" and "error".
CommandResult preflight(const Json&) {
  struct Tool {
    const char* name;
    bool required;
  };
  Json binaries = Json::array();
  // Disc ripping is not offered here, so its tools (cdda2wav, makemkvcon and
  // 7-Zip for their installers) are not looked for.
  for (Tool tool : {Tool{"ffmpeg", true}, Tool{"ffprobe", true}, Tool{"fluidsynth", false}, Tool{"fpcalc", false}}) {
    auto path = sidecar::find_tool(tool.name);
    Json entry{{"name", tool.name},           {"required", tool.required},
               {"present", path.has_value()}, {"path", path ? Json(*path) : Json()},
               {"version", nullptr},          {"error", nullptr}};
    // Only these two are run for their version. For fpcalc the version stays null even when it is
    // present.
    if (path && (std::string(tool.name) == "ffmpeg" || std::string(tool.name) == "ffprobe")) {
      entry["version"] = tool_version(*path);
    }
    if (std::string(tool.name) == "fluidsynth") {
      // MIDI files are rendered by the linked library; the command-line
      // program is not needed.
      entry["present"] = true;
      entry["version"] = "FluidSynth library " + fluidsynth_version();
    }
    // A missing optional tool is shown by "present" alone. Its error stays null, so an error in
    // this list always concerns a required tool.
    if (!path && tool.required)
      entry["error"] = std::string(tool.name) + " not found. Install FFmpeg (\"apt install ffmpeg\").";
    binaries.push_back(std::move(entry));
  }
  return Json{{"platform", "linux"}, {"arch", machine_arch()}, {"binaries", binaries}};
}

CommandResult list_soundfonts(const Json&) { return list_soundfont_kits(); }

CommandResult scan_files(const Json& payload, CommandContext& context) {
  std::string folder = text_of(payload, "inputPath");
  std::error_code error;
  // A relative path would be resolved against the sidecar's own working directory, which the
  // caller cannot know.
  if (folder.empty() || folder.front() != '/')
    return std::unexpected(std::string("Give the folder's full path to scan it."));
  // The overload with an error code is used so that a path that cannot be examined counts as not
  // found instead of throwing.
  if (!fs::is_directory(folder, error)) return std::unexpected("Folder not found: " + folder);
  auto report = [&](std::size_t found, const char* phase) {
    context.emit("scan-files-progress",
                 {{"inputPath", folder},
                  {"filesFound", found},
                  {"phase", phase},
                  {"message", "Found " + std::to_string(found) + (found == 1 ? " audio file" : " audio files")}});
  };
  // Sent before the scan starts, so the caller has a zero count to show even if the first file
  // takes long to turn up. The last report, with phase "done", carries the final count.
  report(0, "scanning");
  auto files = scan_folder(folder, input_filter_from(payload), [&](std::size_t found) { report(found, "scanning"); });
  report(files.size(), "done");
  return Json{{"inputPath", folder}, {"files", files}, {"count", files.size()}};
}

// Plans a batch, answers with its findings and rows, and keeps the plan in the store for the
// commands that follow. Nothing is stored when planning fails.
CommandResult prepare(AudioState& state, const Json& payload, CommandContext& context) {
  PlannerEnvironment environment;
  environment.toolchain_pin = toolchain_pin();
  // Derived from the pin instead of a second lookup, so the two values handed to the planner
  // cannot disagree.
  environment.ffmpeg_found = !environment.toolchain_pin.is_null();
  environment.on_progress = [&](const Json& progress) { context.emit("prepare-batch-progress", progress); };
  auto prepared = prepare_batch(payload, environment);
  if (!prepared) return std::unexpected(prepared.error());
  // With 499 rows the answer carries them all; with 500 it carries none unless they are fetched
  // through get_prepared_batch. A caller can ask for the short form at any size with omitRows.
  bool omit = flag_of(payload, "omitRows", false) || prepared->plan.rows.size() >= kRowsByIdThreshold;
  Json answer = std::move(prepared->answer);
  if (!omit) {
    Json rows = Json::array();
    for (const auto& row : prepared->plan.rows) rows.push_back(row.to_json());
    answer["rows"] = rows;
  } else {
    answer["rows"] = Json::array();
    answer["rowsOmitted"] = true;
  }
  // This has to come last: the plan is moved into the store, and its rows are still read above.
  state.plans.put(std::move(prepared->plan));
  return answer;
}

// Returns one page of a stored plan. An offset past the end is not an error; it gives an empty
// page whose offset equals the total.
CommandResult get_prepared_batch(AudioState& state, const Json& payload) {
  std::string plan_id = text_of(payload, "planId");
  double offset = number_of(payload, "offset", 0);
  double limit = number_of(payload, "limit", static_cast<double>(kMaxPageRows));
  // Checked while the values are still doubles, because converting a negative double to an
  // unsigned size is undefined behaviour.
  if (offset < 0 || limit < 1) {
    return std::unexpected(std::string("The page of the plan asked for does not exist."));
  }
  auto page = state.plans.with(plan_id, [&](Plan& plan) {
    auto start = std::min(plan.rows.size(), static_cast<std::size_t>(offset));
    // With 12000 rows, offset 10000 and the default limit, start is 10000 and end is the smaller
    // of 12000 and 20000, so 2000 rows are returned and hasMore is false.
    auto end = std::min(plan.rows.size(), start + std::min(kMaxPageRows, static_cast<std::size_t>(limit)));
    Json rows = Json::array();
    for (auto i = start; i < end; ++i) rows.push_back(plan.rows[i].to_json());
    return Json{{"planId", plan.id},
                {"rows", rows},
                {"hasMore", end < plan.rows.size()},
                {"total", plan.rows.size()},
                {"offset", start}};
  });
  if (!page) return std::unexpected(std::string("That batch plan is no longer available. Prepare the batch again."));
  return *page;
}

// Sets or clears the encoding of rows in a stored plan. The named row fixes the output format, and
// rows of another format are left alone whatever the scope.
CommandResult apply_encoding_overrides(AudioState& state, const Json& payload) {
  // The value() call below needs an object and would throw on other JSON types.
  if (!payload.is_object()) return std::unexpected(std::string("The encoding request is missing its settings."));
  std::string row_id = text_of(payload, "rowId");
  std::string scope = text_of(payload, "scope", "row");
  // A missing encoding reads as null, and null clears the override on the rows in scope.
  const Json encoding = payload.value("encoding", Json());
  static const std::vector<std::string> scopes = {"row", "folder", "selected", "unselected", "all", "output-format"};
  if (std::find(scopes.begin(), scopes.end(), scope) == scopes.end()) {
    return std::unexpected(std::string("That encoding scope is not known."));
  }
  // Two kinds of failure are nested here. The outer result is empty when the plan is gone, while
  // the inner one carries errors about the row or the encoding.
  auto result = state.plans.with(text_of(payload, "planId"), [&](Plan& plan) -> CommandResult {
    auto target =
        std::find_if(plan.rows.begin(), plan.rows.end(), [&](const PlanRow& row) { return row.id == row_id; });
    if (target == plan.rows.end()) return std::unexpected(std::string("That row is not part of the plan."));
    const std::string format = target->output_format;
    // Only the four settings are kept, so what the plan stores and sends
    // back is the encoding itself and nothing else the request carried.
    Json stored = nullptr;
    if (!encoding.is_null()) {
      // One check is enough for all rows changed below, since they share this format. It runs
      // before any row is touched, so a refused encoding leaves the plan as it was.
      if (auto problem = sidecar::audio::check_preset_encoding(format, encoding)) return std::unexpected(*problem);
      stored = Json{{"rateControl", encoding["rateControl"]},
                    {"useDirectValue", encoding["useDirectValue"]},
                    {"qualityLevel", encoding["qualityLevel"]},
                    {"directValue", encoding["directValue"]}};
    }
    // Folder scope compares the direct parent only, so files in subfolders are not included.
    fs::path folder = fs::path(target->input_file).parent_path();
    std::size_t matching = 0, affected = 0;
    for (auto& row : plan.rows) {
      if (row.output_format != format) continue;
      ++matching;
      // The scopes "selected", "all" and "output-format" come out the same here: every row of this
      // format. "unselected" takes in no row.
      bool in_scope = scope == "row"      ? row.id == row_id
                      : scope == "folder" ? fs::path(row.input_file).parent_path() == folder
                                          : scope != "unselected";
      // Rows that already hold this encoding are not counted as affected. With five rows of the
      // format in scope, two of them already set, matching is 5 and affected is 3.
      if (!in_scope || row.output_encoding == stored) continue;
      row.output_encoding = stored;
      ++affected;
    }
    return Json{{"planId", plan.id},         {"rowId", row_id},
                {"outputFormat", format},    {"matchingFormatCount", matching},
                {"affectedCount", affected}, {"encoding", target->output_encoding}};
  });
  if (!result) return std::unexpected(std::string("That batch plan is no longer available. Prepare the batch again."));
  return *result;
}

// The handler keeps the pointer and not a copy, so the sentence must outlive the module. The
// callers here pass constants with static storage.
sidecar::CommandHandler refuse(const char* sentence) {
  return [sentence](const Json&, CommandContext&) -> CommandResult { return std::unexpected(std::string(sentence)); };
}

}  // namespace

sidecar::Module make_audio_module() {
  auto state = std::make_shared<AudioState>();
  auto dir = sidecar::module_state_dir("audio");
  // Without a state directory the module still starts and keeps its files under the system's
  // temporary folder, where they may not survive a restart.
  fs::path state_dir = dir ? *dir : fs::temp_directory_path() / "norvo-audio";
  // The order is fixed by the dependencies: the engine takes the plan store, and the tag workshop
  // dereferences the engine, which must exist by then.
  state->engine = std::make_unique<ConversionEngine>(state_dir, state->plans);
  state->tags = std::make_unique<TagWorkshop>(state_dir, *state->engine);
  state->lookups = std::make_unique<OnlineLookups>(LookupSettings::from_build());

  sidecar::Module module;
  module.id = "audio";
  module.display_name = "audio";
  auto& c = module.commands;
  // Adapts functions that need neither the shared state nor the command context to the handler
  // signature.
  auto plain = [](CommandResult (*fn)(const Json&)) {
    return [fn](const Json& payload, CommandContext&) { return fn(payload); };
  };
  c["preflight"] = plain(preflight);
  c["list_soundfonts"] = plain(list_soundfonts);
  c["scan_files"] = scan_files;
  c["prepare_batch"] = [state](const Json& p, CommandContext& ctx) { return prepare(*state, p, ctx); };
  c["get_prepared_batch"] = [state](const Json& p, CommandContext&) { return get_prepared_batch(*state, p); };
  c["apply_prepared_encoding_overrides"] = [state](const Json& p, CommandContext&) {
    return apply_encoding_overrides(*state, p);
  };
  c["probe_loop_tags"] = plain(probe_loop_tags);
  c["run_conversion"] = [state](const Json& p, CommandContext& ctx) { return state->engine->run_conversion(p, ctx); };
  c["retry_failed_job"] = [state](const Json& p, CommandContext& ctx) {
    return state->engine->retry_failed_job(p, ctx);
  };
  c["get_conversion_result_window"] = [state](const Json& p, CommandContext&) {
    return state->engine->result_window(p);
  };
  c["cancel_conversion"] = [state](const Json& p, CommandContext&) { return state->engine->cancel(p); };
  c["pause_conversion"] = [state](const Json&, CommandContext&) { return state->engine->pause(); };
  c["resume_conversion"] = [state](const Json&, CommandContext&) { return state->engine->resume(); };
  c["list_jobs"] = [state](const Json& p, CommandContext&) { return state->engine->list_jobs(p); };
  c["delete_job"] = [state](const Json& p, CommandContext&) { return state->engine->delete_job(p); };
  c["restore_quarantined_output"] = [state](const Json& p, CommandContext&) {
    return state->engine->restore_quarantined_output(p);
  };
  c["preview_conversion"] = [state](const Json& p, CommandContext&) { return state->previews.preview_conversion(p); };
  c["read_audio_preview"] = plain(read_audio_preview);
  // Answers with a constant idle status instead of a refusal, so a caller that polls it sees no
  // drives and nothing running rather than an error.
  c["get_batch_rip_status"] = [](const Json&, CommandContext&) -> CommandResult {
    return Json{{"running", false}, {"drives", Json::array()}, {"unmatchedQueue", Json::array()}, {"concurrency", 1}};
  };
  for (const char* name :
       {"rip_disc", "rip_dvd", "read_disc", "probe_dvd", "detect_cd_drives", "start_batch_rip", "stop_batch_rip",
        "cancel_rip", "cancel_dvd_rip", "eject_drive", "acknowledge_batch_rip_drive", "dismiss_unmatched_rip"}) {
    c[name] = refuse(kDiscUnavailable);
  }
  c["lookup_disc"] = refuse(kOnlineUnavailable);
  c["lookup_musicbrainz"] = [state](const Json& p, CommandContext&) { return state->lookups->lookup_musicbrainz(p); };
  c["fingerprint_acoustid"] = [state](const Json& p, CommandContext&) {
    return state->lookups->fingerprint_acoustid(p);
  };
  add_settings_commands(c, state_dir, preflight);
  // Binds a member function of the workshop. The captured state keeps the workshop alive for as
  // long as the handler exists. tags_ctx does the same for methods that also need the command
  // context.
  auto tags = [state](CommandResult (TagWorkshop::*fn)(const Json&)) {
    return [state, fn](const Json& p, CommandContext&) { return ((*state->tags).*fn)(p); };
  };
  auto tags_ctx = [state](CommandResult (TagWorkshop::*fn)(const Json&, CommandContext&)) {
    return [state, fn](const Json& p, CommandContext& ctx) { return ((*state->tags).*fn)(p, ctx); };
  };
  c["open_tag_session"] = tags_ctx(&TagWorkshop::open_session);
  c["get_tag_window"] = tags(&TagWorkshop::window);
  c["sort_tag_session"] = tags(&TagWorkshop::sort);
  c["prepare_tag_changes"] = tags_ctx(&TagWorkshop::prepare);
  c["get_tag_change_window"] = tags(&TagWorkshop::change_window);
  c["close_tag_change_preview"] = tags(&TagWorkshop::close_preview);
  c["commit_tag_changes"] = tags_ctx(&TagWorkshop::commit);
  c["cancel_metadata_write"] = [state](const Json&, CommandContext&) { return state->tags->cancel(); };
  c["list_history"] = tags(&TagWorkshop::list_history);
  c["revert_history"] = tags(&TagWorkshop::revert);
  c["export_tags"] = tags(&TagWorkshop::export_tags);
  c["import_tags"] = tags(&TagWorkshop::import_tags);
  c["embed_art"] = tags(&TagWorkshop::embed_art);
  c["extract_art"] = tags(&TagWorkshop::extract_art);
  c["rename_from_tags"] = tags(&TagWorkshop::rename_from_tags);
  // What is left arrives with its own screens; until then it says so.
  for (const char* name : {"write_tags_in_place", "write_tags_convert_pass", "apply_and_write_tags", "apply_ops",
                           "read_tags", "plan_conversion", "import_presets", "prioritize_tag_window",
                           "close_tag_session", "export_presets", "get_job", "resolve_intent"}) {
    c[name] = refuse(kNotYet);
  }
  add_library_migration_commands(c, kMaxLibraryExportBytes);
  // The tag workshop is shut down before the engine it was built on.
  module.on_shutdown = [state] {
    state->lookups->shutdown();
    state->tags->shutdown();
    state->engine->shutdown();
  };
  // Runs when the module starts, not while it is being built, so making the module does not touch
  // earlier jobs.
  module.on_start = [state] { state->engine->settle_interrupted_jobs(); };
  // Decodes, samples and probes share the runtime's bounded pool.
  module.heavy_commands = {"read_audio_preview", "preview_conversion", "probe_loop_tags"};
  // The state goes along as the keep-alive owner, because the job engine itself holds only a
  // reference to the conversion engine inside it.
  module.job_engine = std::make_shared<AudioJobEngine>(*state->engine, state);
  return module;
}

}  // namespace norvo::audio_module
