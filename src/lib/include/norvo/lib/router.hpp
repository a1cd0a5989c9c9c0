#pragma once
// The command router: the fixed table of the host's own commands, each
// mapped onto one operation of a host service.
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "webshell/app_handle.hpp"
#include "webshell/command.hpp"

namespace norvo::lib {

enum class Runs { MainThread, Task };

// Reads the call's arguments, runs the operation and answers through the
// call's responder. An argument error is answered before the operation runs.
using RouteHandler = std::function<void(webshell::AppHandle& app, webshell::CommandCall& call)>;

struct Route {
  std::string_view name;
  Runs runs;
  RouteHandler handler;
};

std::span<const Route> routes();

// The shell's invoke handler: false when the name is not in the table (the
// shell then answers that the command was not found).
bool invoke_handler(webshell::AppHandle& app, webshell::CommandCall& call);

// Answers a call from an operation's outcome: a JSON value resolves it, an
// error text rejects it unchanged.
void answer(webshell::CommandCall& call, std::expected<webshell::Json, std::string> outcome);

}  // namespace norvo::lib
