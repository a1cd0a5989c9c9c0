#pragma once
// The page's event listeners, as the event plugin registers them, and the
// choice of which listeners an emitted event reaches. Main thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webshell/command.hpp"

namespace webshell::bridge {

// Event names are kept to letters, digits and "-", "/", ":", "_", so a name
// can be logged and matched without surprises.
bool valid_event_name(std::string_view name);

struct Listener {
  std::uint64_t id = 0;
  std::string event;
  std::string webview_label;          // the page that listens
  std::optional<std::string> target;  // the label the listener asked for, if any
  std::uint64_t handler = 0;          // the page callback id
};

// One delivery: call `handler` in `webview_label` with `payload`.
struct Delivery {
  std::string webview_label;
  std::uint64_t handler = 0;
  Json payload;
};

class EventHub {
 public:
  std::uint64_t listen(std::string event, std::string webview_label, std::optional<std::string> target,
                       std::uint64_t handler);
  // False when no such listener of that page exists.
  bool unlisten(std::string_view event, std::uint64_t id, std::string_view webview_label);
  // The same, naming the listener by its page callback instead of its id.
  bool unlisten_handler(std::string_view event, std::uint64_t handler, std::string_view webview_label);
  // Drops every listener of a page, when it navigates or reloads: its
  // callback ids mean nothing to the next document.
  void forget_webview(std::string_view webview_label);
  bool has_listener(std::string_view event, std::string_view webview_label) const;

  // An event for every listener of it (`target` empty), or only for the
  // listeners that asked for `target` or that live in the page `target`.
  std::vector<Delivery> deliveries(std::string_view event, const std::optional<std::string>& target,
                                   const Json& payload) const;

 private:
  std::vector<Listener> listeners_;
  std::uint64_t next_id_ = 1;
};

}  // namespace webshell::bridge
