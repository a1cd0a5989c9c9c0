#pragma once
// A short-lived child process with its three standard streams piped to the
// host. Every child started here is also recorded, so that children still
// running when the host process exits are killed with it.
#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "norvo/common/unique_fd.hpp"

namespace norvo::preset_library {

class ChildProcess {
 public:
  // Starts `program` with `args`, inheriting the environment and working
  // directory. The error is the errno of the failed start.
  static std::expected<ChildProcess, int> spawn(const std::filesystem::path& program,
                                                const std::vector<std::string>& args);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  int stdout_fd() const { return stdout_.get(); }
  int stderr_fd() const { return stderr_.get(); }
  void close_stdout() { stdout_.reset(); }
  void close_stderr() { stderr_.reset(); }

  // Writes all of `bytes` to standard input unless `deadline` passes first.
  // A child that has closed its input fails the write instead of raising
  // SIGPIPE in the host.
  bool write_stdin(std::string_view bytes, std::chrono::steady_clock::time_point deadline);

  // Kills the child and reaps it; harmless when it has already exited.
  void kill();

 private:
  ChildProcess() = default;
  pid_t pid_ = -1;
  UniqueFd stdin_;
  UniqueFd stdout_;
  UniqueFd stderr_;
};

// Kills every recorded child that is still running. Runs by itself at
// process exit; callable directly by a host that ends another way.
void kill_all_children();

}  // namespace norvo::preset_library
