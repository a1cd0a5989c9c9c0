#pragma once
// Serving one accepted connection: read and check the request, hand it to the
// front end as the event "norvo-watchdog-api", wait for the front end's reply
// and write it back as the HTTP response.
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "norvo/watchdog_bridge/request.hpp"
#include "norvo/watchdog_bridge/state.hpp"
#include "webshell/app_handle.hpp"

namespace norvo::watchdog_bridge {

inline constexpr std::string_view kApiEvent = "norvo-watchdog-api";

// A request that passed every check, ready for the front end.
struct Request {
  std::string action;
  Json body;
};

// Reads and checks one request: the head and body rules, then the approval
// of "apply-" actions, then the body as one JSON value.
std::expected<Request, Rejection> read_request(RequestSource& source, std::string_view bearer_token,
                                               const Approver& approve);

// The complete response: status line, the three fixed headers, and the value
// as compact JSON with sorted keys.
std::string response_bytes(std::uint16_t status, const Json& body);

// Writes one response to the socket; failures (a client that hung up) are
// ignored and never raise a signal. The socket stays open.
void respond(int socket, std::uint16_t status, const Json& body);

// The body of every refusal the bridge makes itself.
Json error_body(std::string_view code);

// Ends the answer on the socket: shuts its write side down, then reads and
// drops what the client still sends until it closes its side or `drain_time`
// has passed, so the close that follows sends no reset. The socket stays open.
void end_gracefully(int socket, std::chrono::milliseconds drain_time);

// Serves exactly one request on the connected socket and ends it gracefully;
// never fails outward. The caller closes the socket.
void handle_connection(webshell::AppHandle& app, int socket, std::string_view bearer_token);

}  // namespace norvo::watchdog_bridge
