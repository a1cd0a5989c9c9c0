/*
 * Carries the paired device's calls to the service: poll, reply and revoke. Poll and reply work on
 * a copy of the device, so no lock is held while the service answers, and a disconnect can go
 * ahead meanwhile.
 */
#include "norvo/ai_connection/device_channel.hpp"

namespace norvo::ai_connection {

Result<Json> ai_connection_poll(AiConnectionState& state) {
  return contained([&]() -> Result<Json> {
    auto paired = device(state);
    if (!paired) return std::unexpected(paired.error());
    return remote(state.settings(), "/device/poll",
                  Json{{"deviceId", paired->deviceId}, {"deviceToken", paired->deviceToken}, {"wait", true}});
  });
}

Result<Json> ai_connection_reply(AiConnectionState& state, const std::string& id, const Json& result) {
  return contained([&]() -> Result<Json> {
    auto paired = device(state);
    if (!paired) return std::unexpected(paired.error());
    auto answer = remote(
        state.settings(), "/device/reply",
        Json{{"deviceId", paired->deviceId}, {"deviceToken", paired->deviceToken}, {"id", id}, {"result", result}});
    if (!answer) return std::unexpected(answer.error());
    return Json(nullptr);
  });
}

Result<Json> ai_connection_disconnect(AiConnectionState& state) {
  return contained([&]() -> Result<Json> {
    auto stopped = stop_local(state);
    if (!stopped) return std::unexpected(stopped.error());
    // With nothing paired there is nothing to revoke, so a repeated disconnect succeeds without a
    // service call.
    if (!*stopped) return Json(nullptr);
    // Nothing is kept for a retry: the local pairing is already gone, and the
    // credentials go out of scope with this call.
    const Device& revoked = **stopped;
    auto answer = remote(state.settings(), "/device/revoke",
                         Json{{"deviceId", revoked.deviceId}, {"deviceToken", revoked.deviceToken}});
    // An error here means only that the revoke call failed. The device is already forgotten
    // locally, so calling again answers null and doesn't repeat the revoke.
    if (!answer) return std::unexpected(answer.error());
    return Json(nullptr);
  });
}

}  // namespace norvo::ai_connection
