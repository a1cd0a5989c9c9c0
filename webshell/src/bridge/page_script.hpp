#pragma once
// Script text the shell runs in the page: the bridge injected at document
// start and the calls that deliver host values to page callbacks.
#include <cstdint>
#include <string>
#include <string_view>

#include "webshell/command.hpp"

namespace webshell::bridge {

// The name of the page global through which the host reaches callbacks. Not
// part of the page's API; the bridge defines it read-only next to its own.
inline constexpr std::string_view kDeliveryGlobal = "__WEBSHELL_IPC__";

// A JSON value as a JavaScript expression: pure ASCII (so U+2028 and U+2029
// cannot end a line), invalid UTF-8 replaced, never thrown on.
std::string js_literal(const Json& value);

// Calls page callback `id` with `payload`; does nothing when the page has no
// such callback (it reloaded or unregistered it).
std::string callback_script(std::uint64_t id, const Json& payload);

// The bridge: defines the frozen `window.__WEBSHELL__` for pages on
// `app_origin` only, with the invoke key kept inside its closure.
std::string bridge_script(std::string_view invoke_key, std::string_view app_origin, std::string_view window_label);

// Wraps a plugin's or the context's global script so that a failure in one
// does not stop the others, and so that it runs only on the app origin.
std::string guarded_script(std::string_view source, std::string_view app_origin);

}  // namespace webshell::bridge
