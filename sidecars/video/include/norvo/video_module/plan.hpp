#pragma once
// Planning a batch (`plan_conversions`): every source once per target
// profile, what is in the way, and the findings the person should see first.
// Plans are kept by id so large batches never travel as one message.
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "norvo/sidecar/batch_plan.hpp"

namespace norvo::video_module {

using Json = nlohmann::json;

std::string text_of(const Json& object, const char* key, const std::string& fallback = "");
bool flag_of(const Json& object, const char* key, bool fallback);
double number_of(const Json& object, const char* key, double fallback);

struct PlanRow {
  std::string id;
  Json input;  // the scanned video
  std::string target_id;
  std::string target_label;
  std::string output_container;
  std::vector<std::string> output_files;
  std::string conflict_kind = "none";
  std::string decision = "convert";
  std::string detail;
  bool may_replace = false;

  std::string input_path() const;
  Json to_json() const;
  static std::optional<PlanRow> from_json(const Json& row);
};

struct Plan {
  std::string id;
  std::string output_dir;
  Json settings;  // the request the plan was made from
  std::vector<PlanRow> rows;
};

// Why a target profile cannot be used as it is, or nothing.
std::optional<std::string> check_target(const Json& target);
// The codec a target asks for ("h265" read as "hevc").
std::string codec_of_target(const Json& target);

// "clip (2).mp4", the first such name that names no existing file.
std::string next_free_copy_path(const std::string& output);

struct PlanAnswer {
  Plan plan;
  Json answer;  // the reply without rows
};

std::expected<PlanAnswer, std::string> plan_conversions(const Json& request,
                                                        const std::function<void(const Json&)>& on_progress);
// Why a container cannot carry a codec (by its own rules or because FFmpeg
// refused the pair when probed), or nothing.
std::optional<std::string> pair_refusal(const std::string& container, const std::string& codec);
// The findings one source and one target would give (also for previews).
void target_findings(
    const Json& input, const Json& target, const std::string& row_id,
    const std::function<void(const std::string&, const std::string&, const std::string&, const std::string&)>& add);

void resolve_conflicts(Plan& plan, const std::string& row_id, const std::string& resolution);

using PlanStore = sidecar::PlanStore<Plan>;
using sidecar::plan_counts;

}  // namespace norvo::video_module
