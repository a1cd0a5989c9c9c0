/*
 * Runs jobs one at a time on a background thread and answers questions about them. Starting a job
 * plans it on the caller's thread, records it and launches the thread, which reports progress and
 * finally stores the outcome. One mutex guards the job list, the running job and the flags; it is
 * released for planning, for the engine's run and for stop requests. Shutting down refuses new
 * jobs, stops the running one and waits for its thread.
 */
#include "norvo/sidecar/api/jobs.hpp"

#include <algorithm>

#include "norvo/common/clock.hpp"
#include "norvo/common/hex.hpp"
#include "norvo/common/random.hpp"

namespace norvo::sidecar::api {

namespace {

std::uint64_t now_ms() { return norvo::unix_millis().value_or(0); }

std::optional<std::string> new_job_id() {
  auto bytes = norvo::random_bytes(16);
  if (!bytes) return std::nullopt;
  return "job_" + norvo::hex(*bytes);
}

ApiResponse job_not_found() {
  return error_response(404, "JOB_NOT_FOUND", "No job with that id is known to this module process.");
}

}  // namespace

bool is_final_job_status(const std::string& status) {
  return status == "completed" || status == "completed_with_errors" || status == "cancelled" || status == "failed";
}

JobRegistry::JobRegistry(std::shared_ptr<JobEngine> engine) : engine_(std::move(engine)) {}

JobRegistry::~JobRegistry() { shutdown(); }

ApiResponse JobRegistry::preview(const Json& request) {
  auto plan = engine_->plan(request);
  if (!plan) return error_response(plan.error());
  return {200, plan->preview};
}

ApiResponse JobRegistry::start(const Json& request) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return error_response(503, "SHUTTING_DOWN", "This module process is stopping.");
    if (running_ || starting_) {
      return error_response(409, "ENGINE_BUSY",
                            "Another job is running in this module. Wait for it to finish or cancel it.");
    }
    // Planning reads the disk and may take a moment; the flag keeps a second
    // start from planning beside it without holding the lock meanwhile.
    starting_ = true;
  }
  auto plan = engine_->plan(request);
  auto id = new_job_id();
  std::lock_guard lock(mutex_);
  starting_ = false;
  if (!plan) return error_response(plan.error());
  if (!id) return error_response(500, "INTERNAL_ERROR", "The job could not be given an id. Try again.");
  // Asked again because shutdown may have come while the lock was released for planning.
  if (stopped_) return error_response(503, "SHUTTING_DOWN", "This module process is stopping.");

  auto job = std::make_shared<Job>();
  job->id = *id;
  job->created_at = job->updated_at = now_ms();
  job->input_count = plan->input_count;
  job->output_count = plan->output_count;
  // Stands in as the total until the engine's first progress report replaces it.
  job->total = plan->output_count;
  jobs_.push_back(job);
  // Must be set before old jobs are forgotten, since that step spares only the running one.
  running_ = job;
  forget_old_jobs();
  // The previous job's thread has cleared `running_` and is ending; joining
  // it here keeps exactly one job thread alive.
  if (thread_.joinable()) thread_.join();
  // The lock is still held, so even a very quick job cannot change its status before the answer
  // below is built.
  thread_ = std::thread(&JobRegistry::run, this, job, std::move(*plan));
  Json answer = job_json(*job);
  return {202, answer};
}

void JobRegistry::run(std::shared_ptr<Job> job, const JobPlan& plan) {
  JobOutcome outcome;
  try {
    outcome = engine_->run(
        plan,
        [this, &job](std::size_t completed, std::size_t total) {
          // Called from inside the engine's run, so the engine must not be entered with this mutex
          // held.
          std::lock_guard lock(mutex_);
          job->completed = completed;
          job->total = total;
          job->updated_at = now_ms();
        },
        job->stop.get_token());
  } catch (const std::exception&) {
    // Drops whatever the outcome held and leaves its counts at their defaults.
    outcome = JobOutcome{};
    outcome.status = "failed";
    outcome.message = "The job stopped because of an unexpected problem.";
  }
  // Status, outcome and the cleared running job change under one lock, so a reader that sees a
  // final status also finds the results.
  std::lock_guard lock(mutex_);
  job->status = outcome.status;
  job->outcome = std::move(outcome);
  job->updated_at = now_ms();
  running_.reset();
}

// Drops the oldest entries beyond the limit, passing over the running job. The caller holds the
// mutex.
void JobRegistry::forget_old_jobs() {
  while (jobs_.size() > kJobsKept) {
    auto oldest = std::find_if(jobs_.begin(), jobs_.end(), [&](const auto& job) { return job != running_; });
    if (oldest == jobs_.end()) break;
    jobs_.erase(oldest);
  }
}

// The caller must hold the mutex. The returned pointer keeps the job alive even if it is forgotten
// later.
std::shared_ptr<JobRegistry::Job> JobRegistry::find(const std::string& id) const {
  for (const auto& job : jobs_) {
    if (job->id == id) return job;
  }
  return nullptr;
}

Json JobRegistry::job_json(const Job& job) const {
  return Json{{"jobId", job.id},
              {"status", job.status},
              {"createdAt", job.created_at},
              {"updatedAt", job.updated_at},
              {"inputCount", job.input_count},
              {"outputCount", job.output_count},
              {"progress", {{"completed", job.completed}, {"total", job.total}}},
              {"cancelRequested", job.cancel_requested}};
}

ApiResponse JobRegistry::list() const {
  std::lock_guard lock(mutex_);
  Json jobs = Json::array();
  // Jobs are appended as they start, so walking backwards lists the newest first.
  for (auto it = jobs_.rbegin(); it != jobs_.rend(); ++it) jobs.push_back(job_json(**it));
  return {200, Json{{"jobs", jobs}}};
}

ApiResponse JobRegistry::status(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto job = find(id);
  if (!job) return job_not_found();
  return {200, job_json(*job)};
}

ApiResponse JobRegistry::results(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto job = find(id);
  if (!job) return job_not_found();
  const std::optional<JobOutcome>& finished = job->outcome;
  // The outcome, not the status text, decides whether a job is finished.
  if (!finished) {
    ApiResponse busy =
        error_response(409, "JOB_NOT_FINISHED", "The job is still running. Ask again when its status is final.");
    busy.body["jobId"] = job->id;
    busy.body["status"] = job->status;
    return busy;
  }
  const JobOutcome& outcome = *finished;
  Json answer{{"jobId", job->id},
              {"status", job->status},
              {"summary",
               {{"inputs", job->input_count},
                {"planned", job->output_count},
                {"outputs", outcome.outputs},
                {"failed", outcome.failed},
                {"skipped", outcome.skipped}}},
              {"files", outcome.files}};
  if (!outcome.message.empty()) answer["message"] = outcome.message;
  return {200, answer};
}

ApiResponse JobRegistry::cancel(const std::string& id) {
  // Starts without a stop state, so stop_possible() below stays false unless an unfinished job is
  // found.
  std::stop_source stop{std::nostopstate};
  ApiResponse answer;
  {
    std::lock_guard lock(mutex_);
    auto job = find(id);
    if (!job) return job_not_found();
    // Cancelling a finished job changes nothing and still answers 200 with its final state.
    if (!job->outcome) {
      job->cancel_requested = true;
      job->updated_at = now_ms();
      stop = job->stop;
    }
    answer = {200, job_json(*job)};
  }
  // The engine's stop handler runs inside this call and takes the engine's
  // own locks, so it runs after the registry's lock is released.
  if (stop.stop_possible()) stop.request_stop();
  return answer;
}

// Can be called again, as the destructor does: the thread has been moved out by then and there is
// nothing left to join.
void JobRegistry::shutdown() {
  std::thread finishing;
  std::stop_source stop{std::nostopstate};
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    if (running_) stop = running_->stop;
    finishing = std::move(thread_);
  }
  if (stop.stop_possible()) stop.request_stop();
  // Joined without the lock, because the job's thread needs it to store its outcome.
  if (finishing.joinable()) finishing.join();
}

}  // namespace norvo::sidecar::api
