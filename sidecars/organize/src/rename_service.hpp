#pragma once
// The automation API's renames: the assistant prepares a rename of indexed
// files (or the undo of one it applied), the person reviews it, and the
// prepared plan is applied once within ten minutes.
#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "catalog_state.hpp"
#include "norvo/sidecar/job_engine.hpp"

namespace norvo::catalog_module {

class RenameService {
 public:
  using RunCommand = std::function<std::expected<Json, sidecar::ApiError>(const std::string&, const Json&)>;
  RenameService(std::shared_ptr<CatalogState> state, RunCommand run) : state_(std::move(state)), run_(std::move(run)) {}

  // "prepare-rename", "apply-rename", "prepare-undo" or "apply-undo", all by
  // POST.
  std::expected<Json, sidecar::ApiError> handle(const std::string& action, const Json& body);

 private:
  struct Plan {
    std::string action;  // the apply it prepares
    Json payload;        // the rows to rename, or the journal to undo
    std::string journal_sha256;
    std::chrono::steady_clock::time_point expires;
  };

  std::expected<Json, sidecar::ApiError> prepare_rename(const Json& body);
  std::expected<Json, sidecar::ApiError> prepare_undo(const Json& body);
  std::expected<Json, sidecar::ApiError> apply(const std::string& action, const Json& body);
  std::expected<std::string, sidecar::ApiError> store(Plan plan);

  std::shared_ptr<CatalogState> state_;
  RunCommand run_;
  std::mutex mutex_;
  std::map<std::string, Plan> plans_;
};

}  // namespace norvo::catalog_module
