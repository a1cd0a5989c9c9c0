/*
 * Collects the findings of a batch plan and works out which page of its rows to return. Findings
 * go in through add, which drops repeats and limits how many are listed per code. finish must come
 * last, because it adds the checks on the whole batch and then reports how many findings were held
 * back.
 */
#include "norvo/sidecar/batch_plan.hpp"

#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>

#include "norvo/common/hex.hpp"
#include "norvo/common/random.hpp"
#include "norvo/sidecar/output_files.hpp"

namespace norvo::sidecar {

namespace {

constexpr std::size_t kFindingsPerCode = 200;
constexpr std::size_t kVeryLargeBatch = 5000;

}  // namespace

// If no random bytes can be had, the process id stands in for them.
std::string random_plan_id(const std::string& prefix) {
  auto bytes = norvo::random_bytes(8);
  return prefix + (bytes ? norvo::hex(*bytes) : std::to_string(::getpid()));
}

void PlanFindings::add(const std::string& severity, const std::string& code, const std::string& message,
                       const std::string& row_id) {
  // Only findings without a row are merged; the same message on two rows stays listed twice.
  if (once_ && row_id.empty() && !seen_.insert(code + message).second) return;
  // Counting goes on past the limit because finish needs the full total: 250 findings of one code
  // leave 200 listed and "50 more".
  if (++counts_[code] > kFindingsPerCode) return;
  nlohmann::json finding{{"severity", severity}, {"code", code}, {"message", message}};
  if (!row_id.empty()) finding["rowId"] = row_id;
  list_.push_back(std::move(finding));
}

void PlanFindings::finish(std::size_t row_count, const std::string& output_dir, double estimated_bytes) {
  if (row_count >= kVeryLargeBatch) {
    add("info", "batch-very-large", "This batch has " + std::to_string(row_count) + " outputs; it will take a while.");
  }
  // The output folder may not exist yet, so the checks run on the path nearest_existing gives. If
  // that is empty or statvfs fails, no disk finding is added.
  std::filesystem::path existing = nearest_existing(output_dir);
  struct statvfs volume {};
  if (!existing.empty() && ::statvfs(existing.c_str(), &volume) == 0) {
    if ((volume.f_flag & ST_RDONLY) != 0 || ::access(existing.c_str(), W_OK) != 0) {
      add("blocker", "output-volume-readonly", "The output folder cannot be written to. Choose another folder.");
    }
    double free_bytes = static_cast<double>(volume.f_bavail) * static_cast<double>(volume.f_frsize);
    if (estimated_bytes > free_bytes) {
      add("warning", "free-disk-space-low", "The output drive may run out of space during this batch.");
    }
  }
  for (const auto& [code, count] : counts_) {
    if (count <= kFindingsPerCode) continue;
    // Pushed straight into the list, since add would count this line against the full code and
    // drop it.
    list_.push_back(
        {{"severity", "info"},
         {"code", code},
         {"message", std::to_string(count - kFindingsPerCode) + " more " + noun_ + " have the same finding."}});
  }
}

// A missing or non-numeric member takes its default, but a negative offset or a limit below 1
// gives nothing.
std::optional<PageBounds> page_bounds(const nlohmann::json& payload, std::size_t max_rows) {
  auto number = [&](const char* key, double fallback) {
    const nlohmann::json value = payload.is_object() ? payload.value(key, nlohmann::json(fallback)) : nlohmann::json();
    return value.is_number() ? value.get<double>() : fallback;
  };
  double offset = number("offset", 0), limit = number("limit", static_cast<double>(max_rows));
  if (offset < 0 || limit < 1) return std::nullopt;
  // Capping comes before the cast because converting a double too large for the integer type is
  // undefined.
  return PageBounds{static_cast<std::size_t>(std::min(offset, 1e15)),
                    std::min(max_rows, static_cast<std::size_t>(std::min(limit, static_cast<double>(max_rows))))};
}

}  // namespace norvo::sidecar
