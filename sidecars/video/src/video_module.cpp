#include "norvo/video_module/video_module.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "norvo/sidecar/output_files.hpp"
#include "norvo/video_module/codecs.hpp"
#include "norvo/video_module/engine.hpp"
#include "norvo/video_module/media.hpp"
#include "norvo/video_module/plan.hpp"
#include "norvo/video_module/tools.hpp"

namespace norvo::video_module {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxPageRows = 10000;
constexpr std::size_t kRowsInlineLimit = 500;
constexpr std::size_t kMaxScanFiles = 50000;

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
  std::size_t limit = static_cast<std::size_t>(std::clamp(max_files, 1.0, static_cast<double>(kMaxScanFiles)));
  std::vector<std::string> allowed;
  for (const auto& item : payload.value("containers", Json::array())) {
    if (item.is_string()) allowed.push_back(item.get<std::string>());
  }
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
    if (path.empty() || path.front() != '/') continue;
    std::error_code error;
    if (fs::is_directory(path, error)) {
      std::vector<std::string> files;
      if (recursive) {
        files = sidecar::walk_folder(path, accepts, skip_junk, [&](std::size_t n) {
          context.emit("scan-progress", {{"found", found.size() + n}});
        });
      } else {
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
    if (found.size() >= limit) break;
  }
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  if (found.size() > limit) {
    found.resize(limit);
    truncated = true;
  }
  context.emit("scan-progress", {{"found", found.size()}});
  Json files = Json::array();
  for (auto& file : probe_videos(found, {})) files.push_back(std::move(file));
  return Json{{"files", files}, {"truncated", truncated}};
}

CommandResult plan(VideoState& state, const Json& payload, CommandContext& context) {
  auto planned = plan_conversions(payload, [&](const Json& progress) { context.emit("plan-progress", progress); });
  if (!planned) return std::unexpected(planned.error());
  Json answer = planned->answer;
  const bool omit = flag_of(payload, "omitRows", false) || planned->plan.rows.size() > kRowsInlineLimit * 20;
  Json rows = Json::array();
  if (!omit) {
    for (const auto& row : planned->plan.rows) rows.push_back(row.to_json());
  }
  answer["rows"] = rows;
  if (omit) answer["rowsOmitted"] = true;
  state.plans.put(std::move(planned->plan));
  return answer;
}

CommandResult get_prepared_plan(VideoState& state, const Json& payload) {
  double offset = number_of(payload, "offset", 0), limit = number_of(payload, "limit", kMaxPageRows);
  if (offset < 0 || limit < 1) return std::unexpected(std::string("The page of the plan asked for does not exist."));
  auto page = state.plans.with(text_of(payload, "planId"), [&](Plan& plan) {
    auto start = std::min(plan.rows.size(), static_cast<std::size_t>(offset));
    auto end = std::min(plan.rows.size(), start + std::min(kMaxPageRows, static_cast<std::size_t>(limit)));
    Json rows = Json::array();
    for (auto i = start; i < end; ++i) rows.push_back(plan.rows[i].to_json());
    return Json{{"planId", plan.id},
                {"rows", rows},
                {"rowCount", plan.rows.size()},
                {"hasMore", end < plan.rows.size()},
                {"offset", start}};
  });
  if (!page)
    return std::unexpected(std::string("That conversion plan is no longer available. Review the batch again."));
  return *page;
}

CommandResult resolve_plan_conflicts(VideoState& state, const Json& payload) {
  std::string resolution = text_of(payload, "resolution");
  if (resolution != "overwrite" && resolution != "rename" && resolution != "skip") {
    return std::unexpected(std::string("Choose overwrite, rename or skip for the conflict."));
  }
  std::string row_id = text_of(payload, "rowId");
  auto result = state.plans.with(text_of(payload, "planId"), [&](Plan& plan) -> CommandResult {
    if (!row_id.empty() &&
        std::none_of(plan.rows.begin(), plan.rows.end(), [&](const PlanRow& r) { return r.id == row_id; })) {
      return std::unexpected(std::string("That row is not part of the plan."));
    }
    resolve_conflicts(plan, row_id, resolution);
    return plan_counts(plan);
  });
  if (!result)
    return std::unexpected(std::string("That conversion plan is no longer available. Review the batch again."));
  return *result;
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
  c["get_prepared_plan"] = [state](const Json& p, CommandContext&) { return get_prepared_plan(*state, p); };
  c["resolve_prepared_plan_conflicts"] = [state](const Json& p, CommandContext&) {
    return resolve_plan_conflicts(*state, p);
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
  module.on_shutdown = [state] {
    state->engine.cancel();
    state->previews.cancel();
  };
  return module;
}

}  // namespace norvo::video_module
