/*
 * Passes reply values between threads and withdraws a page's lease when that page is replaced. A
 * waiter blocks in ReplySlot::wait_for until send stores a value, abandon gives the slot up or the
 * time runs out. page_replaced clears the lease first and then abandons the waiting slots.
 */
#include "norvo/watchdog_bridge/state.hpp"

#include <system_error>
#include <thread>

#include "norvo/automation_approval/approval.hpp"

namespace norvo::watchdog_bridge {

void ReplySlot::send(Json value) {
  {
    std::lock_guard lock(mutex_);
    // The first value wins; a later send neither replaces it nor wakes anyone.
    if (value_) return;
    value_ = std::move(value);
  }
  arrived_.notify_all();
}

void ReplySlot::abandon() {
  {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
  }
  arrived_.notify_all();
}

// A value that was sent is returned even if the slot was abandoned as well. An empty result means
// a timeout or an abandoned slot, without telling which.
std::optional<Json> ReplySlot::wait_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  arrived_.wait_for(lock, timeout, [this] { return value_.has_value() || abandoned_; });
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

void WatchdogBridgeState::page_replaced(std::string_view webview) {
  bool held = session
                  .with([&](std::optional<BridgeSession>& current) {
                    // Only the page that owns the lease may end it, so replacing another page
                    // leaves the waiters alone.
                    if (!current || current->lease.empty() || current->owner != webview) return false;
                    current->lease.clear();
                    current->owner.clear();
                    return true;
                  })
                  .value_or(false);
  if (!held) return;
  pending.with([](auto& waiting) {
    for (auto& [id, slot] : waiting) slot->abandon();
  });
}

}  // namespace norvo::watchdog_bridge
