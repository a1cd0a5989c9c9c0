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
  // Added, not set: a nested main loop inside an item drains again while
  // the rest of the outer batch still waits.
  queue->batch_left_ += batch.size();
  for (auto& fn : batch) {
    --queue->batch_left_;
    fn();
  }
  return G_SOURCE_REMOVE;
}

bool MainQueue::idle() {
  if (batch_left_ > 0) return false;
  std::lock_guard lock(mutex_);
  return queue_.empty();
}

}  // namespace webshell::gtk
