#pragma once
// Child processes of the AI connection: started with a parent-death signal so
// they never outlive the host with live tokens, and killed at a normal exit.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace norvo::ai_connection {

struct LaunchSpec {
  std::filesystem::path program;
  std::vector<std::string> args;
  // Added on top of the inherited environment, replacing variables of the
  // same name.
  std::vector<std::pair<std::string, std::string>> env;
};

// The handle of one started process. Shared between its owner (who kills it)
// and its watcher (who waits for it); the process id stays valid for `kill`
// until the watcher has reaped the process, so a signal never reaches a
// recycled id.
class ChildProcess {
 public:
  ChildProcess(pid_t pid, int stdin_fd);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }

  // Sends SIGKILL unless the process has been reaped, and closes the host's
  // end of its standard input. Does not wait.
  void kill();

  // Blocks until the process has ended, then reaps it.
  void wait();

  bool reaped() const;

 private:
  mutable std::mutex mutex_;
  const pid_t pid_;
  int stdin_fd_;
  bool reaped_ = false;
};

// Starts `spec.program` with standard input on a pipe and standard output and
// error discarded. Fails with the system's reason when the program cannot be
// executed.
std::expected<std::shared_ptr<ChildProcess>, std::string> launch(const LaunchSpec& spec);

}  // namespace norvo::ai_connection
