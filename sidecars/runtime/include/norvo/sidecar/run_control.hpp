#pragma once
// The one conversion run a module works on at a time, as the cancel, pause
// and resume commands reach it from their own threads. A run's tool
// processes are in its process group, so a pause stops them (SIGSTOP), a
// resume lets them go on (SIGCONT) and a cancel kills them; workers wait
// between files while the run is paused.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "norvo/sidecar/tool_runner.hpp"

namespace norvo::sidecar {

struct ActiveRun {
  std::mutex mutex;
  std::condition_variable resumed;
  bool paused = false;
  std::atomic<bool> cancelled = false;
  ProcessGroup group;
  // Work done inside this process is stopped here when the run is
  // cancelled; called with `mutex` held.
  std::function<void()> on_cancel;

  // Returns once the run is not paused or is cancelled.
  void wait_while_paused();
  bool is_paused();
};

class RunControl {
 public:
  // Registers a new run; nothing when another is still running.
  std::shared_ptr<ActiveRun> begin();
  // Registers a new run in place of any other; the controls reach only the
  // newest.
  std::shared_ptr<ActiveRun> replace();
  // Forgets `run` when it is still the registered one, and its cancel hook.
  void end(const std::shared_ptr<ActiveRun>& run);

  // {"cancelled": bool}, {"paused": bool} and {"resumed": bool}: false when
  // no run was there to act on.
  nlohmann::json cancel();
  nlohmann::json pause();
  nlohmann::json resume();

 private:
  std::shared_ptr<ActiveRun> current();

  std::mutex mutex_;
  std::shared_ptr<ActiveRun> active_;
};

// Forgets a run when the scope that ran it ends, however it ends.
class RunScope {
 public:
  RunScope(RunControl& control, std::shared_ptr<ActiveRun> run) : control_(control), run_(std::move(run)) {}
  ~RunScope() { control_.end(run_); }
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;

 private:
  RunControl& control_;
  std::shared_ptr<ActiveRun> run_;
};

}  // namespace norvo::sidecar
