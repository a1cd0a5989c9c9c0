/*
 * Runs tasks on background threads and starts delayed ones. Two pools drain separate queues, so
 * blocking tasks do not use up the threads that serve spawn. A timer thread sleeps until the
 * earliest entry is due and then pushes its task to the worker pool, so it never runs a task
 * itself. The single runtime is built at first use.
 */
#include "webshell/runtime.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace webshell {

namespace {

// A fixed set of threads draining one queue. Threads are detached: the
// process ends from inside the event loop, never by joining the runtime.
class Pool {
 public:
  // The members are built before this body runs, so the threads may use the queue at once. They
  // hold this pointer for good, so the pool must outlive them.
  explicit Pool(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) {
      std::thread([this] { work(); }).detach();
    }
  }

  void push(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(task));
    }
    ready_.notify_one();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        // The condition covers spurious wakeups and tasks pushed before this thread began to wait.
        ready_.wait(lock, [this] { return !queue_.empty(); });
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      // Runs outside the lock, so tasks run in parallel and may push further tasks. A task must
      // not throw, since an exception that leaves a thread ends the process.
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
};

class Timers {
 public:
  explicit Timers(Pool& pool) : pool_(pool) {
    std::thread([this] { loop(); }).detach();
  }

  std::uint64_t add(std::chrono::milliseconds delay, std::function<void()> task) {
    std::lock_guard lock(mutex_);
    std::uint64_t id = ++next_id_;
    due_.emplace(id, Entry{std::chrono::steady_clock::now() + delay, std::move(task)});
    // The new entry may be due before the one the loop is sleeping for, so the loop is woken to
    // choose again.
    changed_.notify_one();
    return id;
  }

  void cancel(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    // Stops only a task that is still waiting here: one already handed to the pool runs anyway,
    // and an unknown id does nothing.
    due_.erase(id);
    changed_.notify_one();
  }

 private:
  struct Entry {
    std::chrono::steady_clock::time_point when;
    std::function<void()> task;
  };

  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (due_.empty()) {
        changed_.wait(lock);
        continue;
      }
      // Entries are keyed by id so that cancel finds them directly, and the earliest is searched
      // for on each turn. For equal times the lower id goes first.
      auto next = std::min_element(due_.begin(), due_.end(),
                                   [](const auto& a, const auto& b) { return a.second.when < b.second.when; });
      if (next->second.when > std::chrono::steady_clock::now()) {
        changed_.wait_until(lock, next->second.when);
        continue;
      }
      auto task = std::move(next->second.task);
      due_.erase(next);
      // This takes the pool's mutex while holding the timer mutex. It cannot deadlock, because the
      // pool releases its own before running a task that might call add or cancel.
      pool_.push(std::move(task));
    }
  }

  Pool& pool_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::uint64_t, Entry> due_;
  std::uint64_t next_id_ = 0;
};

class ThreadPoolRuntime final : public TaskRuntime {
 public:
  ThreadPoolRuntime()
      // Commands wait on the network and on children (long polls up to 35 s),
      // so the worker count is not tied to the core count.
      : workers_(std::max(16u, 2 * std::thread::hardware_concurrency())),
        blocking_(std::max(8u, 2 * std::thread::hardware_concurrency())),
        timers_(workers_) {}

  void spawn(std::function<void()> task) override { workers_.push(std::move(task)); }
  void spawn_blocking(std::function<void()> task) override { blocking_.push(std::move(task)); }
  std::uint64_t after(std::chrono::milliseconds delay, std::function<void()> task) override {
    return timers_.add(delay, std::move(task));
  }
  void cancel_timer(std::uint64_t id) override { timers_.cancel(id); }

 private:
  // The pools must be declared before timers_, which keeps a reference to workers_ and starts its
  // thread while being constructed.
  Pool workers_;
  Pool blocking_;
  Timers timers_;
};

}  // namespace

TaskRuntime& task_runtime() {
  // Never destroyed: detached workers may still be running at exit.
  static TaskRuntime* runtime = new ThreadPoolRuntime();
  return *runtime;
}

}  // namespace webshell
