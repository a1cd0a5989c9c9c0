#pragma once
// Pairing this device with the AI connection service by a code: review keeps
// the service's claim for the code, approve trades code and claim for the
// device's credentials.
#include <string>

#include "norvo/ai_connection/service_client.hpp"
#include "norvo/ai_connection/state.hpp"

namespace norvo::ai_connection {

// True for exactly 64 ASCII hexadecimal digits, either case.
bool is_pairing_code(std::string_view code);

// {client, callback, expires} as the service reported them (null where
// absent). Errors: "PAIRING_INVALID", "DISCONNECT_BEFORE_PAIRING",
// "PAIRING_CANCELLED", "AI_CONNECTION_FAILED" and the errors of `remote`.
Result<Json> ai_connection_review(AiConnectionState& state, const std::string& code);

// Null once the issued device is installed. Errors: "PAIRING_NOT_REVIEWED",
// "PAIRING_INVALID", "PAIRING_CANCELLED", "AI_CONNECTION_FAILED" and the
// errors of `remote`.
Result<Json> ai_connection_approve(AiConnectionState& state);

}  // namespace norvo::ai_connection
