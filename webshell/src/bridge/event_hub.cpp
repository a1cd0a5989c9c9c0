/*
 * Keeps the list of page listeners and works out which of them an event reaches. deliveries only
 * builds the messages, in order of registration, and leaves sending to the caller. They hold
 * copies, so listeners may come and go while they are sent.
 */
#include "bridge/event_hub.hpp"

#include <algorithm>
#include <cctype>

namespace webshell::bridge {

bool valid_event_name(std::string_view name) {
  if (name.empty() || name.size() > 256) return false;
  // The unsigned char parameter matters: isalnum is undefined for negative values, which bytes
  // above 0x7f could otherwise become.
  return std::ranges::all_of(
      name, [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_'; });
}

std::uint64_t EventHub::listen(std::string event, std::string webview_label, std::optional<std::string> target,
                               std::uint64_t handler) {
  // Ids count up and are not reused, so an old id cannot hit a newer listener.
  std::uint64_t id = next_id_++;
  listeners_.push_back(Listener{id, std::move(event), std::move(webview_label), std::move(target), handler});
  return id;
}

bool EventHub::unlisten(std::string_view event, std::uint64_t id, std::string_view webview_label) {
  auto removed = std::erase_if(listeners_, [&](const Listener& l) {
    // The page and the event must match as well, so a page cannot remove another page's listener
    // by its id.
    return l.id == id && l.event == event && l.webview_label == webview_label;
  });
  return removed > 0;
}

bool EventHub::unlisten_handler(std::string_view event, std::uint64_t handler, std::string_view webview_label) {
  auto removed = std::erase_if(listeners_, [&](const Listener& l) {
    // One callback may be registered several times for an event; all those entries go.
    return l.handler == handler && l.event == event && l.webview_label == webview_label;
  });
  return removed > 0;
}

void EventHub::forget_webview(std::string_view webview_label) {
  std::erase_if(listeners_, [&](const Listener& l) { return l.webview_label == webview_label; });
}

bool EventHub::has_listener(std::string_view event, std::string_view webview_label) const {
  return std::ranges::any_of(listeners_,
                             [&](const Listener& l) { return l.event == event && l.webview_label == webview_label; });
}

std::vector<Delivery> EventHub::deliveries(std::string_view event, const std::optional<std::string>& target,
                                           const Json& payload) const {
  std::vector<Delivery> out;
  for (const Listener& l : listeners_) {
    if (l.event != event) continue;
    if (target) {
      // A listener's own target takes precedence over its page. An event for "main" reaches a
      // listener in page "main" that named no target, but not one there that asked for "side".
      bool wanted = l.target ? *l.target == *target : l.webview_label == *target;
      if (!wanted) continue;
    }
    Json envelope = {{"event", l.event}, {"id", l.id}, {"payload", payload}};
    out.push_back(Delivery{l.webview_label, l.handler, std::move(envelope)});
  }
  return out;
}

}  // namespace webshell::bridge
