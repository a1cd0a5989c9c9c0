#pragma once
// The task runtime: worker threads for asynchronous commands, a blocking pool
// for file and keyring work, and timers. Created on first use.
#include <chrono>
#include <cstdint>
#include <functional>

namespace webshell {

class TaskRuntime {
 public:
  virtual ~TaskRuntime() = default;
  // Runs `task` on a worker thread.
  virtual void spawn(std::function<void()> task) = 0;
  // Runs `task` on the blocking pool (file I/O, keyring, waits on children).
  virtual void spawn_blocking(std::function<void()> task) = 0;
  // Runs `task` on a worker after `delay`; returns an id for `cancel_timer`.
  virtual std::uint64_t after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
  virtual void cancel_timer(std::uint64_t id) = 0;
};

// The process-wide runtime, created on the first call.
TaskRuntime& task_runtime();

}  // namespace webshell
