#pragma once
// The command bridge's wire format: a page call arrives as an HTTP-like POST
// on the ipc scheme and its answer leaves as a response with CORS headers for
// the app origin.
#include <expected>
#include <string_view>

#include "bridge/invoke_key.hpp"
#include "webshell/command.hpp"
#include "webshell/scheme.hpp"

namespace webshell::bridge {

// The request header that carries the invoke key (lower case, as the shell
// stores header names).
inline constexpr std::string_view kInvokeKeyHeader = "webshell-invoke-key";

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
