#include "norvo/lib/router.hpp"

#include <memory>
#include <vector>

#include "webshell/runtime.hpp"

#if NORVO_HAS_WATCHDOG_BRIDGE
#include "norvo/watchdog_bridge/bridge.hpp"
#endif
#if NORVO_HAS_AI_CONNECTION
#include "norvo/ai_connection/confirmation_commands.hpp"
#include "norvo/ai_connection/device_channel.hpp"
#include "norvo/ai_connection/pairing.hpp"
#include "norvo/ai_connection/relay.hpp"
#include "norvo/ai_connection/service_client.hpp"
#include "norvo/ai_connection/state.hpp"
#endif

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

#if NORVO_HAS_WATCHDOG_BRIDGE
  using watchdog_bridge::WatchdogBridgeState;
  table.push_back({"watchdog_bridge_reply", Runs::MainThread, [](AppHandle& app, CommandCall& call) {
                     NORVO_ARG(id, webshell::arg_string(call, "id"));
                     NORVO_ARG(body, webshell::arg_json(call, "body"));
                     auto& state = app.state().get<WatchdogBridgeState>();
                     answer(call, watchdog_bridge::watchdog_bridge_reply(state, id, std::move(body)));
                   }});
  table.push_back({"watchdog_bridge_start", Runs::MainThread, [](AppHandle& app, CommandCall& call) {
                     auto& state = app.state().get<WatchdogBridgeState>();
                     answer(call, watchdog_bridge::watchdog_bridge_start(app, state));
                   }});
  table.push_back({"watchdog_bridge_stop", Runs::MainThread, [](AppHandle& app, CommandCall& call) {
                     NORVO_ARG(lease, webshell::arg_optional_string(call, "lease"));
                     auto& state = app.state().get<WatchdogBridgeState>();
                     answer(call, watchdog_bridge::watchdog_bridge_stop(state, lease));
                   }});
#endif

#if NORVO_HAS_AI_CONNECTION
  {
    using ai_connection::AiConnectionState;
    auto ai = [](AppHandle& app) -> AiConnectionState& { return app.state().get<AiConnectionState>(); };
    table.push_back({"ai_connection_info", Runs::MainThread, [ai](AppHandle& app, CommandCall& call) {
                       call.responder.resolve(ai_connection::ai_connection_info(ai(app)));
                     }});
    table.push_back({"ai_connection_review", Runs::Task, [ai](AppHandle& app, CommandCall& call) {
                       NORVO_ARG(code, webshell::arg_string(call, "code"));
                       answer(call, ai_connection::ai_connection_review(ai(app), code));
                     }});
    table.push_back({"ai_connection_approve", Runs::Task, [ai](AppHandle& app, CommandCall& call) {
                       answer(call, ai_connection::ai_connection_approve(ai(app)));
                     }});
    table.push_back({"ai_connection_disconnect", Runs::Task, [ai](AppHandle& app, CommandCall& call) {
                       answer(call, ai_connection::ai_connection_disconnect(ai(app)));
                     }});
    table.push_back({"ai_connection_poll", Runs::Task, [ai](AppHandle& app, CommandCall& call) {
                       answer(call, ai_connection::ai_connection_poll(ai(app)));
                     }});
    table.push_back({"ai_connection_reply", Runs::Task, [ai](AppHandle& app, CommandCall& call) {
                       NORVO_ARG(id, webshell::arg_string(call, "id"));
                       NORVO_ARG(result, webshell::arg_json(call, "result"));
                       answer(call, ai_connection::ai_connection_reply(ai(app), id, result));
                     }});
    table.push_back({"ai_connection_api", Runs::Task, [ai](AppHandle& app, CommandCall& call) {
                       NORVO_ARG(request, webshell::arg_json(call, "request"));
                       NORVO_ARG(expires, webshell::arg_optional_u64(call, "expires"));
                       answer(call, ai_connection::ai_connection_api(ai(app), request, expires));
                     }});
    table.push_back({"ai_connection_confirmation_open", Runs::MainThread, [ai](AppHandle& app, CommandCall& call) {
                       NORVO_ARG(request, webshell::arg_json(call, "request"));
                       answer(call, ai_connection::ai_connection_confirmation_open(ai(app), request));
                     }});
    table.push_back({"ai_connection_confirmation_cancel", Runs::MainThread, [ai](AppHandle& app, CommandCall& call) {
                       NORVO_ARG(id, webshell::arg_string(call, "id"));
                       answer(call, ai_connection::ai_connection_confirmation_cancel(ai(app), id));
                     }});
    table.push_back({"ai_connection_confirmation_consume", Runs::MainThread,
                     [ai](AppHandle& app, CommandCall& call) {
                       NORVO_ARG(id, webshell::arg_string(call, "id"));
                       NORVO_ARG(request, webshell::arg_json(call, "request"));
                       answer(call, ai_connection::ai_connection_confirmation_consume(ai(app), id, request));
                     }});
  }
#endif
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
