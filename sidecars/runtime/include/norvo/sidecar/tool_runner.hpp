#pragma once
// Running outside tools (FFmpeg, ffprobe) as child processes. Arguments go
// to the program as a list, never through a shell, and every child is known
// to a registry so none outlives a cancel or the module process itself.
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace norvo::sidecar {

class ToolServer;

// The tool's path: beside the suite's resources first (NORVO_RESOURCE_DIR,
// its "tools" folder too), then on PATH. Empty when it is nowhere.
std::optional<std::string> find_tool(const std::string& name);

// The children of one piece of work (one conversion run), so they can be
// paused, resumed and killed together from another thread.
class ProcessGroup {
 public:
  void add(pid_t pid);
  void remove(pid_t pid);
  // Kills every member now and every child added later.
  void kill_all();
  void stop_all();
  void continue_all();
  bool cancelled() const;
  std::vector<pid_t> members() const;

 private:
  mutable std::mutex mutex_;
  std::set<pid_t> pids_;
  bool cancelled_ = false;
  bool stopped_ = false;
};

// Every live child of this process.
class ChildRegistry {
 public:
  static ChildRegistry& instance();
  // False once the registry is closed: no new child may start.
  bool add(pid_t pid);
  void remove(pid_t pid);
  // Kills every child and refuses new ones; used when the process ends.
  void kill_all();

 private:
  std::mutex mutex_;
  std::set<pid_t> pids_;
  bool closed_ = false;
};

struct ToolOptions {
  ProcessGroup* group = nullptr;
  std::size_t max_stdout_bytes = std::size_t{64} * 1024 * 1024;
  std::size_t stderr_tail_bytes = std::size_t{16} * 1024;
  // Called with the child's process id once it runs.
  std::function<void(pid_t)> on_started;
  // When set, the child's standard input is a pipe and this is called on a
  // thread of its own with the pipe's writing end, which is closed after it
  // returns. Writes fail with EPIPE once the child has gone.
  std::function<void(int fd)> feed_input;
  // When set, called on the reading thread with each complete line of
  // standard output (without its newline) as it arrives, e.g. FFmpeg's
  // "-progress pipe:1" reports. The output is still collected as usual.
  std::function<void(std::string_view line)> on_stdout_line;
  // A batch tool runs below the window's priority (at kBackgroundNice, or
  // the calling thread's own niceness when that is lower still): a run that keeps
  // every processor busy then takes only the time the window leaves idle,
  // and the window stays responsive while it goes on.
  bool background = false;
  // When set and it serves this program, each run starts as a fork of the
  // server's loaded copy (see tool_server.hpp).
  ToolServer* server = nullptr;
};

inline constexpr int kBackgroundNice = 10;

struct ToolRun {
  int exit_code = -1;  // -1 when ended by a signal
  int signal = 0;
  std::string out;       // standard output, up to the limit
  std::string err_tail;  // the end of standard error
  bool killed_by_group = false;
};

// Runs the program to its end. An error only when it could not be started.
std::expected<ToolRun, std::string> run_tool(const std::string& program, const std::vector<std::string>& args,
                                             const ToolOptions& options = {});

}  // namespace norvo::sidecar
