#pragma once
// One command call from the page and the one-shot responder that answers it.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace webshell {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

class AppHandle;

// What a command answers: a JSON value, raw bytes (an ArrayBuffer on the page),
// one error string, or JSON text the command wrote itself.
struct CommandError {
  std::string message;
};
// One JSON value as text, sent to the page byte for byte. `Json` keeps object
// keys sorted, so a record whose member order is part of its format is
// written by its own writer and answered in this form.
struct JsonText {
  std::string text;
};
using CommandResult = std::variant<Json, Bytes, CommandError, JsonText>;

// Answers one call exactly once. Safe to move to and use from any thread; the
// shell delivers the answer to the page on the main thread. A responder that
// is destroyed without answering rejects the call, so a page never waits on a
// dropped command.
class Responder {
 public:
  using Sink = std::function<void(CommandResult)>;

  Responder() = default;
  explicit Responder(Sink sink);
  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&&) noexcept = default;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  void resolve(Json value);
  void resolve_bytes(Bytes bytes);
  void resolve_json_text(std::string text);
  void reject(std::string message);
  void respond(CommandResult result);
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct CommandCall {
  std::string name;
  Json args = Json::object();  // always an object
  Bytes raw_body;              // set instead of `args` when the page sent raw bytes
  // Headers the page added with the call's options (names in lower case).
  std::vector<std::pair<std::string, std::string>> headers;
  std::string webview_label;
  Responder responder;
};

// The host's handler for commands that are not a plugin's: returns false when
// it does not know the name (the shell then answers "command not found").
using InvokeHandler = std::function<bool(AppHandle& app, CommandCall& call)>;

// Argument readers with the shell's own error wording, which names the
// command and the key but never the value.
std::string argument_error(const CommandCall& call, std::string_view key, std::string_view reason);
std::expected<std::string, std::string> arg_string(const CommandCall& call, std::string_view key);
std::expected<std::optional<std::string>, std::string> arg_optional_string(const CommandCall& call,
                                                                           std::string_view key);
std::expected<bool, std::string> arg_bool(const CommandCall& call, std::string_view key);
std::expected<std::optional<std::uint64_t>, std::string> arg_optional_u64(const CommandCall& call,
                                                                          std::string_view key);
// Any JSON value, null included, but the key must be present.
std::expected<Json, std::string> arg_json(const CommandCall& call, std::string_view key);

}  // namespace webshell
