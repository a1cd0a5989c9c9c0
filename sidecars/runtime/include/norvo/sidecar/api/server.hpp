#pragma once
// The "--api" mode of a module executable: the automation API over plain
// HTTP/1.1 on 127.0.0.1, one request per connection, served by a fixed set
// of worker threads. It runs until a stop signal, the end of standard input
// when that is a pipe or socket the host holds open, or the death of the
// process that started it.
#include <cstdint>
#include <optional>
#include <string_view>

#include "norvo/sidecar/command.hpp"

namespace norvo::sidecar::api {

inline constexpr int kConnectionWorkers = 8;
inline constexpr std::size_t kMaxWaitingConnections = 32;
// The whole request (head and body) must arrive within this time, so a
// client that trickles bytes cannot hold a worker.
inline constexpr int kRequestDeadlineMs = 10000;
inline constexpr int kWriteTimeoutMs = 5000;

// "--port=N" with N a decimal from 1 to 65535 written without a sign.
std::optional<std::uint16_t> parse_port_argument(std::string_view argument);

// The whole mode, from "--api --port=N" to the exit status. The bearer token
// and the approval key come from the environment.
int run_api_mode(int argc, char** argv, const Module& module);

}  // namespace norvo::sidecar::api
