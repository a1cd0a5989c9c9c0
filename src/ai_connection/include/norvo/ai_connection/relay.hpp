#pragma once
// The relay of one AI assistant request to the local automation API of a
// module process: checks, deadline, confirmation, process start, health
// wait, signature, and the capped answer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "norvo/ai_connection/state.hpp"

namespace norvo::ai_connection {

// Success while `expires` (ms since the epoch) lies after the current
// millisecond. "CLOCK_UNAVAILABLE", "COMMAND_DEADLINE_REQUIRED" (no deadline
// where one is required), or "COMMAND_EXPIRED".
Result<void> check_deadline(const WallClock& clock, std::optional<std::uint64_t> expires, bool required);

// 1 to 256 bytes, a leading "/", no "..", and only ASCII letters, digits,
// "/", "_" and "-".
bool is_relayable_path(std::string_view path);

// {"status", "data"} of the module's answer, for every HTTP status.
Result<nlohmann::json> ai_connection_api(AiConnectionState& state, const nlohmann::json& request,
                                         std::optional<std::uint64_t> expires);

}  // namespace norvo::ai_connection
