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

  // True when nothing posted waits to run: neither in the queue nor later in
  // the batch being drained. Main thread only; an answer sent at once when
  // this holds cannot overtake anything the page was sent before it.
  bool idle();

 private:
  static int drain(void* self);
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool scheduled_ = false;
  // Items of the batch being drained that have not yet run (main thread).
  std::size_t batch_left_ = 0;
};

}  // namespace webshell::gtk
