#include "norvo/sidecar/envelope.hpp"

#include "norvo/common/json_reader.hpp"

namespace norvo::sidecar {

IncomingLine read_incoming_line(std::string_view line) {
  auto parsed = norvo::parse_json(line);
  if (!parsed) return IgnoredLine{"unreadable line: " + parsed.error()};
  const Json& value = *parsed;
  if (!value.is_object()) return IgnoredLine{"line is not an object"};
  auto type = value.find("type");
  if (type == value.end() || !type->is_string()) return IgnoredLine{"line has no type"};
  const std::string& kind = type->get_ref<const std::string&>();
  if (kind == "analytics-policy") {
    AnalyticsPolicy policy;
    if (auto it = value.find("excluded"); it != value.end() && it->is_boolean()) policy.excluded = it->get<bool>();
    if (auto it = value.find("enabled"); it != value.end() && it->is_boolean()) policy.enabled = it->get<bool>();
    return policy;
  }
  if (kind != "command") return IgnoredLine{"ignored line of type " + kind.substr(0, 40)};
  auto id = value.find("requestId");
  if (id == value.end() || !id->is_string()) return IgnoredLine{"command without a request id"};
  auto name = value.find("command");
  if (name == value.end() || !name->is_string()) {
    return UnanswerableCommand{id->get<std::string>(), "The request did not name a command."};
  }
  CommandEnvelope command{id->get<std::string>(), name->get<std::string>(), nullptr};
  if (auto it = value.find("payload"); it != value.end()) command.payload = *it;
  return command;
}

std::string ready_line(const std::string& instance_id) {
  return norvo::to_compact_json(
      Json{{"type", "ready"}, {"protocolVersion", kProtocolVersion}, {"instanceId", instance_id}});
}

std::string response_line(const std::string& request_id, const std::string& command,
                          const std::optional<Json>& payload, const std::string& error) {
  Json envelope{{"type", "response"}, {"requestId", request_id}, {"command", command}};
  if (payload) {
    envelope["ok"] = true;
    envelope["payload"] = *payload;
  } else {
    envelope["ok"] = false;
    envelope["error"] = error;
  }
  return norvo::to_compact_json(envelope);
}

std::string event_line(const std::string& event, const Json& payload) {
  return norvo::to_compact_json(Json{{"type", "event"}, {"event", event}, {"payload", payload}});
}

std::string fatal_error_line(const std::string& message, const std::string& detail) {
  return norvo::to_compact_json(Json{{"type", "fatal-error"}, {"message", message}, {"detail", detail}});
}

}  // namespace norvo::sidecar
