#include "norvo/watchdog_bridge/state.hpp"

#include <system_error>
#include <thread>

#include "norvo/automation_approval/approval.hpp"

namespace norvo::watchdog_bridge {

void ReplySlot::send(Json value) {
  {
    std::lock_guard lock(mutex_);
    if (value_) return;
    value_ = std::move(value);
  }
  arrived_.notify_all();
}

std::optional<Json> ReplySlot::wait_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  arrived_.wait_for(lock, timeout, [this] { return value_.has_value(); });
  return std::move(value_);
}

bool start_detached_thread(std::function<void()> task) {
  try {
    std::thread(std::move(task)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

WatchdogBridgeState::WatchdogBridgeState() : WatchdogBridgeState(BridgeConfig{}) {}

WatchdogBridgeState::WatchdogBridgeState(BridgeConfig config) : config_(std::move(config)) {
  if (!config_.approve) config_.approve = automation_approval::approved;
  if (!config_.start_thread) config_.start_thread = start_detached_thread;
}

std::string WatchdogBridgeState::next_number() { return std::to_string(counter.fetch_add(1)); }

}  // namespace norvo::watchdog_bridge
