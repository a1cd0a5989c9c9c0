#pragma once
// A fixed set of threads for a module's heavy commands (decodes, previews,
// probes, samples): however many arrive at once, only as many run as the
// machine has processors for, and the rest wait their turn in the order they
// came. Each still gets its answer.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace norvo::sidecar {

// Half the processors, at least two: the other half stays free for the
// conversion workers and the web view.
std::size_t heavy_work_slots();

class WorkPool {
 public:
  explicit WorkPool(std::size_t threads);
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  void submit(std::function<void()> task);
  // Runs what is queued, then ends the threads.
  void stop();

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t busy_ = 0;
  bool stopping_ = false;
};

}  // namespace norvo::sidecar
