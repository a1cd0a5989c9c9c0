/*
 * Turns a pairing code into stored device credentials in two steps. The review sends the code to
 * the service and keeps the claim it gets back in the shared state; the approval takes that claim
 * out again, exchanges it for a device id and token, and has them installed. Both steps read the
 * generation counter before anything else, and it is compared again under the operation lock
 * before a result is stored, so a disconnect during a service call turns the outcome into a
 * cancellation.
 */
#include "norvo/ai_connection/pairing.hpp"

#include <utility>

#include "json_members.hpp"

namespace norvo::ai_connection {

namespace {

constexpr const char* kPairingInvalid = "PAIRING_INVALID";
constexpr const char* kPairingCancelled = "PAIRING_CANCELLED";

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Gives a copy, with JSON null standing in for an absent member, so the review result has the same
// keys whatever the service left out.
Json member_or_null(const Json& object, const char* key) {
  const Json* value = member(object, key);
  return value != nullptr ? *value : Json(nullptr);
}

}  // namespace

// Accepts exactly 64 hexadecimal digits of either case; the length test comes first, so an empty
// or short code never reaches the loop.
bool is_pairing_code(std::string_view code) {
  if (code.size() != 64) return false;
  for (char c : code) {
    if (!is_hex_digit(c)) return false;
  }
  return true;
}

Result<Json> ai_connection_review(AiConnectionState& state, const std::string& code) {
  return contained([&]() -> Result<Json> {
    const std::uint64_t generation = state.generation.load();
    if (!is_pairing_code(code)) return std::unexpected(std::string(kPairingInvalid));

    // A state that already holds a device refuses a new pairing before the code is sent anywhere.
    // The result has two layers: an error when the slot could not be reached, otherwise a bool
    // telling whether it is filled.
    auto paired = with_part(state.device, [](std::optional<Device>& slot) -> Result<bool> { return slot.has_value(); });
    if (!paired) return std::unexpected(paired.error());
    if (*paired) return std::unexpected(std::string("DISCONNECT_BEFORE_PAIRING"));

    auto answer = remote(state.settings(), "/pair/review", Json{{"code", code}});
    if (!answer) return std::unexpected(answer.error());
    // Points into `*answer`, which must therefore stay alive until the lambda below has copied the
    // claim into the slot.
    const std::string* claim = string_member(*answer, "claim");
    if (claim == nullptr) return std::unexpected(std::string(kPairingInvalid));

    // Taken only after the service call, so a disconnect need not wait for the network. Holding it
    // across both the check and the store keeps stop_local, which raises the generation under the
    // same lock, from running between them and leaving a pairing behind.
    return with_part(state.op_lock, [&](std::monostate&) -> Result<Json> {
      if (state.generation.load() != generation) return std::unexpected(std::string(kPairingCancelled));
      auto stored = with_part(state.pairing, [&](std::optional<Pairing>& slot) -> Result<void> {
        slot = Pairing{code, *claim};
        return {};
      });
      if (!stored) return std::unexpected(stored.error());
      return Json{{"client", member_or_null(*answer, "client")},
                  {"callback", member_or_null(*answer, "callback")},
                  {"expires", member_or_null(*answer, "expires")}};
    });
  });
}

Result<Json> ai_connection_approve(AiConnectionState& state) {
  return contained([&]() -> Result<Json> {
    const std::uint64_t generation = state.generation.load();

    // The pairing is used up here, whatever follows: another approval needs
    // another review.
    auto taken = with_part(state.pairing, [](std::optional<Pairing>& slot) -> Result<std::optional<Pairing>> {
      // Reading and emptying happen in one step, so of two approvals at the same time only one
      // gets the pairing; the other ends in PAIRING_NOT_REVIEWED.
      return std::exchange(slot, std::nullopt);
    });
    if (!taken) return std::unexpected(taken.error());
    if (!*taken) return std::unexpected(std::string("PAIRING_NOT_REVIEWED"));
    const Pairing pairing = std::move(**taken);

    auto answer = remote(state.settings(), "/pair/approve",
                         Json{{"claim", pairing.claim}, {"code", pairing.code}, {"consent", true}});
    if (!answer) return std::unexpected(answer.error());
    const std::string* device_id = string_member(*answer, "deviceId");
    if (device_id == nullptr) return std::unexpected(std::string(kPairingInvalid));
    const std::string* device_token = string_member(*answer, "deviceToken");
    if (device_token == nullptr) return std::unexpected(std::string(kPairingInvalid));

    // Kept apart from the device handed to the state, which is consumed even
    // when it is not stored, so the credentials can still be revoked.
    const Json revocation{{"deviceId", *device_id}, {"deviceToken", *device_token}};
    auto installed = install_device(state, generation, Device{*device_id, *device_token});
    if (!installed) return std::unexpected(installed.error());
    if (!*installed) {
      // A disconnect ran while the service was issuing these credentials; they
      // must not stay valid at the service with nobody holding them.
      (void)remote(state.settings(), "/device/revoke", revocation);
      // The result of the revocation is dropped: the caller is told of the cancellation whether or
      // not the service could be reached.
      return std::unexpected(std::string(kPairingCancelled));
    }
    return Json(nullptr);
  });
}

}  // namespace norvo::ai_connection
