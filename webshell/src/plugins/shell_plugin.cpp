// The "shell" plugin: starts the module executables shipped beside the host
// and relays their output to the page over the call's channel.
#include <atomic>
#include <map>
#include <mutex>
#include <string_view>

#include "child_process.hpp"
#include "webshell/acl.hpp"
#include "webshell/channel.hpp"
#include "webshell/log.hpp"
#include "webshell/scopes.hpp"
#include "spawn_args.hpp"
#include "webshell/plugins.hpp"

namespace webshell {

namespace {

using plugins::ChildEvent;
using plugins::ChildProcess;

// The children this shell started and has not yet seen end. It outlives the
// plugin: reader threads report ends into it until the process exits.
struct ChildTable {
  struct Entry {
    std::shared_ptr<ChildProcess> process;
    std::string program;  // as spawned, e.g. "binaries/norvo-audio-sidecar"
    std::string webview;  // the web view whose page started it
    // Set once that page is gone: its channel ids may already name other
    // channels of the next page, so nothing more is sent on them.
    std::shared_ptr<std::atomic<bool>> page_gone;
  };
  std::mutex mutex;
  std::map<pid_t, Entry> children;

  std::optional<Entry> find(pid_t pid) {
    std::lock_guard lock(mutex);
    auto it = children.find(pid);
    if (it == children.end()) return std::nullopt;
    return it->second;
  }
};

// The text moves into the message: output arrives in pieces of a quarter of
// a megabyte (a megabyte for a line that never ends), not worth copying.
Json channel_message(ChildEvent&& event) {
  switch (event.kind) {
    case ChildEvent::Kind::Stdout:
      return {{"event", "Stdout"}, {"payload", std::move(event.text)}};
    case ChildEvent::Kind::Stderr:
      return {{"event", "Stderr"}, {"payload", std::move(event.text)}};
    case ChildEvent::Kind::Error:
      return {{"event", "Error"}, {"payload", std::move(event.text)}};
    case ChildEvent::Kind::Terminated:
      break;
  }
  Json payload = {{"code", nullptr}, {"signal", nullptr}};
  if (event.code) payload["code"] = *event.code;
  if (event.signal) payload["signal"] = *event.signal;
  return {{"event", "Terminated"}, {"payload", payload}};
}

std::expected<pid_t, std::string> arg_pid(const CommandCall& call) {
  auto pid = arg_optional_u64(call, "pid");
  if (!pid) return std::unexpected(pid.error());
  std::optional<std::uint64_t> value = *pid;
  if (!value || *value == 0 || *value > 0x7FFFFFFF) {
    return std::unexpected(argument_error(call, "pid", "expected a process id"));
  }
  return static_cast<pid_t>(*value);
}

std::string untracked(pid_t pid) {
  return "no running child process with id " + std::to_string(pid) + " was started by this shell";
}

class ShellPlugin final : public Plugin {
 public:
  std::string name() const override { return "shell"; }

  bool handle(AppHandle& app, const std::string& command, CommandCall& call, const CommandScopes& scopes) override {
    if (command == "spawn") {
      spawn(app, call, scopes);
    } else if (command == "stdin_write") {
      stdin_write(call, scopes);
    } else if (command == "kill") {
      kill(call, scopes);
    } else if (command == "open") {
      call.responder.reject("shell open is not available; the opener plugin opens URLs and paths");
    } else {
      return false;
    }
    return true;
  }

  // A page that is gone can no longer talk to the children it started, and
  // the page that replaces it starts its own: left running, every reload
  // would add another set of module processes.
  void on_page_replaced(AppHandle&, std::string_view webview_label) override {
    std::size_t ended = 0;
    {
      std::lock_guard lock(table_->mutex);
      for (auto& [pid, entry] : table_->children) {
        if (entry.webview != webview_label) continue;
        entry.page_gone->store(true);
        if (entry.process->kill()) ++ended;
      }
    }
    if (ended > 0) {
      log::info("webshell::shell", "ended " + std::to_string(ended) + " child process(es) of the replaced page of " +
                                       std::string(webview_label));
    }
  }

  void on_exit(AppHandle&) override {
    std::lock_guard lock(table_->mutex);
    for (auto& [pid, entry] : table_->children) (void)entry.process->kill();
  }

 private:
  void spawn(AppHandle& app, CommandCall& call, const CommandScopes& scopes) {
    auto args = plugins::read_spawn_args(call);
    if (!args) return call.responder.reject(args.error());
    auto channel = arg_channel(app, call, "onEvent");
    if (!channel) return call.responder.reject(channel.error());
    if (!args->sidecar || !webshell::spawn_allowed(scopes, args->program, args->sidecar, args->args)) {
      return call.responder.reject("spawning `" + args->program +
                                   "` with these arguments is not allowed by the shell scope");
    }
    auto path = plugins::resolve_sidecar(app.paths().executable_dir, args->program);
    if (!path) return call.responder.reject(path.error());

    // The channel id and the table travel with the reader thread; the
    // child leaves the table before the page hears that it ended, so a
    // later write or kill is refused rather than aimed at a stale pid.
    auto table = table_;
    auto pid_slot = std::make_shared<pid_t>(0);
    auto started = std::make_shared<std::mutex>();
    auto page_gone = std::make_shared<std::atomic<bool>>(false);
    Channel events = std::move(*channel);
    std::unique_lock start_lock(*started);
    auto child = plugins::ChildProcess::spawn(plugins::SpawnSpec{*path, args->args, args->env},
                                              [table, pid_slot, started, page_gone, events](ChildEvent event) {
                                                if (event.kind == ChildEvent::Kind::Terminated) {
                                                  // Waits until spawn has put the child into the table.
                                                  std::lock_guard wait(*started);
                                                  std::lock_guard lock(table->mutex);
                                                  table->children.erase(*pid_slot);
                                                }
                                                if (!page_gone->load()) events.send(channel_message(std::move(event)));
                                              });
    if (!child) return call.responder.reject(child.error());
    *pid_slot = (*child)->pid();
    {
      std::lock_guard lock(table_->mutex);
      table_->children[*pid_slot] = {*child, args->program, call.webview_label, page_gone};
    }
    start_lock.unlock();
    call.responder.resolve(*pid_slot);
  }

  void stdin_write(CommandCall& call, const CommandScopes& scopes) {
    auto pid = arg_pid(call);
    if (!pid) return call.responder.reject(pid.error());
    auto buffer = call.args.find("buffer");
    Bytes bytes;
    if (buffer != call.args.end() && buffer->is_string()) {
      const auto& text = buffer->get_ref<const std::string&>();
      bytes.assign(text.begin(), text.end());
    } else if (buffer != call.args.end() && buffer->is_array()) {
      for (const auto& b : *buffer) {
        if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) {
          return call.responder.reject(argument_error(call, "buffer", "expected a string or a list of bytes"));
        }
        bytes.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
      }
    } else {
      return call.responder.reject(argument_error(call, "buffer", "expected a string or a list of bytes"));
    }
    auto entry = table_->find(*pid);
    if (!entry) return call.responder.reject(untracked(*pid));
    if (!webshell::sidecar_target_allowed(scopes, entry->program, true)) {
      return call.responder.reject("writing to `" + entry->program + "` is not allowed by the shell scope");
    }
    auto responder = std::make_shared<Responder>(std::move(call.responder));
    entry->process->write_stdin(std::move(bytes), [responder](std::expected<void, std::string> result) {
      if (result) {
        responder->resolve(nullptr);
      } else {
        responder->reject(result.error());
      }
    });
  }

  void kill(CommandCall& call, const CommandScopes& scopes) {
    auto cmd = arg_optional_string(call, "cmd");
    if (!cmd) return call.responder.reject(cmd.error());
    if (const std::optional<std::string>& name = *cmd; name && *name != "killChild")
      return call.responder.reject(argument_error(call, "cmd", "expected \"killChild\""));
    auto pid = arg_pid(call);
    if (!pid) return call.responder.reject(pid.error());
    auto entry = table_->find(*pid);
    if (!entry) return call.responder.reject(untracked(*pid));
    if (!webshell::sidecar_target_allowed(scopes, entry->program, true)) {
      return call.responder.reject("killing `" + entry->program + "` is not allowed by the shell scope");
    }
    auto killed = entry->process->kill();
    if (!killed) return call.responder.reject(killed.error());
    call.responder.resolve(nullptr);
  }

  std::shared_ptr<ChildTable> table_ = std::make_shared<ChildTable>();
};

}  // namespace

std::unique_ptr<Plugin> shell_plugin() { return std::make_unique<ShellPlugin>(); }

}  // namespace webshell
