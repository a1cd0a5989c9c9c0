#pragma once
// The one way to the AI connection service: a POST of one JSON object,
// answered by a JSON value or one upper-case error code.
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "norvo/ai_connection/settings.hpp"
#include "norvo/ai_connection/state.hpp"

namespace norvo::ai_connection {

using Json = nlohmann::json;

// The origin constant without its trailing "/" when it is a plain https
// origin (a host, optionally a port, nothing else); otherwise
// "AI_SERVICE_NOT_CONFIGURED".
Result<std::string> origin(std::string_view constant);

// True when every character is "A"-"Z" or "_" (the empty text passes): the
// only error codes from the service that reach the front end unchanged.
bool is_relayable_code(std::string_view code);

// Posts `body` as compact JSON to the service origin followed by `path`.
// Errors: "AI_CONNECTION_UNAVAILABLE", "AI_SERVICE_NOT_CONFIGURED",
// "AI_RESPONSE_TOO_LARGE", "AI_RESPONSE_INVALID", "AI_CONNECTION_FAILED", or a
// code relayed from the service.
Result<Json> remote(const ConnectionSettings& settings, std::string_view path, const Json& body);

// {configured, connected, connectorUrl}; never fails.
Json ai_connection_info(AiConnectionState& state);

}  // namespace norvo::ai_connection
