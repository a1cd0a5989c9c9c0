#pragma once
// The automation-API processes: one module process per media type, started
// on the first request that needs it with its own loopback port, bearer
// token and approval key, and forgotten when it ends.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "norvo/ai_connection/state.hpp"

namespace norvo::ai_connection {

// The module executable that serves `mediaType` ("audio", "image", "video",
// "cleanup", exact bytes), or "UNSUPPORTED_ENGINE".
Result<std::string> module_binary(std::string_view mediaType);

struct ApiEndpoint {
  std::uint16_t port = 0;
  std::string token;
  std::string approvalKey;
};

// The endpoint of the running process for `mediaType`, started now if there
// is none. `generation` is the value read when the request began; a
// disconnect since then gives "AI_CONNECTION_CANCELLED" and starts nothing.
Result<ApiEndpoint> ensure_api(AiConnectionState& state, const std::string& mediaType, const std::string& program,
                               std::uint64_t generation);

// Waits for `child` to end, then removes the entry of `mediaType` if it is
// still this process's. Runs detached; gives up silently when the record's
// lock is unusable or the record is gone.
void watch_api_process(const std::weak_ptr<Guarded<ApiProcesses>>& apis, std::string mediaType,
                       std::shared_ptr<ChildProcess> child);

}  // namespace norvo::ai_connection
