/*
 * Opens, cancels and uses up one-time confirmations, each tied to one request, the paired device
 * and a generation. Opening stores a digest of the request under a fresh id; consuming computes
 * the digest again from the request it is handed and compares the two. Both hold `op_lock`
 * throughout, so `stop_local` cannot run between their checks and the change to the entries.
 */
#include "norvo/ai_connection/confirmation_commands.hpp"

#include <algorithm>

#include "json_members.hpp"

namespace norvo::ai_connection {

namespace {

using nlohmann::json;

constexpr const char* kClockUnavailable = "CLOCK_UNAVAILABLE";

}  // namespace

Result<json> ai_connection_confirmation_open(AiConnectionState& state, const json& request) {
  return contained([&]() -> Result<json> {
    return with_part(state.op_lock, [&](std::monostate&) -> Result<json> {
      auto paired = device(state);
      if (!paired) return std::unexpected(paired.error());
      // Read under `op_lock`, which is held whenever the number is raised, so it belongs to the
      // same pairing as the device above.
      const std::uint64_t generation = state.generation.load();
      return with_part(state.confirmations, [&](Confirmations& open) -> Result<json> {
        auto now = state.settings().clock();
        if (!now) return std::unexpected(std::string(kClockUnavailable));
        const std::string* method = string_member(request, "method");
        const std::string* path = string_member(request, "path");
        if (method == nullptr || path == nullptr) return std::unexpected(std::string("INVALID_REQUEST"));
        if (!requires_approval(*method, *path)) return std::unexpected(std::string("CONFIRMATION_NOT_REQUIRED"));
        auto digest = confirmation_digest(request);
        if (!digest) return std::unexpected(digest.error());
        auto opened = open.open(*now, paired->deviceId, *digest, generation);
        if (!opened) return std::unexpected(opened.error());
        return json{{"id", opened->id}, {"expires", opened->expiresAt}};
      });
    });
  });
}

// Needs no pairing, and an unknown or already used id also answers null, since erasing a missing
// key does nothing.
Result<json> ai_connection_confirmation_cancel(AiConnectionState& state, const std::string& id) {
  return contained([&]() -> Result<json> {
    return with_part(state.confirmations, [&](Confirmations& open) -> Result<json> {
      open.entries.erase(id);
      return json(nullptr);
    });
  });
}

Result<json> ai_connection_confirmation_consume(AiConnectionState& state, const std::string& id, const json& request) {
  return contained([&]() -> Result<json> {
    const std::string* media_type = string_member(request, "mediaType");
    // Other media types are turned away before the entry is touched, so their confirmation stays
    // open for a direct call of `consume_confirmation`.
    if (media_type == nullptr || *media_type != "watchdog") {
      return std::unexpected(std::string("CONFIRMATION_CONSUMED_BY_SIGNER"));
    }
    auto consumed = consume_confirmation(state, id, request, state.generation.load());
    if (!consumed) return std::unexpected(consumed.error());
    return json(nullptr);
  });
}

Result<void> consume_confirmation(AiConnectionState& state, const std::string& id, const json& request,
                                  std::uint64_t generation) {
  return with_part(state.op_lock, [&](std::monostate&) -> Result<void> {
    auto paired = device(state);
    if (!paired) return std::unexpected(paired.error());
    return with_part(state.confirmations, [&](Confirmations& open) -> Result<void> {
      // A caller may read its number before `op_lock` is taken. If a disconnect and a new pairing
      // came in between, the device check passes but the numbers differ, say 3 against 4.
      if (state.generation.load() != generation) {
        open.entries.erase(id);
        return std::unexpected(std::string(kCancelled));
      }
      auto now = state.settings().clock();
      if (!now) return std::unexpected(std::string(kClockUnavailable));

      auto found = open.entries.find(id);
      if (found == open.entries.end()) return std::unexpected(std::string("CONFIRMATION_INVALID_OR_USED"));
      // Used up from here on, whatever the outcome of the checks below.
      const PendingConfirmation pending = std::move(found->second);
      open.entries.erase(found);

      // The expiry moment itself is too late: with `expiresAt` 5000, a clock of 4999 passes and
      // 5000 fails.
      if (pending.expiresAt <= *now) return std::unexpected(std::string("CONFIRMATION_EXPIRED"));
      if (pending.deviceId != paired->deviceId || pending.generation != generation) {
        return std::unexpected(std::string("CONFIRMATION_WRONG_DEVICE"));
      }
      auto digest = confirmation_digest(request);
      if (!digest) return std::unexpected(digest.error());
      if (*digest != pending.digest) return std::unexpected(std::string("CONFIRMATION_SCOPE_CHANGED"));
      return {};
    });
  });
}

}  // namespace norvo::ai_connection
