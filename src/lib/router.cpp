/*
 * Maps command names to handlers and brings each call to the place where it should run.
 * invoke_handler searches a table built on first use: main-thread routes run inline, task routes
 * take the call with them into a spawned task, and some of those pass it on once more to the
 * blocking pool. A handler reads its arguments, fetches the state it needs from the app and
 * answers through the call's responder. Ownership of the call moves along this path, so a stage
 * that has passed it on must not answer it.
 */
#include "norvo/lib/router.hpp"

#include "test_build_routes.hpp"

#include <memory>
#include <vector>

#include "norvo/explorer_convert/intake.hpp"
#include "norvo/explorer_convert/registration.hpp"
#include "norvo/preset_library/bridge.hpp"
#include "norvo/tamsel_credential/commands.hpp"
#include "webshell/runtime.hpp"

#include "norvo/watchdog_bridge/bridge.hpp"
#include "norvo/ai_connection/confirmation_commands.hpp"
#include "norvo/ai_connection/device_channel.hpp"
#include "norvo/ai_connection/pairing.hpp"
#include "norvo/ai_connection/relay.hpp"
#include "norvo/ai_connection/service_client.hpp"
#include "norvo/ai_connection/state.hpp"

namespace norvo::lib {

namespace {

using webshell::AppHandle;
using webshell::CommandCall;
using webshell::Json;

// Evaluates an argument reader; on error answers the call with the shell's
// argument error and leaves the enclosing handler.
// NOLINTBEGIN(bugprone-macro-parentheses): `var` names the variable the macro declares.
#define NORVO_ARG(var, expr)                   \
  auto var##_read = (expr);                    \
  if (!var##_read) {                           \
    call.responder.reject(var##_read.error()); \
    return;                                    \
  }                                            \
  auto var = std::move(*var##_read)
// NOLINTEND(bugprone-macro-parentheses)

using webshell::CommandResult;

// Takes the outcome by value so that a large JSON document or error text can be moved into the
// result.
CommandResult result_of(std::expected<Json, std::string> outcome) {
  if (outcome) return std::move(*outcome);
  return webshell::CommandError{std::move(outcome.error())};
}

// For operations that write their own JSON text because its member order is
// part of the record's format.
CommandResult json_text_result_of(std::expected<std::string, std::string> outcome) {
  if (outcome) return webshell::JsonText{std::move(*outcome)};
  return webshell::CommandError{std::move(outcome.error())};
}

// Moves the call to the blocking pool, where `operation` may wait on a
// keyring or a child process without holding a runtime worker, and answers
// from there. A job that fails unexpectedly answers `on_failure`.
void answer_from_blocking_pool(CommandCall& call, std::function<CommandResult()> operation,
                               const std::string& on_failure) {
  // The job can outlive the handler, so the call is moved to the heap and shared with the closure.
  // From here on the caller's `call` is moved from; argument errors have to be answered before
  // this function is entered.
  auto owned = std::make_shared<CommandCall>(std::move(call));
  webshell::task_runtime().spawn_blocking([owned, operation = std::move(operation), on_failure] {
    // Starts out as the failure answer, so a throw below leaves it in place and the call is still
    // answered. An operation that returns an error keeps its own text; `on_failure` is used only
    // for a throw.
    CommandResult result = webshell::CommandError{on_failure};
    try {
      result = operation();
    } catch (...) {
    }
    owned->responder.respond(std::move(result));
  });
}

// Runs once, before any call is looked up, so handlers fetch state from the app they are given.
// Route keeps only a view of its name, so names must outlive the table, as string literals do.
std::vector<Route> build_routes() {
  std::vector<Route> table;
  // File-manager requests.
  table.push_back({"explorer_convert_registration_status", Runs::MainThread, [](AppHandle&, CommandCall& call) {
                     // The operation returns finished JSON text with its members in a set order,
                     // so it goes out as text and not through answer, which takes a JSON value.
                     call.responder.resolve_json_text(explorer_convert::explorer_convert_registration_status());
                   }});
  table.push_back({"explorer_convert_set_registration", Runs::MainThread, [](AppHandle&, CommandCall& call) {
                     // Each NORVO_ARG line either declares the variable or rejects the call and
                     // returns. With a good convertEnabled and a bad catalogEnabled the operation
                     // therefore does not run at all.
                     NORVO_ARG(convert_enabled, webshell::arg_bool(call, "convertEnabled"));
                     NORVO_ARG(catalog_enabled, webshell::arg_bool(call, "catalogEnabled"));
                     call.responder.resolve_json_text(
                         explorer_convert::explorer_convert_set_registration(convert_enabled, catalog_enabled));
                   }});
  table.push_back({"explorer_convert_ack_request", Runs::MainThread, [](AppHandle& app, CommandCall& call) {
                     auto& state = app.state().get<explorer_convert::ExplorerConvertState>();
                     NORVO_ARG(request_id, webshell::arg_string(call, "requestId"));
                     // The operation gives JSON null whether or not the id was queued, so
                     // acknowledging an unknown or already drained id also resolves.
                     answer(call, explorer_convert::explorer_convert_ack_request(app, state, request_id));
                   }});
  table.push_back({"explorer_convert_drain_requests", Runs::MainThread, [](AppHandle& app, CommandCall& call) {
                     auto& state = app.state().get<explorer_convert::ExplorerConvertState>();
                     // Draining empties the queue, so a second call with no new request in between
                     // answers with an empty array.
                     call.responder.resolve_json_text(explorer_convert::explorer_convert_drain_requests(app, state));
                   }});

  // The watch-folder automation bridge.
  using watchdog_bridge::WatchdogBridgeState;
  table.push_back({"watchdog_bridge_reply", Runs::MainThread, [](AppHandle& app, CommandCall& call) {
                     NORVO_ARG(id, webshell::arg_string(call, "id"));
                     NORVO_ARG(body, webshell::arg_json(call, "body"));
                     auto& state = app.state().get<WatchdogBridgeState>();
                     // The body is handed over by move, so it must not be used after this call.
                     answer(call, watchdog_bridge::watchdog_bridge_reply(state, id, std::move(body)));
                   }});
  table.push_back({"watchdog_bridge_start", Runs::MainThread, [](AppHandle& app, CommandCall& call) {
                     auto& state = app.state().get<WatchdogBridgeState>();
                     // The webview label comes from the call itself and not from an argument, so
                     // the front end does not pass it.
                     answer(call, watchdog_bridge::watchdog_bridge_start(app, state, call.webview_label));
                   }});
  table.push_back({"watchdog_bridge_stop", Runs::MainThread, [](AppHandle& app, CommandCall& call) {
                     // Read as optional, and passed on as such: what a missing lease means is left
                     // to the bridge.
                     NORVO_ARG(lease, webshell::arg_optional_string(call, "lease"));
                     auto& state = app.state().get<WatchdogBridgeState>();
                     answer(call, watchdog_bridge::watchdog_bridge_stop(state, lease));
                   }});

  // The archive credential in the keyring.
  table.push_back({"tamsel_credential_delete", Runs::Task, [](AppHandle&, CommandCall& call) {
                     // Running as a task only frees the thread that received the call. The second
                     // move, to the blocking pool, also keeps a waiting keyring operation off the
                     // runtime's workers.
                     answer_from_blocking_pool(
                         call, [] { return result_of(tamsel_credential::tamsel_credential_delete()); },
                         tamsel_credential::kStoreUnavailable);
                   }});
  table.push_back({"tamsel_credential_set", Runs::Task, [](AppHandle&, CommandCall& call) {
                     NORVO_ARG(value, webshell::arg_json(call, "credential"));
                     auto credential = tamsel_credential::credential_from_json(value);
                     // A value that cannot be read as a credential is an argument error naming
                     // "credential"; one that can be read but breaks the credential rules gets the
                     // fixed text further down. Neither reaches the pool.
                     if (!credential) {
                       call.responder.reject(webshell::argument_error(call, "credential", credential.error()));
                       return;
                     }
                     // Checked on the worker, so a refused credential costs no keyring round trip.
                     if (!tamsel_credential::is_valid(*credential)) {
                       call.responder.reject(tamsel_credential::kCredentialInvalid);
                       return;
                     }
                     // The closure owns the credential, because this handler may have returned
                     // before the pool starts the job.
                     answer_from_blocking_pool(
                         call,
                         [credential = std::move(*credential)] {
                           return result_of(tamsel_credential::tamsel_credential_set(credential));
                         },
                         tamsel_credential::kStoreUnavailable);
                   }});
  // Unlike set and delete, this operation writes its own JSON text, so its outcome goes through
  // json_text_result_of.
  table.push_back({"tamsel_credential_get", Runs::Task, [](AppHandle&, CommandCall& call) {
                     answer_from_blocking_pool(
                         call, [] { return json_text_result_of(tamsel_credential::tamsel_credential_get()); },
                         tamsel_credential::kStoreUnavailable);
                   }});

  // The AI connection.
  {
    using ai_connection::AiConnectionState;
    // Looks the state up on each call, since no app exists at the point where the table is built.
    // The written return type matters: without it the lambda would return a copy and not a
    // reference. It captures nothing, so each handler holds its own copy of it.
    auto ai = [](AppHandle& app) -> AiConnectionState& { return app.state().get<AiConnectionState>(); };
    table.push_back({"ai_connection_info", Runs::MainThread, [ai](AppHandle& app, CommandCall& call) {
                       call.responder.resolve(ai_connection::ai_connection_info(ai(app)));
                     }});
    table.push_back({"ai_connection_review", Runs::Task, [ai](AppHandle& app, CommandCall& call) {
                       NORVO_ARG(code, webshell::arg_string(call, "code"));
                       // The operation runs to its end inside the task and is answered there; it
                       // does not move on to the blocking pool as the keyring routes do.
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
                       // Arguments are checked in the order they are read, so if both are bad the
                       // caller hears only about the request.
                       NORVO_ARG(request, webshell::arg_json(call, "request"));
                       NORVO_ARG(expires, webshell::arg_optional_u64(call, "expires"));
                       answer(call, ai_connection::ai_connection_api(ai(app), request, expires));
                     }});
    // The three confirmation commands run inline in invoke_handler, so each has been answered by
    // the time it returns.
    table.push_back({"ai_connection_confirmation_open", Runs::MainThread, [ai](AppHandle& app, CommandCall& call) {
                       NORVO_ARG(request, webshell::arg_json(call, "request"));
                       answer(call, ai_connection::ai_connection_confirmation_open(ai(app), request));
                     }});
    table.push_back({"ai_connection_confirmation_cancel", Runs::MainThread, [ai](AppHandle& app, CommandCall& call) {
                       NORVO_ARG(id, webshell::arg_string(call, "id"));
                       answer(call, ai_connection::ai_connection_confirmation_cancel(ai(app), id));
                     }});
    table.push_back({"ai_connection_confirmation_consume", Runs::MainThread, [ai](AppHandle& app, CommandCall& call) {
                       // The id is read before the request, and the operation needs both, so a
                       // call lacking either is rejected without consuming anything.
                       NORVO_ARG(id, webshell::arg_string(call, "id"));
                       NORVO_ARG(request, webshell::arg_json(call, "request"));
                       answer(call, ai_connection::ai_connection_confirmation_consume(ai(app), id, request));
                     }});
  }

  // Presets.
  table.push_back(
      {"preset_library", Runs::Task, [](AppHandle& app, CommandCall& call) {
         NORVO_ARG(request, webshell::arg_json(call, "request"));
         // The request is moved into the closure because the local ends with the handler. The app
         // is held by reference and has to outlive the job.
         answer_from_blocking_pool(
             call,
             [&app, request = std::move(request)] { return result_of(preset_library::preset_library(app, request)); },
             "Preset service failed.");
       }});
  // Lookup takes the first match, so a route appended here under a name already in the table would
  // not be reached.
  add_test_build_routes(table);
  return table;
}

#undef NORVO_ARG

}  // namespace

std::span<const Route> routes() {
  // A static local is initialised once, even if several threads arrive together. The table is not
  // changed afterwards, so the span and pointers to its handlers stay valid for later tasks.
  static const std::vector<Route> table = build_routes();
  return table;
}

void answer(CommandCall& call, std::expected<Json, std::string> outcome) {
  call.responder.respond(result_of(std::move(outcome)));
}

bool invoke_handler(AppHandle& app, CommandCall& call) {
  for (const Route& route : routes()) {
    // Names are compared exactly, case included.
    if (route.name != call.name) continue;
    if (route.runs == Runs::MainThread) {
      // The caller still owns the call and waits here, so a slow operation in such a route holds
      // up the calling thread.
      route.handler(app, call);
    } else {
      // The task owns the call, responder included; nobody waits for it.
      auto owned = std::make_shared<CommandCall>(std::move(call));
      // Points into the static table, which outlives the task, so the handler need not be copied.
      // The app is captured by reference and must likewise outlive the task.
      const RouteHandler* handler = &route.handler;
      app.runtime().spawn([&app, owned, handler] { (*handler)(app, *owned); });
    }
    // True says that a route was found, not that the command succeeded; failures travel through
    // the responder, possibly later.
    return true;
  }
  // The call is moved only after a match, so here it is still whole and the shell can answer it.
  return false;
}

}  // namespace norvo::lib
