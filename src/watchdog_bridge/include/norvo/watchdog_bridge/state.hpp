#pragma once
// The bridge's shared state: the running bridge and its lease, the replies
// that connection threads wait for, and the one counter that numbers both
// leases and request ids.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "norvo/common/guarded.hpp"
#include "webshell/command.hpp"

namespace norvo::watchdog_bridge {

using webshell::Json;

// Carries one reply from the command on the main thread to the connection
// thread that waits for it. Sending never blocks; a second send is dropped.
class ReplySlot {
 public:
  void send(Json value);
  // Ends the wait with no reply: the page that was to answer is gone.
  void abandon();
  // The reply, or nothing when none came within `timeout` or it was abandoned.
  std::optional<Json> wait_for(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::optional<Json> value_;
  bool abandoned_ = false;
};

// The running bridge. The accept thread holds the other reference to
// `running` and ends once it is cleared.
// `lease` is empty while no page holds one: the page that took the last one
// was replaced and the next has not started the bridge yet.
struct BridgeSession {
  std::shared_ptr<std::atomic<bool>> running;
  std::string lease;
  std::string owner;  // the web view whose page holds the lease
};

// Checks the "x-norvo-approval" header of an "apply-" request.
using Approver = std::function<bool(const std::optional<std::string>& header, std::string_view method,
                                    std::string_view path, std::string_view body)>;

// Starts `task` on a new thread that nobody joins; false when no thread could
// be created.
using ThreadStarter = std::function<bool(std::function<void()> task)>;

bool start_detached_thread(std::function<void()> task);

// The bridge's limits and collaborators. The defaults are the shipped ones;
// tests shorten the waits and replace the collaborators.
struct BridgeConfig {
  std::chrono::milliseconds read_deadline{3000};  // to read head and body
  std::chrono::milliseconds write_timeout{3000};  // for writing the response
  std::chrono::milliseconds reply_wait{110000};   // for the front end's reply
  std::chrono::milliseconds accept_poll{50};      // sleep after an empty accept
  std::chrono::milliseconds drain_time{1000};     // for the client to finish sending after the answer
  unsigned max_connections = 8;                   // served at once per bridge
  Approver approve;                               // defaults to the approval-key file check
  ThreadStarter start_thread = start_detached_thread;
};

class WatchdogBridgeState {
 public:
  WatchdogBridgeState();
  explicit WatchdogBridgeState(BridgeConfig config);

  // The counter's value before an atomic increment, in decimal.
  std::string next_number();

  const BridgeConfig& config() const { return config_; }

  // The page of `webview` is gone. When it held the lease, requests stop
  // reaching a page that cannot answer: those waiting are answered
  // unavailable at once, and so are new ones until a page starts the bridge
  // again. The listener keeps running, so the port stays the bridge's.
  void page_replaced(std::string_view webview);

  norvo::Guarded<std::optional<BridgeSession>> session;
  norvo::Guarded<std::map<std::string, std::shared_ptr<ReplySlot>>> pending;
  std::atomic<std::uint64_t> counter{0};

 private:
  BridgeConfig config_;
};

}  // namespace norvo::watchdog_bridge
