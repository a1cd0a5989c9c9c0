#include "norvo/common/json_reader.hpp"

namespace norvo {

namespace {

// Depth is checked by a cheap pre-scan so nlohmann's recursive parser never
// sees a document deeper than the limit.
bool within_depth(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > max_depth) return false;
        break;
      case ']':
      case '}':
        --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

}  // namespace

std::expected<Json, std::string> parse_json(std::string_view text, int max_depth) {
  // The parser below takes a NUL byte for the end of its input and would
  // accept whatever follows one unseen. A raw NUL is never part of a JSON
  // text (strings must escape it), so such a text is refused whole.
  if (text.find('\0') != std::string_view::npos) {
    return std::unexpected(std::string("not valid JSON"));
  }
  if (!within_depth(text, max_depth)) {
    return std::unexpected(std::string("JSON nesting is too deep"));
  }
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    return std::unexpected(std::string("not valid JSON"));
  }
  return value;
}

std::string to_compact_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace norvo
