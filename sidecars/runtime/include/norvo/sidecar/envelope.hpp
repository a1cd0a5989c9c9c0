#pragma once
// The envelopes of the line protocol: one JSON object per line, with a string
// `type`. Building and reading them is kept apart from any I/O.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace norvo::sidecar {

using Json = nlohmann::json;

inline constexpr int kProtocolVersion = 1;

struct CommandEnvelope {
  std::string request_id;
  std::string command;
  Json payload;  // null when the envelope carried none
};

struct AnalyticsPolicy {
  bool excluded = false;
  bool enabled = false;
};

// A line that is not for us (unknown type, not an object) or that cannot be
// answered, with a short reason for the log.
struct IgnoredLine {
  std::string reason;
};

// A command line whose `requestId` is readable but whose `command` is not:
// it still gets its one response.
struct UnanswerableCommand {
  std::string request_id;
  std::string reason;
};

using IncomingLine = std::variant<CommandEnvelope, AnalyticsPolicy, UnanswerableCommand, IgnoredLine>;

IncomingLine read_incoming_line(std::string_view line);

std::string ready_line(const std::string& instance_id);
std::string response_line(const std::string& request_id, const std::string& command,
                          const std::optional<Json>& payload, const std::string& error);
std::string event_line(const std::string& event, const Json& payload);
std::string fatal_error_line(const std::string& message, const std::string& detail);

}  // namespace norvo::sidecar
