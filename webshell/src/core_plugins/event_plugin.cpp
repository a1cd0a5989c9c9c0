/*
 * Serves the page's event commands by checking their arguments and passing them to the shared
 * event hub, which holds the listeners. Each command reads all it needs before it touches the hub,
 * so a refused call changes nothing there. Emitting asks the hub for the matching deliveries,
 * sends them to the page callbacks and only then answers the caller.
 */
#include <optional>

#include "core_plugins/core_plugins.hpp"

namespace webshell::plugins {

namespace {

// Returns the name, or the reason it was refused; a missing or mistyped argument keeps the error
// from arg_string.
std::expected<std::string, std::string> event_name(const CommandCall& call) {
  auto name = arg_string(call, "event");
  if (!name) return name;
  if (!bridge::valid_event_name(*name)) {
    return std::unexpected(
        argument_error(call, "event", "event names may contain only letters, digits, '-', '/', ':' and '_'"));
  }
  return name;
}

// A target is a window or web-view label, given as text or as an object
// with a `label`.
std::expected<std::optional<std::string>, std::string> target_label(const CommandCall& call, bool required) {
  auto it = call.args.find("target");
  if (it == call.args.end() || it->is_null()) {
    // Only a call that cannot do without a target fails here; otherwise a missing or null target
    // becomes an empty optional, which the hub receives as it is.
    if (required) return std::unexpected(argument_error(call, "target", "command is missing required key"));
    return std::optional<std::string>{};
  }
  if (it->is_string()) return std::optional<std::string>(it->get<std::string>());
  if (it->is_object()) {
    auto label = it->find("label");
    if (label != it->end() && label->is_string()) return std::optional<std::string>(label->get<std::string>());
  }
  return std::unexpected(argument_error(call, "target", "expected a label"));
}

// A missing payload is sent as null, so an event can be emitted without one.
Json payload_of(const CommandCall& call) {
  auto it = call.args.find("payload");
  return it == call.args.end() ? Json() : *it;
}

// The hub is held by reference and not owned, so it must outlive the plugin.
class EventPlugin final : public Plugin {
 public:
  explicit EventPlugin(bridge::EventHub& hub) : hub_(hub) {}
  std::string name() const override { return "event"; }

  bool handle(AppHandle& app, const std::string& command, CommandCall& call, const CommandScopes&) override {
    if (command == "listen") {
      auto event = event_name(call);
      if (!event) return reject(call, event.error());
      auto target = target_label(call, false);
      if (!target) return reject(call, target.error());
      auto handler = required_u64(call, "handler");
      if (!handler) return reject(call, handler.error());
      // The listener is registered under the label of the calling web view, which comes from the
      // call and not from the page's arguments. The page gets back what the hub returns.
      call.responder.resolve(hub_.listen(*event, call.webview_label, *target, *handler));
    } else if (command == "unlisten") {
      auto event = event_name(call);
      if (!event) return reject(call, event.error());
      auto id = required_u64(call, "eventId");
      if (!id) return reject(call, id.error());
      // Removing a listener that is already gone is not an error: the page's
      // unlisten may race with a reload that dropped it.
      hub_.unlisten(*event, *id, call.webview_label);
      call.responder.resolve(nullptr);
    } else if (command == "emit" || command == "emit_to") {
      auto event = event_name(call);
      if (!event) return reject(call, event.error());
      auto target = target_label(call, command == "emit_to");
      if (!target) return reject(call, target.error());
      deliver_all(app, hub_.deliveries(*event, *target, payload_of(call)));
      // The answer is null however many deliveries there were, so an event without listeners is
      // not an error.
      call.responder.resolve(nullptr);
    } else {
      // An unknown command is left unanswered; the responder must not be used before returning
      // false.
      return false;
    }
    return true;
  }

 private:
  bridge::EventHub& hub_;
};

}  // namespace

// The list is taken by value so that each payload can be moved out and not copied.
void deliver_all(AppHandle& app, std::vector<bridge::Delivery> deliveries) {
  for (auto& d : deliveries) app.deliver_callback(d.webview_label, d.handler, std::move(d.payload));
}

std::unique_ptr<Plugin> make_event_plugin(bridge::EventHub& hub) { return std::make_unique<EventPlugin>(hub); }

}  // namespace webshell::plugins
