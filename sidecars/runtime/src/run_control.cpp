#include "norvo/sidecar/run_control.hpp"

namespace norvo::sidecar {

using Json = nlohmann::json;

void ActiveRun::wait_while_paused() {
  std::unique_lock lock(mutex);
  resumed.wait(lock, [&] { return !paused || cancelled; });
}

bool ActiveRun::is_paused() {
  std::lock_guard lock(mutex);
  return paused;
}

std::shared_ptr<ActiveRun> RunControl::begin() {
  std::lock_guard lock(mutex_);
  if (active_) return nullptr;
  active_ = std::make_shared<ActiveRun>();
  return active_;
}

std::shared_ptr<ActiveRun> RunControl::replace() {
  std::lock_guard lock(mutex_);
  active_ = std::make_shared<ActiveRun>();
  return active_;
}

void RunControl::end(const std::shared_ptr<ActiveRun>& run) {
  {
    std::lock_guard lock(mutex_);
    if (active_ == run) active_.reset();
  }
  // What the hook reaches ends with the run; a late cancel finds it gone.
  std::lock_guard lock(run->mutex);
  run->on_cancel = nullptr;
}

std::shared_ptr<ActiveRun> RunControl::current() {
  std::lock_guard lock(mutex_);
  return active_;
}

Json RunControl::cancel() {
  auto run = current();
  if (!run) return Json{{"cancelled", false}};
  {
    std::lock_guard lock(run->mutex);
    run->cancelled = true;
    run->paused = false;
    if (run->on_cancel) run->on_cancel();
    // A stopped child must run again to die of SIGKILL promptly everywhere.
    run->group.kill_all();
    run->group.continue_all();
  }
  run->resumed.notify_all();
  return Json{{"cancelled", true}};
}

Json RunControl::pause() {
  auto run = current();
  if (!run || run->cancelled) return Json{{"paused", false}};
  {
    // The signals go with the flag under one lock, so a resume that
    // overtakes this pause cannot leave the tools stopped in a running run.
    std::lock_guard lock(run->mutex);
    if (run->cancelled) return Json{{"paused", false}};
    run->paused = true;
    run->group.stop_all();
  }
  return Json{{"paused", true}};
}

Json RunControl::resume() {
  auto run = current();
  if (!run || run->cancelled) return Json{{"resumed", false}};
  {
    std::lock_guard lock(run->mutex);
    run->paused = false;
    run->group.continue_all();
  }
  run->resumed.notify_all();
  return Json{{"resumed", true}};
}

}  // namespace norvo::sidecar
