#include "gtk/main_queue.hpp"

#include <glib.h>

namespace webshell::gtk {

void MainQueue::post(std::function<void()> fn) {
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
    if (!scheduled_) scheduled_ = schedule = true;
  }
  // One idle source drains the whole queue: separate sources per item would
  // leave their order to GLib, and channel messages must keep theirs.
  if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, this, nullptr);
}

int MainQueue::drain(void* self) {
  auto* queue = static_cast<MainQueue*>(self);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(queue->mutex_);
    batch.swap(queue->queue_);
    queue->scheduled_ = false;
  }
  for (auto& fn : batch) fn();
  return G_SOURCE_REMOVE;
}

}  // namespace webshell::gtk
