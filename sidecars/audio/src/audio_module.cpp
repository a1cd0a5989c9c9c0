#include "norvo/audio_module/audio_module.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <cmath>

#include "norvo/audio_module/api_jobs.hpp"
#include "norvo/audio_module/engine.hpp"
#include "norvo/audio_module/inputs.hpp"
#include "norvo/audio_module/media.hpp"
#include "norvo/audio_module/payload.hpp"
#include "norvo/audio_module/plan.hpp"
#include "norvo/common/env.hpp"
#include "norvo/sidecar/audio_encoding.hpp"
#include "norvo/sidecar/storage.hpp"
#include "norvo/sidecar/tool_runner.hpp"

namespace norvo::audio_module {

namespace fs = std::filesystem;
using sidecar::CommandContext;
using sidecar::CommandResult;

namespace {

constexpr std::size_t kMaxPageRows = 10000;
// Plans of this many outputs or more travel by id only.
constexpr std::size_t kRowsByIdThreshold = 500;

const char* const kDiscUnavailable =
    "Disc ripping is not available on Linux in this version. Rip the disc with another program, then convert the files here.";
const char* const kOnlineUnavailable =
    "Online lookups are not available in this version. Enter the tags by hand instead.";
const char* const kDownloadUnavailable =
    "Downloads are not available in this version. Install the tool with your system's package manager instead "
    "(for example \"apt install fluidsynth fluid-soundfont-gm\").";
const char* const kNotYet = "This part of the audio module is not available in this version yet.";

struct AudioState {
  PlanStore plans;
  std::unique_ptr<ConversionEngine> engine;
  PreviewWorkspace previews;
};

std::string first_line(const std::string& text) {
  auto end = text.find('\n');
  return end == std::string::npos ? text : text.substr(0, end);
}

std::string tool_version(const std::string& path) {
  auto run = sidecar::run_tool(path, {"-hide_banner", "-version"});
  if (!run || run->exit_code != 0) return "";
  return first_line(run->out).substr(0, 200);
}

Json toolchain_pin() {
  auto ffmpeg = sidecar::find_tool("ffmpeg");
  if (!ffmpeg) return nullptr;
  return Json{{"ffmpegPath", *ffmpeg}, {"ffmpegVersion", tool_version(*ffmpeg)}};
}

std::string machine_arch() {
  utsname name{};
  if (::uname(&name) != 0) return "unknown";
  std::string machine = name.machine;
  if (machine == "x86_64") return "x64";
  if (machine == "aarch64") return "arm64";
  return machine;
}

CommandResult preflight(const Json&) {
  struct Tool {
    const char* name;
    bool required;
  };
  Json binaries = Json::array();
  for (Tool tool : {Tool{"ffmpeg", true}, Tool{"ffprobe", true}, Tool{"fluidsynth", false}, Tool{"fpcalc", false},
                    Tool{"cdda2wav", false}, Tool{"makemkvcon", false}, Tool{"7z", false}}) {
    auto path = sidecar::find_tool(tool.name);
    Json entry{{"name", tool.name}, {"required", tool.required}, {"present", path.has_value()},
               {"path", path ? Json(*path) : Json()}, {"version", nullptr}, {"error", nullptr}};
    if (path && (std::string(tool.name) == "ffmpeg" || std::string(tool.name) == "ffprobe")) {
      entry["version"] = tool_version(*path);
    }
    if (!path && tool.required) entry["error"] = std::string(tool.name) + " not found. Install FFmpeg (\"apt install ffmpeg\").";
    binaries.push_back(std::move(entry));
  }
  return Json{{"platform", "linux"}, {"arch", machine_arch()}, {"binaries", binaries}};
}

Json soundfonts_in(const fs::path& folder, const std::string& source) {
  Json list = Json::array();
  std::error_code error;
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    std::string ext = lower_extension(entry.path());
    if ((ext == ".sf2" || ext == ".sf3") && entry.is_regular_file(error)) found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  for (const auto& path : found) {
    list.push_back({{"id", source + ":" + path.filename().string()},
                    {"name", path.stem().string()},
                    {"path", path.string()},
                    {"sizeBytes", fs::file_size(path, error)},
                    {"source", source}});
  }
  return list;
}

CommandResult list_soundfonts(const Json&) {
  Json bundled = Json::array();
  if (auto resources = norvo::env_nonempty("NORVO_RESOURCE_DIR")) {
    for (auto& item : soundfonts_in(fs::path(*resources) / "soundfonts", "bundled")) bundled.push_back(item);
  }
  for (auto& item : soundfonts_in("/usr/share/sounds/sf2", "bundled")) bundled.push_back(item);
  fs::path user_dir = sidecar::suite_data_dir() / "soundfonts";
  return Json{{"bundled", bundled}, {"user", soundfonts_in(user_dir, "user")}, {"userSoundfontsDir", user_dir.string()}};
}

CommandResult scan_files(const Json& payload, CommandContext& context) {
  std::string folder = text_of(payload, "inputPath");
  std::error_code error;
  if (folder.empty() || folder.front() != '/') return std::unexpected(std::string("Give the folder's full path to scan it."));
  if (!fs::is_directory(folder, error)) return std::unexpected("Folder not found: " + folder);
  auto report = [&](std::size_t found, const char* phase) {
    context.emit("scan-files-progress", {{"inputPath", folder}, {"filesFound", found}, {"phase", phase},
                                         {"message", "Found " + std::to_string(found) + (found == 1 ? " audio file" : " audio files")}});
  };
  report(0, "scanning");
  auto files = scan_folder(folder, input_filter_from(payload), [&](std::size_t found) { report(found, "scanning"); });
  report(files.size(), "done");
  return Json{{"inputPath", folder}, {"files", files}, {"count", files.size()}};
}

CommandResult prepare(AudioState& state, const Json& payload, CommandContext& context) {
  PlannerEnvironment environment;
  environment.toolchain_pin = toolchain_pin();
  environment.ffmpeg_found = !environment.toolchain_pin.is_null();
  environment.on_progress = [&](const Json& progress) { context.emit("prepare-batch-progress", progress); };
  auto prepared = prepare_batch(payload, environment);
  if (!prepared) return std::unexpected(prepared.error());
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
  state.plans.put(std::move(prepared->plan));
  return answer;
}

CommandResult get_prepared_batch(AudioState& state, const Json& payload) {
  std::string plan_id = text_of(payload, "planId");
  double offset = number_of(payload, "offset", 0);
  double limit = number_of(payload, "limit", static_cast<double>(kMaxPageRows));
  if (offset < 0 || limit < 1) {
    return std::unexpected(std::string("The page of the plan asked for does not exist."));
  }
  auto page = state.plans.with(plan_id, [&](Plan& plan) {
    auto start = std::min(plan.rows.size(), static_cast<std::size_t>(offset));
    auto end = std::min(plan.rows.size(), start + std::min(kMaxPageRows, static_cast<std::size_t>(limit)));
    Json rows = Json::array();
    for (auto i = start; i < end; ++i) rows.push_back(plan.rows[i].to_json());
    return Json{{"planId", plan.id}, {"rows", rows}, {"hasMore", end < plan.rows.size()}, {"total", plan.rows.size()},
                {"offset", start}};
  });
  if (!page) return std::unexpected(std::string("That batch plan is no longer available. Prepare the batch again."));
  return *page;
}

CommandResult apply_encoding_overrides(AudioState& state, const Json& payload) {
  if (!payload.is_object()) return std::unexpected(std::string("The encoding request is missing its settings."));
  std::string row_id = text_of(payload, "rowId");
  std::string scope = text_of(payload, "scope", "row");
  const Json encoding = payload.value("encoding", Json());
  static const std::vector<std::string> scopes = {"row", "folder", "selected", "unselected", "all", "output-format"};
  if (std::find(scopes.begin(), scopes.end(), scope) == scopes.end()) {
    return std::unexpected(std::string("That encoding scope is not known."));
  }
  auto result = state.plans.with(text_of(payload, "planId"), [&](Plan& plan) -> CommandResult {
    auto target = std::find_if(plan.rows.begin(), plan.rows.end(), [&](const PlanRow& row) { return row.id == row_id; });
    if (target == plan.rows.end()) return std::unexpected(std::string("That row is not part of the plan."));
    const std::string format = target->output_format;
    // Only the four settings are kept, so what the plan stores and sends
    // back is the encoding itself and nothing else the request carried.
    Json stored = nullptr;
    if (!encoding.is_null()) {
      if (auto problem = sidecar::audio::check_preset_encoding(format, encoding)) return std::unexpected(*problem);
      stored = Json{{"rateControl", encoding["rateControl"]},
                    {"useDirectValue", encoding["useDirectValue"]},
                    {"qualityLevel", encoding["qualityLevel"]},
                    {"directValue", encoding["directValue"]}};
    }
    fs::path folder = fs::path(target->input_file).parent_path();
    std::size_t matching = 0, affected = 0;
    for (auto& row : plan.rows) {
      if (row.output_format != format) continue;
      ++matching;
      bool in_scope = scope == "row" ? row.id == row_id
                      : scope == "folder" ? fs::path(row.input_file).parent_path() == folder
                      : scope != "unselected";
      if (!in_scope || row.output_encoding == stored) continue;
      row.output_encoding = stored;
      ++affected;
    }
    return Json{{"planId", plan.id}, {"rowId", row_id}, {"outputFormat", format}, {"matchingFormatCount", matching},
                {"affectedCount", affected}, {"encoding", target->output_encoding}};
  });
  if (!result) return std::unexpected(std::string("That batch plan is no longer available. Prepare the batch again."));
  return *result;
}

sidecar::CommandHandler refuse(const char* sentence) {
  return [sentence](const Json&, CommandContext&) -> CommandResult { return std::unexpected(std::string(sentence)); };
}

}  // namespace

sidecar::Module make_audio_module() {
  auto state = std::make_shared<AudioState>();
  auto dir = sidecar::module_state_dir("audio");
  state->engine = std::make_unique<ConversionEngine>(dir ? *dir : fs::temp_directory_path() / "norvo-audio", state->plans);

  sidecar::Module module;
  module.id = "audio";
  module.display_name = "audio";
  auto& c = module.commands;
  auto plain = [](CommandResult (*fn)(const Json&)) {
    return [fn](const Json& payload, CommandContext&) { return fn(payload); };
  };
  c["preflight"] = plain(preflight);
  c["list_soundfonts"] = plain(list_soundfonts);
  c["scan_files"] = scan_files;
  c["prepare_batch"] = [state](const Json& p, CommandContext& ctx) { return prepare(*state, p, ctx); };
  c["get_prepared_batch"] = [state](const Json& p, CommandContext&) { return get_prepared_batch(*state, p); };
  c["apply_prepared_encoding_overrides"] = [state](const Json& p, CommandContext&) { return apply_encoding_overrides(*state, p); };
  c["probe_loop_tags"] = plain(probe_loop_tags);
  c["run_conversion"] = [state](const Json& p, CommandContext& ctx) { return state->engine->run_conversion(p, ctx); };
  c["retry_failed_job"] = [state](const Json& p, CommandContext& ctx) { return state->engine->retry_failed_job(p, ctx); };
  c["get_conversion_result_window"] = [state](const Json& p, CommandContext&) { return state->engine->result_window(p); };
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
  c["get_batch_rip_status"] = [](const Json&, CommandContext&) -> CommandResult {
    return Json{{"state", "idle"}, {"active", false}, {"drives", Json::array()}, {"queue", Json::array()},
                {"completed", Json::array()}, {"unmatched", Json::array()}};
  };
  for (const char* name : {"rip_disc", "rip_dvd", "read_disc", "probe_dvd", "detect_cd_drives", "start_batch_rip",
                           "stop_batch_rip", "cancel_rip", "cancel_dvd_rip", "eject_drive", "acknowledge_batch_rip_drive",
                           "dismiss_unmatched_rip"}) {
    c[name] = refuse(kDiscUnavailable);
  }
  for (const char* name : {"lookup_disc", "lookup_musicbrainz", "fingerprint_acoustid"}) c[name] = refuse(kOnlineUnavailable);
  for (const char* name : {"download_and_install_soundfont", "download_and_install_fluidsynth", "install_tool_from_downloads"}) {
    c[name] = refuse(kDownloadUnavailable);
  }
  // The metadata editor, library migration and the module's own saved
  // settings arrive with their own screens; until then they say so.
  for (const char* name :
       {"write_tags_in_place", "write_tags_convert_pass", "apply_and_write_tags", "prepare_tag_changes", "commit_tag_changes",
        "apply_ops", "open_tag_session", "sort_tag_session", "match_library_tracks", "export_migration_playlists",
        "get_tag_window", "get_tag_change_window", "embed_art", "extract_art", "export_tags", "import_tags",
        "rename_from_tags", "revert_history", "read_tags", "plan_conversion", "parse_library_export", "import_presets",
        "plan_library_migration", "prioritize_tag_window", "close_tag_session", "close_tag_change_preview", "list_history",
        "list_saved_presets", "save_preset", "delete_preset", "export_presets", "get_job", "cancel_metadata_write",
        "resolve_intent"}) {
    c[name] = refuse(kNotYet);
  }
  module.on_shutdown = [state] { state->engine->shutdown(); };
  module.on_start = [state] { state->engine->settle_interrupted_jobs(); };
  // Decodes, samples and probes share the runtime's bounded pool.
  module.heavy_commands = {"read_audio_preview", "preview_conversion", "probe_loop_tags"};
  module.job_engine = std::make_shared<AudioJobEngine>(*state->engine, state);
  return module;
}

}  // namespace norvo::audio_module
