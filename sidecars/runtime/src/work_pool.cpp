/*
 * Runs submitted tasks on a fixed set of threads that share one queue under a mutex. submit wakes
 * one worker; stop lets the workers empty the queue, then joins them.
 */
#include "norvo/sidecar/work_pool.hpp"

#include <malloc.h>

#include <algorithm>

namespace norvo::sidecar {

std::size_t heavy_work_slots() {
  // hardware_concurrency may return 0 when unknown. Two slots are the least: 2 CPUs give 2, 12
  // give 6.
  std::size_t cpus = std::max(1u, std::thread::hardware_concurrency());
  return std::max<std::size_t>(2, cpus / 2);
}

WorkPool::WorkPool(std::size_t threads) {
  threads = std::max<std::size_t>(1, threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

WorkPool::~WorkPool() { stop(); }

void WorkPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  ready_.notify_one();
}

void WorkPool::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && threads_.empty()) return;
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}

void WorkPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    // Reached with an empty queue only when stopping, so queued tasks still run before a worker
    // leaves.
    if (queue_.empty()) return;
    auto task = std::move(queue_.front());
    queue_.pop_front();
    ++busy_;
    lock.unlock();
    task();
    // Destroys what the task captured while the mutex is free, so slow destructors do not hold up
    // other workers.
    task = nullptr;
    lock.lock();
    --busy_;
    if (busy_ == 0 && queue_.empty()) {
      // A burst of decodes leaves large freed buffers in the heap; they go
      // back to the system once the burst is over.
      lock.unlock();
      ::malloc_trim(0);
      lock.lock();
    }
  }
}

}  // namespace norvo::sidecar
