#pragma once
// The commands through which the front end opens, withdraws and (for watch
// folder requests) uses app confirmations, and the check the relay uses.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "norvo/ai_connection/state.hpp"

namespace norvo::ai_connection {

// Uses up the confirmation `id` for `request` if it is open, unexpired, made
// for the paired device in `generation`, and for this very request.
Result<void> consume_confirmation(AiConnectionState& state, const std::string& id, const nlohmann::json& request,
                                  std::uint64_t generation);

// {id, expires} of a new confirmation for a state-changing request.
Result<nlohmann::json> ai_connection_confirmation_open(AiConnectionState& state, const nlohmann::json& request);

// Null, whether or not `id` was open.
Result<nlohmann::json> ai_connection_confirmation_cancel(AiConnectionState& state, const std::string& id);

// Null once a watch-folder request's confirmation is used up; the relay uses
// the confirmations of every other media type itself.
Result<nlohmann::json> ai_connection_confirmation_consume(AiConnectionState& state, const std::string& id,
                                                          const nlohmann::json& request);

}  // namespace norvo::ai_connection
