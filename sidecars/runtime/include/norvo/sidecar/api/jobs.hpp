#pragma once
// The automation API's jobs: each started job gets an id and a record, runs
// on one job thread through the module's engine, and can be followed,
// cancelled and read back. One job runs at a time, as the engine allows; a
// few finished jobs are kept so their results can still be read.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "norvo/sidecar/api/response.hpp"
#include "norvo/sidecar/job_engine.hpp"

namespace norvo::sidecar::api {

inline constexpr std::size_t kJobsKept = 32;

// "completed", "completed_with_errors", "cancelled" and "failed" end a job.
bool is_final_job_status(const std::string& status);

class JobRegistry {
 public:
  explicit JobRegistry(std::shared_ptr<JobEngine> engine);
  ~JobRegistry();
  JobRegistry(const JobRegistry&) = delete;
  JobRegistry& operator=(const JobRegistry&) = delete;

  ApiResponse preview(const Json& request);
  ApiResponse start(const Json& request);
  ApiResponse list() const;
  ApiResponse status(const std::string& id) const;
  ApiResponse results(const std::string& id) const;
  ApiResponse cancel(const std::string& id);
  // Refuses new jobs, stops the running one and waits for it.
  void shutdown();

 private:
  struct Job {
    std::string id;
    std::string status = "running";
    std::uint64_t created_at = 0;
    std::uint64_t updated_at = 0;
    std::size_t input_count = 0;
    std::size_t output_count = 0;
    std::size_t completed = 0;
    std::size_t total = 0;
    bool cancel_requested = false;
    std::stop_source stop;
    std::optional<JobOutcome> outcome;
  };

  Json job_json(const Job& job) const;
  std::shared_ptr<Job> find(const std::string& id) const;
  void run(std::shared_ptr<Job> job, const JobPlan& plan);
  void forget_old_jobs();

  std::shared_ptr<JobEngine> engine_;
  mutable std::mutex mutex_;
  std::deque<std::shared_ptr<Job>> jobs_;  // oldest first
  std::shared_ptr<Job> running_;
  bool starting_ = false;
  bool stopped_ = false;
  std::thread thread_;
};

}  // namespace norvo::sidecar::api
