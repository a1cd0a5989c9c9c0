#include "norvo/preset_library/reply_scanner.hpp"

#include "norvo/common/json_reader.hpp"

namespace norvo::preset_library {

namespace {

bool json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

void ReplyScanner::append(std::string_view chunk) {
  std::size_t from = buffer_.size();
  buffer_.append(chunk);
  for (std::size_t i = from; i < buffer_.size() && state_ != State::Dead; ++i) step(buffer_[i], i);
}

void ReplyScanner::step(char c, std::size_t pos) {
  switch (state_) {
    case State::Leading:
      if (json_space(c)) return;
      value_begin_ = pos;
      if (c == '{' || c == '[') {
        state_ = State::Container;
        depth_ = 1;
      } else if (c == '"') {
        state_ = State::TopString;
      } else {
        state_ = State::Scalar;
      }
      return;
    case State::Container:
      if (in_string_) {
        if (escaped_) {
          escaped_ = false;
        } else if (c == '\\') {
          escaped_ = true;
        } else if (c == '"') {
          in_string_ = false;
        }
      } else if (c == '"') {
        in_string_ = true;
      } else if (c == '{' || c == '[') {
        ++depth_;
      } else if ((c == '}' || c == ']') && --depth_ == 0) {
        state_ = State::After;
        value_end_ = pos + 1;
      }
      return;
    case State::TopString:
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        state_ = State::After;
        value_end_ = pos + 1;
      }
      return;
    case State::Scalar:
      // A bare number or literal ends at white space; any structure after it
      // can never make the output one document.
      if (json_space(c)) {
        state_ = State::After;
        value_end_ = pos;
      } else if (c == '{' || c == '[' || c == '"' || c == '}' || c == ']' || c == ',' || c == ':') {
        state_ = State::Dead;
      }
      return;
    case State::After:
      if (!json_space(c)) state_ = State::Dead;
      return;
    case State::Dead:
      return;
  }
}

std::optional<nlohmann::json> ReplyScanner::complete() {
  if (state_ == State::Scalar) {
    // A bare scalar is complete whenever what has arrived parses; it is the
    // only shape that has to be tried more than once, and it is short.
    auto parsed = parse_json(std::string_view(buffer_).substr(value_begin_));
    if (parsed) return std::move(*parsed);
    return std::nullopt;
  }
  if (state_ != State::After) return std::nullopt;
  if (!checked_) {
    checked_ = true;
    auto parsed = parse_json(std::string_view(buffer_).substr(value_begin_, value_end_ - value_begin_));
    if (parsed) {
      document_ = std::move(*parsed);
    } else {
      // The closed value is not JSON; no later output can change that.
      state_ = State::Dead;
      return std::nullopt;
    }
  }
  return document_;
}

}  // namespace norvo::preset_library
