/*
 * Builds the video module: a table of named commands, a job engine and a shutdown hook, all
 * working on one shared state. A scan turns paths into probed file entries. Planning stores its
 * plan in that state, and the paging, conflict and convert commands are handed the same store, so
 * a plan has to be made before they have one to work on. Thumbnail, clip and stream commands take
 * only their payload and touch no shared state.
 */
#include "norvo/video_module/video_module.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "norvo/common/env.hpp"
#include "norvo/sidecar/bench_commands.hpp"
#include "norvo/sidecar/output_files.hpp"
#include "norvo/video_module/api_jobs.hpp"
#include "norvo/video_module/codecs.hpp"
#include "norvo/video_module/engine.hpp"
#include "norvo/video_module/media.hpp"
#include "norvo/video_module/plan.hpp"
#include "norvo/video_module/tools.hpp"

namespace norvo::video_module {

namespace fs = std::filesystem;

namespace {

// Multiplied by 20 where it is used, so rows are left out of a reply only above 10,000.
constexpr std::size_t kRowsInlineLimit = 500;
// Serves as both the default and the ceiling for the payload's maxFiles.
constexpr std::size_t kMaxScanFiles = 50000;

// One instance is shared by the command lambdas, the job engine and the shutdown hook, and lives
// as long as any of them holds the pointer.
struct VideoState {
  PlanStore plans;
  ConversionEngine engine;
  PreviewService previews;
};

CommandResult scan_videos(const Json& payload, CommandContext& context) {
  const Json paths = payload.value("paths", Json::array());
  if (!paths.is_array()) return std::unexpected(std::string("Choose files or folders to scan."));
  const bool recursive = flag_of(payload, "recursive", true);
  const bool skip_junk = flag_of(payload, "skipJunkDirectories", true);
  double max_files = number_of(payload, "maxFiles", kMaxScanFiles);
  // Clamping comes before the cast because converting a negative double to an unsigned type is
  // undefined. A request for 0 becomes 1, and 80000 becomes 50000.
  std::size_t limit = static_cast<std::size_t>(std::clamp(max_files, 1.0, static_cast<double>(kMaxScanFiles)));
  std::vector<std::string> allowed;
  for (const auto& item : payload.value("containers", Json::array())) {
    if (item.is_string()) allowed.push_back(item.get<std::string>());
  }
  // An absent list accepts any recognised container, while an empty array accepts none, so folders
  // then yield nothing.
  const bool filtered = payload.contains("containers") && payload["containers"].is_array();
  auto accepts = [&](const fs::path& file) {
    auto container = container_of_path(file.string());
    return container && (!filtered || std::find(allowed.begin(), allowed.end(), *container) != allowed.end());
  };
  std::vector<std::string> found;
  bool truncated = false;
  for (const auto& item : paths) {
    if (!item.is_string()) continue;
    const std::string path = item.get<std::string>();
    // Only absolute paths are scanned; relative, empty and non-string entries are skipped without
    // failing the command.
    if (path.empty() || path.front() != '/') continue;
    std::error_code error;
    if (fs::is_directory(path, error)) {
      std::vector<std::string> files;
      if (recursive) {
        // Adds the files from earlier paths so that the reported number carries on from one folder
        // to the next.
        files = sidecar::walk_folder(path, accepts, skip_junk, [&](std::size_t n) {
          context.emit("scan-progress", {{"found", found.size() + n}});
        });
      } else {
        // This branch looks at direct children only, leaving out dot files. skipJunkDirectories
        // has no effect here.
        for (const auto& entry : fs::directory_iterator(path, error)) {
          if (entry.is_regular_file(error) && !entry.path().filename().string().starts_with(".") &&
              accepts(entry.path())) {
            files.push_back(entry.path().string());
          }
        }
        std::sort(files.begin(), files.end());
      }
      found.insert(found.end(), files.begin(), files.end());
    } else if (fs::is_regular_file(path, error)) {
      // A file named directly is always taken, whatever its extension.
      found.push_back(path);
    }
    // Checked only after a whole path has been handled, so one folder can overshoot: with a limit
    // of 100, a folder of 250 files is added in full and cut to 100 below.
    if (found.size() >= limit) break;
  }
  // A file may be both named directly and found in a scanned folder. Sorting puts the copies side
  // by side, which std::unique needs, and makes the later cut keep the first paths in order.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  if (found.size() > limit) {
    found.resize(limit);
    truncated = true;
  }
  // Counted after duplicates and excess are gone, so this last figure can be lower than earlier
  // progress.
  context.emit("scan-progress", {{"found", found.size()}});
  Json files = Json::array();
  for (auto& file : probe_videos(found, {})) files.push_back(std::move(file));
  return Json{{"files", files}, {"truncated", truncated}};
}

// On success the plan is stored whether or not its rows are in the reply; on failure the store is
// left as it was.
CommandResult plan(VideoState& state, const Json& payload, CommandContext& context) {
  auto planned = plan_conversions(payload, [&](const Json& progress) { context.emit("plan-progress", progress); });
  if (!planned) return std::unexpected(planned.error());
  Json answer = planned->answer;
  // A plan of 10,000 rows is still sent inline; 10,001 rows give an empty array with rowsOmitted
  // set, and the caller can page through get_prepared_plan.
  const bool omit = flag_of(payload, "omitRows", false) || planned->plan.rows.size() > kRowsInlineLimit * 20;
  Json rows = Json::array();
  if (!omit) {
    for (const auto& row : planned->plan.rows) rows.push_back(row.to_json());
  }
  answer["rows"] = rows;
  if (omit) answer["rowsOmitted"] = true;
  // Must stay after the row loop, since the move gives the plan away.
  state.plans.put(std::move(planned->plan));
  return answer;
}

}  // namespace

sidecar::Module make_video_module() {
  auto state = std::make_shared<VideoState>();
  sidecar::Module module;
  module.id = "video";
  module.display_name = "video";
  auto& c = module.commands;
  c["get_capabilities"] = [](const Json&, CommandContext&) -> CommandResult { return capabilities().reply; };
  c["scan_videos"] = scan_videos;
  c["plan_conversions"] = [state](const Json& p, CommandContext& ctx) { return plan(*state, p, ctx); };
  c["get_prepared_plan"] = [state](const Json& p, CommandContext&) { return sidecar::plan_page(state->plans, p); };
  c["resolve_prepared_plan_conflicts"] = [state](const Json& p, CommandContext&) {
    return sidecar::resolve_plan_conflicts(state->plans, p, resolve_conflicts);
  };
  c["convert_videos"] = [state](const Json& p, CommandContext& ctx) {
    return state->engine.convert(state->plans, p, ctx);
  };
  c["cancel_conversion"] = [state](const Json&, CommandContext&) { return state->engine.cancel(); };
  c["pause_conversion"] = [state](const Json&, CommandContext&) { return state->engine.pause(); };
  c["resume_conversion"] = [state](const Json&, CommandContext&) { return state->engine.resume(); };
  c["preview_encode"] = [state](const Json& p, CommandContext&) { return state->previews.preview(p); };
  c["cancel_preview"] = [state](const Json&, CommandContext&) { return state->previews.cancel(); };
  c["read_thumbnail"] = [](const Json& p, CommandContext&) { return read_thumbnail(p); };
  c["extract_thumbnails"] = [](const Json& p, CommandContext&) { return extract_thumbnails(p); };
  c["make_clip_export"] = [](const Json& p, CommandContext&) { return make_clip_export(p); };
  c["extract_streams"] = [](const Json& p, CommandContext&) { return extract_streams(p); };
  module.heavy_commands = {"read_thumbnail", "extract_thumbnails", "make_clip_export", "extract_streams"};
  sidecar::add_bench_commands(module);
  // Only the exact value "1" registers the command; unset or anything else leaves it out.
  if (norvo::env_var("NORVO_BENCH_COMMANDS").value_or("") == "1") {
    // The FFmpeg arguments a conversion passes for one file, so a benchmark
    // can run FFmpeg directly with exactly the same work.
    c["bench_encode_args"] = [](const Json& p, CommandContext&) -> CommandResult {
      // The encode request needs the probed description, not just the path, and a failed probe is
      // reported through an "error" key.
      Json input = probe_video(text_of(p, "inputPath"));
      if (input.contains("error")) return std::unexpected(input["error"].get<std::string>());
      EncodeRequest request{input, p.value("target", Json::object()), text_of(p, "outputPath"),
                            static_cast<int>(number_of(p, "threads", 0))};
      auto args = build_encode_args(request);
      if (!args) return std::unexpected(args.error());
      return Json{{"args", args->args}, {"encoder", args->encoder}};
    };
  }
  // Gets the same engine that convert_videos and the cancel, pause and resume commands use,
  // together with the state that owns it.
  module.job_engine = std::make_shared<VideoJobEngine>(state->engine, state);
  module.on_shutdown = [state] {
    state->engine.cancel();
    state->previews.cancel();
  };
  return module;
}

}  // namespace norvo::video_module
