#pragma once
// The command bridge's wire formats. A call with JSON arguments and no
// headers of its own arrives as a script message and is answered with a short
// text reply; a call with raw bytes or headers arrives as an HTTP-like POST
// on the ipc scheme and its answer leaves as a response with CORS headers for
// the app origin. Both roads check key, name and arguments alike.
#include <expected>
#include <string_view>

#include "bridge/invoke_key.hpp"
#include "webshell/command.hpp"
#include "webshell/scheme.hpp"

namespace webshell::bridge {

// The request header that carries the invoke key (lower case, as the shell
// stores header names).
inline constexpr std::string_view kInvokeKeyHeader = "webshell-invoke-key";

// The script message handler the bridge posts calls to.
inline constexpr std::string_view kInvokeMessageHandler = "webshellInvoke";

// Refusals both roads share, word for word.
inline constexpr std::string_view kNotFromApp = "commands are accepted only from the app's own pages";
inline constexpr std::string_view kNoInvokeKey = "the call does not carry this launch's invoke key";

// The checks both roads make: the presented key (null when none came), the
// percent-encoded command name, and the JSON argument text (empty or null
// for none, else an object), which fills `call.args`.
std::expected<void, std::string> check_invoke_key(const std::string* presented, const InvokeKey& key);
std::expected<std::string, std::string> read_command_name(std::string_view encoded);
std::expected<void, std::string> read_command_args(std::string_view text, CommandCall& call);

// A call from a script message: "<key>\n<percent-encoded name>\n<JSON args>".
// A refusal comes back as its message; the caller has already checked that
// the message reached its own window's handler from an app page.
std::expected<CommandCall, std::string> read_invoke_message(std::string_view message, const InvokeKey& key);

// A command's answer as a script message reply: "1" and JSON text, "2" and
// the bytes in base64 (a reply cannot carry an ArrayBuffer), or "0" and the
// error as a JSON string, the same text the request road's error body holds.
std::string encode_reply(const CommandResult& result);

// Checks method, origin and key and reads the command name and arguments.
// A refusal comes back as the response to send; the call's responder and
// window label are left for the caller to fill in.
std::expected<CommandCall, SchemeResponse> read_ipc_request(const SchemeRequest& request, const InvokeKey& key,
                                                            std::string_view app_origin);

// The answer to a CORS preflight from the app origin.
SchemeResponse preflight_response(const SchemeRequest& request, std::string_view app_origin);

// A command's answer: 200 with JSON or raw bytes, or an error status with the
// error text as a JSON string.
SchemeResponse encode_result(const CommandResult& result, std::string_view app_origin);

SchemeResponse error_response(int status, std::string_view message, std::string_view app_origin);

}  // namespace webshell::bridge
