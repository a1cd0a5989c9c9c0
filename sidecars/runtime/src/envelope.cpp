/*
 * Translates between lines of JSON text and the messages a module process handles.
 * read_incoming_line parses a line and sorts it into a command, a policy, a stop request, an
 * ignored line or a command that can only be answered with an error. When parsing fails, a small
 * scanner still looks for the request id in the raw text, and unreadable_reason finds the message
 * to send back. The remaining functions build the outgoing lines, each as compact JSON with a type
 * member.
 */
#include "norvo/sidecar/envelope.hpp"

#include "norvo/common/json_reader.hpp"
#include "norvo/common/text.hpp"

namespace norvo::sidecar {

namespace {

void skip_white(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n')) ++pos;
}

// The end of the string token that opens at `pos` (one past its closing
// quote), or npos when the text ends inside it.
std::size_t string_end(std::string_view text, std::size_t pos) {
  // An escaped character is stepped over, so the quote in \" does not end the token.
  for (std::size_t i = pos + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// A string token read on its own; nothing when it is not a clean string.
std::optional<std::string> decode_string(std::string_view token) {
  // The real parser does the decoding, so escapes in keys and values are resolved before they are
  // compared or returned.
  auto value = norvo::parse_json(token, 1);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

}  // namespace

// Works on text that is not valid JSON as long as the damage comes after the wanted member:
// {"requestId":"r1","payload":{oops still gives r1 for "requestId". The first matching key
// decides, and a value that is not a string gives nothing.
std::optional<std::string> top_level_string(std::string_view text, std::string_view key) {
  std::size_t pos = 0;
  skip_white(text, pos);
  if (pos >= text.size() || text[pos] != '{') return std::nullopt;
  int depth = 0;
  // Walks the tokens, watching only the members of the outer object: a key
  // at depth 1 followed by a colon and a string.
  while (pos < text.size()) {
    char c = text[pos];
    if (c == '"') {
      // Strings are skipped as whole tokens, so braces inside them do not change the depth.
      std::size_t end = string_end(text, pos);
      if (end == std::string_view::npos) return std::nullopt;
      std::string_view token = text.substr(pos, end - pos);
      pos = end;
      if (depth != 1) continue;
      std::size_t after = pos;
      skip_white(text, after);
      // A string with no colon after it is a value, not a key, so a value that happens to equal
      // the key is passed over.
      if (after >= text.size() || text[after] != ':') continue;
      auto name = decode_string(token);
      if (!name || *name != key) continue;
      ++after;
      skip_white(text, after);
      if (after >= text.size() || text[after] != '"') return std::nullopt;
      std::size_t value_end = string_end(text, after);
      if (value_end == std::string_view::npos) return std::nullopt;
      return decode_string(text.substr(after, value_end - after));
    }
    if (c == '{' || c == '[') ++depth;
    if (c == '}' || c == ']') {
      // The scan stops where the outer object closes; text after it is not searched.
      if (--depth <= 0) return std::nullopt;
    }
    ++pos;
  }
  return std::nullopt;
}

// Meant for a line that has already failed to parse. The tests run from the most specific cause to
// the general message at the end.
std::string unreadable_reason(std::string_view line) {
  if (!norvo::is_valid_utf8(line)) return "The request could not be read: it is not valid UTF-8 text.";
  auto parsed = norvo::parse_json(line);
  // Depth is tested first because the plain parse below does not apply this limit and could accept
  // the line.
  if (!parsed && parsed.error() == "JSON nesting is too deep") {
    return "The request could not be read: it is nested more than " + std::to_string(norvo::kDefaultJsonDepthLimit) +
           " levels deep.";
  }
  try {
    // Parsed only for the exception it throws, whose type tells a number that is too large from a
    // syntax error.
    Json ignored = Json::parse(line);
  } catch (const Json::out_of_range&) {
    return "The request could not be read: it holds a number too large to represent.";
  } catch (const Json::parse_error& error) {
    if (std::string_view(error.what()).find("surrogate") != std::string_view::npos) {
      return "The request could not be read: it holds a \\u escape for half of a character (a lone surrogate).";
    }
  } catch (const std::exception&) {
  }
  return "The request could not be read: it is not valid JSON.";
}

IncomingLine read_incoming_line(std::string_view line) {
  auto parsed = norvo::parse_json(line);
  if (!parsed) {
    // A command whose id can still be read gets its one answer, so the page
    // need not wait out its own time limit.
    auto type = top_level_string(line, "type");
    auto id = top_level_string(line, "requestId");
    // A missing or unreadable type still counts as a command here, because the sender may be
    // waiting on that id. A line that clearly has another type is only ignored.
    if (id && (!type || *type == "command")) return UnanswerableCommand{*id, unreadable_reason(line)};
    return IgnoredLine{"unreadable line: " + parsed.error()};
  }
  const Json& value = *parsed;
  if (!value.is_object()) return IgnoredLine{"line is not an object"};
  auto type = value.find("type");
  if (type == value.end() || !type->is_string()) return IgnoredLine{"line has no type"};
  const std::string& kind = type->get_ref<const std::string&>();
  if (kind == "analytics-policy") {
    // A flag that is absent or not a boolean keeps the default from AnalyticsPolicy.
    AnalyticsPolicy policy;
    if (auto it = value.find("excluded"); it != value.end() && it->is_boolean()) policy.excluded = it->get<bool>();
    if (auto it = value.find("enabled"); it != value.end() && it->is_boolean()) policy.enabled = it->get<bool>();
    return policy;
  }
  if (kind == "shutdown") return StopRequest{};
  // The type comes from the sender and may be very long, so only its first 40 bytes go into the
  // note.
  if (kind != "command") return IgnoredLine{"ignored line of type " + kind.substr(0, 40)};
  auto id = value.find("requestId");
  if (id == value.end() || !id->is_string()) return IgnoredLine{"command without a request id"};
  auto name = value.find("command");
  if (name == value.end() || !name->is_string()) {
    // The id is known at this point, so the sender gets an error and not silence.
    return UnanswerableCommand{id->get<std::string>(), "The request did not name a command."};
  }
  // The payload starts as JSON null, which is what a command sent without one carries.
  CommandEnvelope command{id->get<std::string>(), name->get<std::string>(), nullptr};
  if (auto it = value.find("payload"); it != value.end()) command.payload = *it;
  return command;
}

std::string ready_line(const std::string& instance_id) {
  return norvo::to_compact_json(
      Json{{"type", "ready"}, {"protocolVersion", kProtocolVersion}, {"instanceId", instance_id}});
}

// Whether `payload` is set decides success, not what it holds: a payload of JSON null still gives
// "ok": true. `error` is used only when there is no payload.
std::string response_line(const std::string& request_id, const std::string& command, std::optional<Json> payload,
                          const std::string& error) {
  Json envelope{{"type", "response"}, {"requestId", request_id}, {"command", command}};
  if (payload) {
    envelope["ok"] = true;
    envelope["payload"] = std::move(*payload);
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
