#pragma once
// Small pieces the plugins share for running a command off the main thread.
#include <functional>
#include <memory>
#include <utility>

#include "webshell/channel.hpp"
#include "webshell/command.hpp"
#include "webshell/runtime.hpp"

namespace webshell::plugins {

// Runs `work` on the blocking pool and answers the call with its result.
// `work` returns a CommandResult (JSON, bytes or an error).
template <class Work>
void answer_blocking(CommandCall& call, Work work) {
  auto responder = std::make_shared<Responder>(std::move(call.responder));
  task_runtime().spawn_blocking([responder, work = std::move(work)]() mutable {
    CommandResult result = CommandError{"the command failed"};
    try {
      result = work();
    } catch (const std::exception& e) {
      // An allocation failure or a library error must still answer the page.
      result = CommandError{e.what()};
    }
    responder->respond(std::move(result));
  });
}

}  // namespace webshell::plugins
