#pragma once
// A tool loaded once and run many times. FFmpeg links well over a hundred
// shared libraries, and binding them takes most of a short file's encoding
// time; a batch of short files starts one server copy of the tool, loaded
// with the preload library norvo-tool-server.so, and each run is a fork of
// that copy entering the tool's main function with its own arguments and
// standard streams. The runs are the same program with the same
// environment, so they write the same files; run_tool uses a server given
// in its options and starts the tool itself whenever the server cannot.
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace norvo::sidecar {

class ToolServer {
 public:
  // Loads `program` with the preload library at `library`, at
  // kBackgroundNice when `background` (runs may only go lower still). Null
  // when the program is not an executable of its own (a script, say) or
  // does not come up as a server.
  static std::unique_ptr<ToolServer> start(const std::string& program, const std::string& library, bool background);
  // The same with the preload library that ships with this executable
  // (lib/norvo-tool-server.so beside it); null when there is none.
  static std::unique_ptr<ToolServer> start_beside_executable(const std::string& program, bool background);

  // Ends the server; a run still going ends with it.
  ~ToolServer();
  ToolServer(const ToolServer&) = delete;
  ToolServer& operator=(const ToolServer&) = delete;

  const std::string& program() const { return program_; }
  pid_t pid() const { return pid_; }

  struct Run {
    pid_t pid;
    int reply;  // where its wait status arrives (see wait)
  };
  // Starts a run of `argv` (the program's own path first) on the given
  // standard streams, at niceness `nice` where that is not above the
  // server's; the descriptors stay the caller's. Nullopt when the server is
  // gone or could not make the process.
  std::optional<Run> launch(const std::vector<char*>& argv, int stdin_fd, int stdout_fd, int stderr_fd, int nice);
  // The run's wait status once it has ended (closing its reply); nullopt
  // when the server went away first, which ends the run as well.
  static std::optional<int> wait(Run run);

 private:
  ToolServer(std::string program, pid_t pid, int control, std::thread owner);

  std::string program_;
  pid_t pid_;
  int control_;
  std::thread owner_;
};

}  // namespace norvo::sidecar
