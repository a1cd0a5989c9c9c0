#pragma once
// What a module's conversion engine offers the automation API: plan a job
// from a request without writing anything, and run a planned job to its end
// or until it is stopped. Job ids, records, threads and HTTP stay with the
// API, so every module answers the job paths the same way.
#include <cstddef>
#include <expected>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace norvo::sidecar {

// A refusal that the API sends back as {"error": {"code", "message"}}.
struct ApiError {
  int status = 400;
  std::string code;
  std::string message;
};

struct JobPlan {
  // The answer of "/jobs/preview": inputCount, outputCount, files, request.
  nlohmann::json preview;
  // Whatever `run` needs; the API never reads it.
  nlohmann::json work;
  std::size_t input_count = 0;
  std::size_t output_count = 0;
};

struct JobOutcome {
  // "completed", "completed_with_errors", "cancelled" or "failed".
  std::string status;
  std::size_t outputs = 0;  // output files written
  std::size_t failed = 0;
  std::size_t skipped = 0;
  // One row per planned output: {input, output, format, status, detail}.
  nlohmann::json files = nlohmann::json::array();
  std::string message;  // why a job failed as a whole, else empty
};

using JobProgressFn = std::function<void(std::size_t completed, std::size_t total)>;

class JobEngine {
 public:
  virtual ~JobEngine() = default;
  // Checks a job request and plans it. Nothing is written.
  virtual std::expected<JobPlan, ApiError> plan(const nlohmann::json& request) = 0;
  // Runs a plan on the calling thread until it ends, or until `stop` is
  // requested from another thread, which must end it promptly.
  virtual JobOutcome run(const JobPlan& plan, const JobProgressFn& progress, std::stop_token stop) = 0;
  // The saved-preset operations whose presets a job request may name.
  virtual std::vector<std::string> preset_operations() const = 0;
};

}  // namespace norvo::sidecar
