#pragma once
// A child process with piped standard streams, started without a shell. Its
// output and its end arrive as events from one reader thread, so they keep
// their order: every byte of output comes before `Terminated`.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "webshell/command.hpp"

namespace webshell::plugins {

struct ChildEvent {
  enum class Kind { Stdout, Stderr, Error, Terminated };
  Kind kind;
  std::string text;           // Stdout, Stderr: whole lines; Error: the message
  std::optional<int> code;    // Terminated: exit status, when it exited
  std::optional<int> signal;  // Terminated: the signal that ended it
};

using ChildEventSink = std::function<void(ChildEvent)>;
using WriteDone = std::function<void(std::expected<void, std::string>)>;

struct SpawnSpec {
  std::filesystem::path program;  // absolute path of the executable
  std::vector<std::string> args;
  // Added to (or replacing in) the inherited environment.
  std::vector<std::pair<std::string, std::string>> extra_env;
};

class ChildProcess {
 public:
  // Starts the child. The child is killed by the kernel when the thread that
  // spawned it ends, so spawn from a thread that lives as long as the host
  // (the main thread). `sink` is called from the reader thread.
  static std::expected<std::shared_ptr<ChildProcess>, std::string> spawn(const SpawnSpec& spec, ChildEventSink sink);

  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const;
  // Queues `bytes` for the child's standard input. Buffers are written whole
  // and in the order of the calls; `done` reports each outcome, an error when
  // the child has gone or closed its input.
  void write_stdin(Bytes bytes, WriteDone done);
  // Sends SIGKILL unless the child has already been reaped.
  std::expected<void, std::string> kill();

  struct State;

 private:
  explicit ChildProcess(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

// The environment for a child: this process's own with `extra` laid over it.
std::vector<std::string> merged_environment(const std::vector<std::pair<std::string, std::string>>& extra);

}  // namespace webshell::plugins
