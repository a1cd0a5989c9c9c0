#pragma once
// Work posted to the GLib main loop from any thread, run in posting order.
#include <deque>
#include <functional>
#include <mutex>

namespace webshell::gtk {

class MainQueue {
 public:
  // Runs `fn` on the main thread after everything posted before it. Posting
  // from the main thread never runs `fn` at once, so a caller is never
  // re-entered from inside its own call.
  void post(std::function<void()> fn);

 private:
  static int drain(void* self);
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool scheduled_ = false;
};

}  // namespace webshell::gtk
