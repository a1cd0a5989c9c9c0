#pragma once
// The AI connection's one long-lived record: the pairing under review, the
// paired device, the automation-API processes started for that device, the
// open app confirmations and the generation counter that a disconnect raises.
//
// Lock rule: `op_lock` is always the outer lock; the part locks are taken one
// at a time; no lock is held while a service call, a health probe or a relayed
// request is outstanding. A lock whose holder failed while holding it stays
// unusable, and operations that meet it answer "AI_CONNECTION_FAILED".
#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

#include "norvo/ai_connection/child_process.hpp"
#include "norvo/ai_connection/confirmations.hpp"
#include "norvo/ai_connection/settings.hpp"
#include "norvo/common/guarded.hpp"

namespace norvo::ai_connection {

template <class T>
using Result = std::expected<T, std::string>;

inline constexpr const char* kConnectionFailed = "AI_CONNECTION_FAILED";
inline constexpr const char* kNotConnected = "AI_NOT_CONNECTED";
inline constexpr const char* kCancelled = "AI_CONNECTION_CANCELLED";

// A pairing code with the service's claim for it, kept between review and
// approve. Neither field ever reaches the front end.
struct Pairing {
  std::string code;
  std::string claim;
};

// The credentials the service issued for this device.
struct Device {
  std::string deviceId;
  std::string deviceToken;
};

// One running automation-API process. The map entry owns it; removing the
// entry does not end the process, only `stop_api` does.
struct AutomationApiProcess {
  std::uint16_t port = 0;
  std::string token;
  std::string approvalKey;
  std::shared_ptr<ChildProcess> child;
};

using ApiProcesses = std::unordered_map<std::string, AutomationApiProcess>;

class AiConnectionState {
 public:
  // The state as the host registers it: empty, with the build's settings.
  AiConnectionState();
  // For tests: another service origin, trust store, module directory or clock.
  explicit AiConnectionState(ConnectionSettings settings);
  // Stops every automation-API process still recorded, unless that record's
  // lock is unusable.
  ~AiConnectionState();

  AiConnectionState(const AiConnectionState&) = delete;
  AiConnectionState& operator=(const AiConnectionState&) = delete;

  const ConnectionSettings& settings() const { return settings_; }

  // Guards no data: it serialises the operations that compare `generation`
  // before they store, and `stop_local` itself.
  Guarded<std::monostate> op_lock;
  Guarded<std::optional<Pairing>> pairing;
  Guarded<std::optional<Device>> device;
  // Shared so a watcher of an ended process can reach the record without
  // keeping the whole state alive.
  const std::shared_ptr<Guarded<ApiProcesses>> apis = std::make_shared<Guarded<ApiProcesses>>();
  Guarded<Confirmations> confirmations;
  // Raised by one, under `op_lock`, only by `stop_local`.
  std::atomic<std::uint64_t> generation{0};

 private:
  ConnectionSettings settings_;
};

// Runs `fn` on the guarded part; "AI_CONNECTION_FAILED" when the part's lock
// is unusable. `fn` returns a Result, which is passed on.
template <class T, class Fn>
auto with_part(Guarded<T>& part, Fn&& fn) -> std::invoke_result_t<Fn, T&> {
  auto outcome = part.with(std::forward<Fn>(fn));
  if (!outcome) return std::unexpected(std::string(kConnectionFailed));
  return std::move(*outcome);
}

// Runs a command body so that nothing is thrown across the command boundary:
// a failure inside it (which has made any lock it held unusable) answers
// "AI_CONNECTION_FAILED".
template <class Fn>
auto contained(Fn&& fn) noexcept -> std::invoke_result_t<Fn> {
  try {
    return std::forward<Fn>(fn)();
  } catch (...) {
    return std::unexpected(std::string(kConnectionFailed));
  }
}

// Forgets everything that belongs to the current pairing: raises the
// generation, takes the device out, drops the pairing and the confirmations,
// and kills every automation-API process. Returns the device that was paired.
Result<std::optional<Device>> stop_local(AiConnectionState& state);

// Stores a newly issued device unless a disconnect ran since `generation`
// was read (false). The device is consumed either way.
Result<bool> install_device(AiConnectionState& state, std::uint64_t generation, Device device);

// A copy of the paired device, or "AI_NOT_CONNECTED".
Result<Device> device(AiConnectionState& state);

// Kills one automation-API process without waiting for it.
void stop_api(const std::shared_ptr<ChildProcess>& child);

}  // namespace norvo::ai_connection
