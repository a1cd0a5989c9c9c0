/*
 * Carries a command's single answer back to its caller and reads typed arguments out of a call.
 * The resolve and reject forms all end in respond, whose one-shot state passes on the first answer
 * and ignores later ones. The argument readers return either the value or an error text that names
 * the key and the command, ready to be given to reject.
 */
#include "webshell/command.hpp"

#include "one_shot.hpp"

namespace webshell {

struct Responder::State : detail::OneShot<CommandResult> {
  using OneShot::OneShot;
};

Responder::Responder(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

// A responder dropped without an answer rejects the call, so the page is not left waiting. One
// whose state was moved away stays silent, because the new holder now owes the answer.
Responder::~Responder() {
  if (state_ && !answered()) {
    respond(CommandError{"the command ended without an answer"});
  }
}

void Responder::respond(CommandResult result) {
  if (state_) state_->send(std::move(result));
}

void Responder::resolve(Json value) { respond(std::move(value)); }
void Responder::resolve_bytes(Bytes bytes) { respond(std::move(bytes)); }
void Responder::resolve_json_text(std::string text) { respond(JsonText{std::move(text)}); }
void Responder::reject(std::string message) { respond(CommandError{std::move(message)}); }

bool Responder::answered() const { return !state_ || state_->answered(); }

std::string argument_error(const CommandCall& call, std::string_view key, std::string_view reason) {
  std::string out = "invalid args `";
  out += key;
  out += "` for command `";
  out += call.name;
  out += "`: ";
  out += reason;
  return out;
}

namespace {

// Null covers both a missing key and arguments that are not an object. The pointer refers into
// call.args, so it holds only while those arguments stay unchanged.
const Json* find_arg(const CommandCall& call, std::string_view key) {
  if (!call.args.is_object()) return nullptr;
  auto it = call.args.find(std::string(key));
  if (it == call.args.end()) return nullptr;
  return &*it;
}

}  // namespace

std::expected<std::string, std::string> arg_string(const CommandCall& call, std::string_view key) {
  const Json* v = find_arg(call, key);
  if (v == nullptr) return std::unexpected(argument_error(call, key, "command is missing required key"));
  if (!v->is_string()) return std::unexpected(argument_error(call, key, "expected a string"));
  return v->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> arg_optional_string(const CommandCall& call,
                                                                           std::string_view key) {
  const Json* v = find_arg(call, key);
  // A missing key and an explicit null both mean "no value"; a value of another type is still an
  // error.
  if (v == nullptr || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return std::unexpected(argument_error(call, key, "expected a string or null"));
  return std::optional<std::string>(v->get<std::string>());
}

std::expected<bool, std::string> arg_bool(const CommandCall& call, std::string_view key) {
  const Json* v = find_arg(call, key);
  if (v == nullptr) return std::unexpected(argument_error(call, key, "command is missing required key"));
  if (!v->is_boolean()) return std::unexpected(argument_error(call, key, "expected a boolean"));
  return v->get<bool>();
}

std::expected<std::optional<std::uint64_t>, std::string> arg_optional_u64(const CommandCall& call,
                                                                          std::string_view key) {
  const Json* v = find_arg(call, key);
  if (v == nullptr || v->is_null()) return std::optional<std::uint64_t>{};
  if (v->is_number_unsigned()) return std::optional<std::uint64_t>(v->get<std::uint64_t>());
  // A non-negative integer can also be stored as signed, for example when C++ code built the value
  // from an int. A signed 5 is accepted here, while -5 falls through to the error.
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0) {
    return std::optional<std::uint64_t>(static_cast<std::uint64_t>(v->get<std::int64_t>()));
  }
  // Negative, fractional and non-numeric values are refused.
  return std::unexpected(argument_error(call, key, "expected an unsigned 64-bit integer"));
}

std::expected<Json, std::string> arg_json(const CommandCall& call, std::string_view key) {
  const Json* v = find_arg(call, key);
  if (v == nullptr) return std::unexpected(argument_error(call, key, "command is missing required key"));
  // An explicit null counts as a value here and is returned; only absence is an error.
  return *v;
}

}  // namespace webshell
