#pragma once
// Planning a batch (`plan_conversions`): which picture becomes which output,
// what is in the way, and what the person should know before starting.
// Plans are kept by id so large batches never travel as one message.
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "norvo/sidecar/batch_plan.hpp"

#include "norvo/picture_module/formats.hpp"

namespace norvo::picture_module {

struct PlanRow {
  std::string id;
  Json input;  // the scanned picture: path, format, width, height, bytes, hasAlpha
  std::string output_file;
  std::string output_format;
  std::string conflict_kind = "none";  // none, existing-output, same-as-input, duplicate-in-batch
  std::string decision = "convert";    // convert, pending, skip
  std::string detail;
  Json quality;  // a per-row encoding, or null
  // At commit time: whether an existing file may be replaced, and whether a
  // taken name moves on to the next free copy name.
  bool may_replace = false;
  bool rename_on_conflict = true;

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

// "photo (2).jpg": the copy name the rename rule gives.
std::string copy_name(const std::string& file_name, int n);
// The next copy name of `output` that names no existing file: "photo.jpg"
// and "photo (2).jpg" both lead to the first free "photo (n).jpg".
std::string next_free_copy_path(const std::string& output);

// The output name `template` makes for `input` in `format` below `folder`,
// or a sentence when the name would leave the output folder.
std::expected<std::string, std::string> output_name(const std::string& folder, const std::string& name_template,
                                                    const std::string& input, const std::string& format,
                                                    bool lowercase_ext);

struct PlanAnswer {
  Plan plan;
  Json answer;  // the reply without rows
};

std::expected<PlanAnswer, std::string> plan_conversions(const Json& request,
                                                        const std::function<void(const Json&)>& on_progress,
                                                        const std::function<bool(const std::string&)>& writable);

// Counts of a plan for the conflict answers.

// Applies a conflict resolution ("overwrite", "rename", "skip") to one row or
// to every pending row.
void resolve_conflicts(Plan& plan, const std::string& row_id, const std::string& resolution);

using PlanStore = sidecar::PlanStore<Plan>;
using sidecar::plan_counts;

std::string text_of(const Json& object, const char* key, const std::string& fallback = "");
bool flag_of(const Json& object, const char* key, bool fallback);

}  // namespace norvo::picture_module
