#pragma once
// The paired device's channel to the service (long poll and reply) and the
// disconnect that ends the pairing.
#include <string>

#include "norvo/ai_connection/service_client.hpp"
#include "norvo/ai_connection/state.hpp"

namespace norvo::ai_connection {

// The service's answer to a long poll, unchanged.
Result<Json> ai_connection_poll(AiConnectionState& state);

// Sends the result of the assistant request `id`; null on success.
Result<Json> ai_connection_reply(AiConnectionState& state, const std::string& id, const Json& result);

// Forgets everything local first, then revokes the device at the service.
// Null on success; the revocation's error otherwise (the device stays
// forgotten either way).
Result<Json> ai_connection_disconnect(AiConnectionState& state);

}  // namespace norvo::ai_connection
