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

// The front end asks the process to stop: it ends the way the end of its
// standard input ends it, stopping runs and removing their unfinished files.
struct StopRequest {};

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

using IncomingLine = std::variant<CommandEnvelope, AnalyticsPolicy, StopRequest, UnanswerableCommand, IgnoredLine>;

IncomingLine read_incoming_line(std::string_view line);

// The string value of `key` among the members of the outer object of a line
// that may not parse as a whole (or that is cut short): how the id of a
// broken or oversized command is still found. Nothing when the key is
// missing, its value is not a clean string, or the text ends first.
std::optional<std::string> top_level_string(std::string_view text, std::string_view key);

// One sentence for the person on why a line could not be read (invalid
// UTF-8, nesting too deep, a number out of range, a lone surrogate escape,
// or plain invalid JSON). It never quotes the line.
std::string unreadable_reason(std::string_view line);

std::string ready_line(const std::string& instance_id);
// The payload is taken by value: a reply moved in is written without a
// copy, however large it is.
std::string response_line(const std::string& request_id, const std::string& command, std::optional<Json> payload,
                          const std::string& error);
std::string event_line(const std::string& event, const Json& payload);
std::string fatal_error_line(const std::string& message, const std::string& detail);

}  // namespace norvo::sidecar
