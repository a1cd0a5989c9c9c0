#pragma once
// What a module offers the line protocol: a table of named commands, each a
// function from a payload to a JSON result or one sentence for the person.
#include <expected>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "norvo/sidecar/job_engine.hpp"

namespace norvo::sidecar {

using Json = nlohmann::json;
using CommandResult = std::expected<Json, std::string>;

// Handed to a running command so it can report progress while it works.
class CommandContext {
 public:
  virtual ~CommandContext() = default;
  // Writes one "event" envelope. Safe from any thread.
  virtual void emit(const std::string& event, const Json& payload) = 0;
  virtual const std::string& request_id() const = 0;
  // Writes events after the command has answered (a scan it left running in
  // the background). Valid until the module's `on_shutdown` returns; empty
  // where nobody reads later events.
  virtual std::function<void(const std::string&, const Json&)> lasting_emitter() { return {}; }
};

using CommandHandler = std::function<CommandResult(const Json& payload, CommandContext& context)>;

struct Module {
  std::string id;            // "audio", "pictures", "video" or "cleanup"
  std::string display_name;  // used in error sentences, e.g. "audio"
  std::map<std::string, CommandHandler> commands;
  // Commands that decode or encode media: they share a bounded pool of
  // threads and wait their turn in order, instead of each starting its own
  // tool at once.
  std::set<std::string> heavy_commands;
  // Called once when standard input closes, before the process waits for its
  // running commands; it must make them finish promptly (cancel runs).
  std::function<void()> on_shutdown;
  // Called once in the "--gui" and "--api" modes after the temporary files
  // of earlier, killed processes are gone: a module settles what those
  // processes left unfinished (jobs still marked as running).
  std::function<void()> on_start;
  // The conversion engine behind the automation API's job paths; empty for
  // a module whose engine does not exist yet.
  std::shared_ptr<JobEngine> job_engine;
  // The module's own automation service ("/service/<action>"): the answer
  // to one action (method, action, JSON body), or its refusal. Empty for a
  // module that offers none.
  std::function<std::expected<Json, ApiError>(const std::string&, const std::string&, const Json&)> service;
};

}  // namespace norvo::sidecar
