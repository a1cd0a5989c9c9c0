/*
 * Keeps the shared connection state consistent while calls and disconnects overlap. stop_local
 * raises the generation and then empties the device, pairing, confirmations and processes under
 * op_lock; install_device takes the same lock and stores a device only if the generation is still
 * the one its caller began with. Work begun before a disconnect can therefore not bring a device
 * back after it. Where both are needed, op_lock is taken first and the lock of a single part
 * inside it.
 */
#include "norvo/ai_connection/state.hpp"

#include <utility>

namespace norvo::ai_connection {

AiConnectionState::AiConnectionState() : AiConnectionState(ConnectionSettings::from_build()) {}

AiConnectionState::AiConnectionState(ConnectionSettings settings) : settings_(std::move(settings)) {
  // check_deadline calls the clock without testing it, so settings passed in without one get the
  // clock of the build.
  if (!settings_.clock) settings_.clock = ConnectionSettings::from_build().clock;
}

AiConnectionState::~AiConnectionState() {
  // A half-changed process record is left alone: killing from it could
  // signal a process that is not ours any more.
  try {
    // An exception leaving a destructor would end the program, so a failure to reach the map is
    // swallowed.
    apis->with([](ApiProcesses& processes) {
      ApiProcesses taken = std::exchange(processes, {});
      for (auto& [media_type, process] : taken) stop_api(process.child);
    });
  } catch (...) {
  }
}

void stop_api(const std::shared_ptr<ChildProcess>& child) {
  if (child) child->kill();
}

// Returns the device it removed, or an empty optional when none was stored, so the credentials are
// not lost with the slot.
Result<std::optional<Device>> stop_local(AiConnectionState& state) {
  return with_part(state.op_lock, [&](std::monostate&) -> Result<std::optional<Device>> {
    // Raised before anything is cleared, and it stays raised if a later step fails, so calls
    // already under way see the disconnect in either case.
    state.generation.fetch_add(1);

    auto taken = with_part(state.device, [](std::optional<Device>& slot) -> Result<std::optional<Device>> {
      return std::exchange(slot, std::nullopt);
    });
    if (!taken) return taken;

    auto cleared = with_part(state.pairing, [](std::optional<Pairing>& slot) -> Result<void> {
      slot.reset();
      return {};
    });
    if (!cleared) return std::unexpected(cleared.error());

    cleared = with_part(state.confirmations, [](Confirmations& open) -> Result<void> {
      open.entries.clear();
      return {};
    });
    if (!cleared) return std::unexpected(cleared.error());

    cleared = with_part(*state.apis, [](ApiProcesses& processes) -> Result<void> {
      // The shared map is emptied before the first kill, so no entry for a stopped process stays
      // in it.
      ApiProcesses stopping = std::exchange(processes, {});
      for (auto& [media_type, process] : stopping) stop_api(process.child);
      return {};
    });
    if (!cleared) return std::unexpected(cleared.error());

    return taken;
  });
}

Result<bool> install_device(AiConnectionState& state, std::uint64_t generation, Device device) {
  return with_part(state.op_lock, [&](std::monostate&) -> Result<bool> {
    // False is not an error: it tells the caller that a disconnect came first and the device was
    // not stored.
    if (state.generation.load() != generation) return false;
    return with_part(state.device, [&](std::optional<Device>& slot) -> Result<bool> {
      slot = std::move(device);
      return true;
    });
  });
}

// Hands out a copy, which a disconnect can outdate at once; long calls therefore compare the
// generation as well.
Result<Device> device(AiConnectionState& state) {
  return with_part(state.device, [](std::optional<Device>& slot) -> Result<Device> {
    if (!slot) return std::unexpected(std::string(kNotConnected));
    return *slot;
  });
}

}  // namespace norvo::ai_connection
