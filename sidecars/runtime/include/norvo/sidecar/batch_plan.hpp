#pragma once
// What the picture and video planners share: findings kept to a few per
// code, the checks every plan ends with (very large batch, output drive
// read-only or short of space), the plans kept by id, the plan's pages, a
// decision for its conflicts, and reading a run request (a kept plan, rows
// given inline, or a batch to plan first). Each module keeps its own rows
// and rules; a plan type here has `id`, `output_dir`, `settings` and `rows`,
// and a row has `id`, `decision` and `to_json()`.
#include <algorithm>
#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace norvo::sidecar {

inline constexpr const char* kPlanGone = "That conversion plan is no longer available. Review the batch again.";

// A new plan id: `prefix` and 16 random hex digits.
std::string random_plan_id(const std::string& prefix);

// A plan's findings: at most 200 of one code, the rest summed up as one
// "info" line naming `noun` ("videos", "images") when the list closes.
class PlanFindings {
 public:
  // With `once`, a finding that names no row is listed only once.
  PlanFindings(std::string noun, bool once) : noun_(std::move(noun)), once_(once) {}
  void add(const std::string& severity, const std::string& code, const std::string& message,
           const std::string& row_id = "");
  // The checks every plan ends with, then the summaries; the list is done.
  void finish(std::size_t row_count, const std::string& output_dir, double estimated_bytes);
  const nlohmann::json& list() const { return list_; }

 private:
  std::string noun_;
  bool once_;
  nlohmann::json list_ = nlohmann::json::array();
  std::map<std::string, std::size_t> counts_;
  std::set<std::string> seen_;
};

// {planId, rowCount, readyRowCount, pendingConflictCount}.
template <class Plan>
nlohmann::json plan_counts(const Plan& plan) {
  std::size_t ready = 0, pending = 0;
  for (const auto& row : plan.rows) {
    if (row.decision == "convert") ++ready;
    if (row.decision == "pending") ++pending;
  }
  return nlohmann::json{
      {"planId", plan.id}, {"rowCount", plan.rows.size()}, {"readyRowCount", ready}, {"pendingConflictCount", pending}};
}

// The last few plans, by id; an empty id names the newest.
template <class Plan>
class PlanStore {
 public:
  void put(Plan plan) {
    std::lock_guard lock(mutex_);
    plans_.push_back(std::move(plan));
    if (plans_.size() > kKept) plans_.erase(plans_.begin());
  }
  template <class Fn>
  auto with(const std::string& id, Fn&& fn) -> std::optional<decltype(fn(std::declval<Plan&>()))> {
    std::lock_guard lock(mutex_);
    Plan* plan = find(id);
    if (!plan) return std::nullopt;
    return fn(*plan);
  }

 private:
  static constexpr std::size_t kKept = 8;
  Plan* find(const std::string& id) {
    if (plans_.empty()) return nullptr;
    if (id.empty()) return &plans_.back();
    for (auto& plan : plans_) {
      if (plan.id == id) return &plan;
    }
    return nullptr;
  }
  std::mutex mutex_;
  std::vector<Plan> plans_;
};

// Where a page starts and how many rows it holds, from {offset, limit};
// nothing when the page does not exist.
struct PageBounds {
  std::size_t offset = 0;
  std::size_t limit = 0;
};
std::optional<PageBounds> page_bounds(const nlohmann::json& payload, std::size_t max_rows);

// `get_prepared_plan`: one page of a kept plan's rows.
template <class Plan>
std::expected<nlohmann::json, std::string> plan_page(PlanStore<Plan>& plans, const nlohmann::json& payload) {
  constexpr std::size_t kMaxPageRows = 10000;
  auto bounds = page_bounds(payload, kMaxPageRows);
  if (!bounds) return std::unexpected(std::string("The page of the plan asked for does not exist."));
  const nlohmann::json id = payload.is_object() ? payload.value("planId", nlohmann::json("")) : nlohmann::json("");
  auto page = plans.with(id.is_string() ? id.get<std::string>() : std::string("-"), [&](Plan& plan) {
    auto start = std::min(plan.rows.size(), bounds->offset);
    auto end = std::min(plan.rows.size(), start + bounds->limit);
    nlohmann::json rows = nlohmann::json::array();
    for (auto i = start; i < end; ++i) rows.push_back(plan.rows[i].to_json());
    return nlohmann::json{{"planId", plan.id},
                          {"rows", rows},
                          {"rowCount", plan.rows.size()},
                          {"hasMore", end < plan.rows.size()},
                          {"offset", start}};
  });
  if (!page) return std::unexpected(std::string(kPlanGone));
  return *page;
}

// `resolve_prepared_plan_conflicts`: checks the resolution and the row, then
// lets the module's `resolve(plan, rowId, resolution)` decide.
template <class Plan, class Resolve>
std::expected<nlohmann::json, std::string> resolve_plan_conflicts(PlanStore<Plan>& plans, const nlohmann::json& payload,
                                                                  Resolve&& resolve) {
  auto text = [&](const char* key) {
    const nlohmann::json value = payload.is_object() ? payload.value(key, nlohmann::json("")) : nlohmann::json("");
    return value.is_string() ? value.get<std::string>() : std::string();
  };
  const std::string resolution = text("resolution");
  if (resolution != "overwrite" && resolution != "rename" && resolution != "skip") {
    return std::unexpected(std::string("Choose overwrite, rename or skip for the conflict."));
  }
  const std::string row_id = text("rowId");
  auto result = plans.with(text("planId"), [&](Plan& plan) -> std::expected<nlohmann::json, std::string> {
    if (!row_id.empty() &&
        std::none_of(plan.rows.begin(), plan.rows.end(), [&](const auto& row) { return row.id == row_id; })) {
      return std::unexpected(std::string("That row is not part of the plan."));
    }
    resolve(plan, row_id, resolution);
    return plan_counts(plan);
  });
  if (!result) return std::unexpected(std::string(kPlanGone));
  return *result;
}

// What a conversion request runs: its settings (a kept plan's, updated by
// the request), its output folder and its rows.
template <class Row>
struct RunRequest {
  nlohmann::json settings;
  std::string output_dir;
  std::vector<Row> rows;
};

// Reads `convert_*`'s request: {plan: settings, usePreparedPlan + planId}
// runs a kept plan, {rows} runs the rows given (each read by
// `Row::from_json`), and otherwise the settings are planned by
// `plan_batch`. Refused without an absolute output folder.
template <class Row, class Plan>
std::expected<RunRequest<Row>, std::string> read_run_request(
    PlanStore<Plan>& plans, const nlohmann::json& payload,
    const std::function<std::expected<std::vector<Row>, std::string>(const nlohmann::json& settings)>& plan_batch) {
  constexpr std::size_t kInlineRowLimit = 100000;
  using Json = nlohmann::json;
  const std::string missing = "The conversion request is missing its settings.";
  if (!payload.is_object()) return std::unexpected(missing);
  RunRequest<Row> request;
  request.settings = payload.value("plan", Json::object());
  if (!request.settings.is_object()) return std::unexpected(missing);
  auto text = [](const Json& object, const char* key) {
    const Json value = object.value(key, Json(""));
    return value.is_string() ? value.get<std::string>() : std::string();
  };
  auto flag = [](const Json& object, const char* key) {
    const Json value = object.value(key, Json(false));
    return value.is_boolean() && value.get<bool>();
  };
  request.output_dir = text(request.settings, "outputDir");
  if (flag(request.settings, "usePreparedPlan") || flag(payload, "usePreparedPlan")) {
    std::string plan_id = text(request.settings, "planId");
    if (plan_id.empty()) plan_id = text(payload, "planId");
    auto found = plans.with(plan_id, [&](Plan& plan) {
      Json merged = plan.settings;
      for (const auto& [key, value] : request.settings.items()) {
        if (key != "inputs") merged[key] = value;
      }
      request.settings = std::move(merged);
      request.output_dir = plan.output_dir;
      return plan.rows;
    });
    if (!found) return std::unexpected(std::string(kPlanGone));
    request.rows = std::move(*found);
  } else if (auto given = payload.find("rows"); given != payload.end() && given->is_array() && !given->empty()) {
    if (given->size() > kInlineRowLimit) {
      return std::unexpected(std::string("Too many rows for one request; plan the batch first."));
    }
    for (const auto& json : *given) {
      if (auto row = Row::from_json(json)) request.rows.push_back(std::move(*row));
    }
  } else {
    auto planned = plan_batch(request.settings);
    if (!planned) return std::unexpected(planned.error());
    request.rows = std::move(*planned);
  }
  if (request.output_dir.empty() || request.output_dir.front() != '/') {
    return std::unexpected(std::string("Choose an output folder (a full folder path) before converting."));
  }
  return request;
}

}  // namespace norvo::sidecar
