#include "norvo/lib/router.hpp"

#include <memory>
#include <vector>

#include "webshell/runtime.hpp"

namespace norvo::lib {

namespace {

using webshell::AppHandle;
using webshell::CommandCall;
using webshell::Json;

// Evaluates an argument reader; on error answers the call with the shell's
// argument error and leaves the enclosing handler.
#define NORVO_ARG(var, expr)                  \
  auto var##_read = (expr);                   \
  if (!var##_read) {                          \
    call.responder.reject(var##_read.error()); \
    return;                                   \
  }                                           \
  auto var = std::move(*var##_read)

std::vector<Route> build_routes() {
  std::vector<Route> table;
  // Rows are added by each host service as it lands, in the order of the
  // permission groups: explorer convert, watchdog bridge, credentials, AI
  // connection, presets.
  return table;
}

#undef NORVO_ARG

}  // namespace

std::span<const Route> routes() {
  static const std::vector<Route> table = build_routes();
  return table;
}

void answer(CommandCall& call, std::expected<Json, std::string> outcome) {
  if (outcome) {
    call.responder.resolve(std::move(*outcome));
  } else {
    call.responder.reject(std::move(outcome.error()));
  }
}

bool invoke_handler(AppHandle& app, CommandCall& call) {
  for (const Route& route : routes()) {
    if (route.name != call.name) continue;
    if (route.runs == Runs::MainThread) {
      route.handler(app, call);
    } else {
      // The task owns the call, responder included; nobody waits for it.
      auto owned = std::make_shared<CommandCall>(std::move(call));
      const RouteHandler* handler = &route.handler;
      app.runtime().spawn([&app, owned, handler] { (*handler)(app, *owned); });
    }
    return true;
  }
  return false;
}

}  // namespace norvo::lib
