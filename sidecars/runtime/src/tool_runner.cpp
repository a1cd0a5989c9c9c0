/*
 * Finds a tool's executable and runs it as a child process, handing back its output, the tail of
 * its error output and how it ended. run_tool starts the child through a matching tool server when
 * it can, else directly, enters it in the process-wide registry and the caller's optional group,
 * reads both pipes until they close, then collects the wait status. Group and registry keep
 * process ids under a mutex and remember a kill_all, so a child added afterwards is killed at
 * once.
 */
#include "norvo/sidecar/tool_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "child_start.hpp"
#include "norvo/common/env.hpp"
#include "norvo/sidecar/tool_server.hpp"

namespace norvo::sidecar {

namespace {

using detail::ChildStart;
using detail::close_quietly;
using detail::spawn_child;

bool is_executable_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> find_tool(const std::string& name) {
  // A slash would let the name lead out of the folders searched below.
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  if (auto resources = norvo::env_nonempty("NORVO_RESOURCE_DIR")) {
    for (const char* sub : {"", "tools/", "binaries/"}) {
      std::string candidate = *resources + "/" + sub + name;
      if (is_executable_file(candidate)) return candidate;
    }
  }
  std::string path = norvo::env_nonempty("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    // An empty or relative PATH entry would make the working folder decide
    // which program runs; only absolute folders are searched.
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate = dir;
      candidate.append("/").append(name);
      if (is_executable_file(candidate)) return candidate;
    }
    // Steps past the colon; after the last entry this exceeds the size and ends the loop. "/a:/b"
    // has size 5, so start goes 0, 3, 6.
    start = end + 1;
  }
  return std::nullopt;
}

void ProcessGroup::add(pid_t pid) {
  std::lock_guard lock(mutex_);
  pids_.insert(pid);
  // A child may be added after kill_all or stop_all has run, so the group's state is applied to it
  // here. A cancel outranks a stop.
  if (cancelled_)
    ::kill(pid, SIGKILL);
  else if (stopped_)
    ::kill(pid, SIGSTOP);
}

void ProcessGroup::remove(pid_t pid) {
  std::lock_guard lock(mutex_);
  pids_.erase(pid);
}

void ProcessGroup::kill_all() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  for (pid_t pid : pids_) ::kill(pid, SIGKILL);
}

void ProcessGroup::stop_all() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  for (pid_t pid : pids_) ::kill(pid, SIGSTOP);
}

void ProcessGroup::continue_all() {
  std::lock_guard lock(mutex_);
  stopped_ = false;
  for (pid_t pid : pids_) ::kill(pid, SIGCONT);
}

bool ProcessGroup::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

std::vector<pid_t> ProcessGroup::members() const {
  std::lock_guard lock(mutex_);
  return {pids_.begin(), pids_.end()};
}

ChildRegistry& ChildRegistry::instance() {
  static ChildRegistry registry;
  return registry;
}

// Returns false once kill_all has closed the registry: the child is killed and not stored, but the
// caller must still reap it.
bool ChildRegistry::add(pid_t pid) {
  std::lock_guard lock(mutex_);
  if (closed_) {
    ::kill(pid, SIGKILL);
    return false;
  }
  pids_.insert(pid);
  return true;
}

void ChildRegistry::remove(pid_t pid) {
  std::lock_guard lock(mutex_);
  pids_.erase(pid);
}

void ChildRegistry::kill_all() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (pid_t pid : pids_) ::kill(pid, SIGKILL);
}

// An error means that no child was started; a tool that fails or is killed still gives a ToolRun,
// with exit_code or signal set.
std::expected<ToolRun, std::string> run_tool(const std::string& program, const std::vector<std::string>& args,
                                             const ToolOptions& options) {
  std::vector<std::string> storage;
  storage.reserve(args.size() + 1);
  storage.push_back(program);
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(storage.size() + 1);
  // These pointers lead into storage, which must stay unchanged for as long as argv is used.
  for (auto& item : storage) argv.push_back(item.data());
  argv.push_back(nullptr);

  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  int in_pipe[2] = {-1, -1};
  int null_fd = -1;
  auto could_not_start = [&] {
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1], in_pipe[0], in_pipe[1], null_fd})
      close_quietly(fd);
    return std::unexpected(std::string("Could not start ") + program + ".");
  };
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) return could_not_start();
  // Standard input is the feeding pipe, or /dev/null so that a tool never
  // reads this module's own command stream.
  if (options.feed_input) {
    if (::pipe2(in_pipe, O_CLOEXEC) != 0) return could_not_start();
  } else {
    null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_fd < 0) return could_not_start();
  }
  ChildStart start{.path = argv[0],
                   .argv = argv.data(),
                   .envp = environ,
                   .stdin_fd = options.feed_input ? in_pipe[0] : null_fd,
                   .stdout_fd = out_pipe[1],
                   .stderr_fd = err_pipe[1],
                   .parent = ::getpid(),
                   .set_nice = false,
                   .nice = 0};
  if (options.background) {
    start.set_nice = true;
    start.nice = detail::background_niceness();
  }
  // A server of this program starts the run as a fork of its loaded copy;
  // when it cannot, the program is started here as usual.
  std::optional<ToolServer::Run> served;
  if (options.server && options.server->program() == program) {
    // A forked run would keep the server's niceness; it takes the one a
    // child of this thread would have.
    served = options.server->launch(argv, start.stdin_fd, start.stdout_fd, start.stderr_fd,
                                    start.set_nice ? start.nice : detail::own_niceness());
  }
  pid_t pid = served ? served->pid : spawn_child(start);
  close_quietly(null_fd);
  // Reset so that could_not_start, which may run next, does not close the same number twice.
  null_fd = -1;
  if (pid < 0) return could_not_start();
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // The parent's copies of the child's pipe ends have to go: with a write end still open here, the
  // read loop would never see end of file.
  close_quietly(in_pipe[0]);
  // Input is fed from a second thread because the tool may fill its output pipe before it has read
  // everything; one thread doing both could block forever. Closing the descriptor afterwards gives
  // the tool its end of input.
  std::thread feeder;
  if (options.feed_input) {
    feeder = std::thread([&options, fd = in_pipe[1]] {
      options.feed_input(fd);
      ::close(fd);
    });
  }
  // When the registry is already closed the child has been killed, so on_started is skipped, yet
  // the run is still drained and reaped below.
  bool registered = ChildRegistry::instance().add(pid);
  if (options.group) options.group->add(pid);
  if (registered && options.on_started) options.on_started(pid);

  ToolRun run;
  std::string pending_line;
  auto feed_lines = [&](const char* data, std::size_t size) {
    if (!options.on_stdout_line) return;
    pending_line.append(data, size);
    std::size_t start = 0;
    // Chunks may split a line anywhere: "ab\ncd" reports "ab" and keeps "cd" until a later chunk
    // completes it.
    for (auto end = pending_line.find('\n'); end != std::string::npos; end = pending_line.find('\n', start)) {
      options.on_stdout_line(std::string_view(pending_line).substr(start, end - start));
      start = end + 1;
    }
    pending_line.erase(0, start);
    // A tool that never ends its line cannot make this grow without bound.
    if (pending_line.size() > 65536) pending_line.clear();
  };
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_count = 2;
  char chunk[65536];
  while (open_count > 0) {
    // Both pipes are watched together, as a tool blocked on a full error pipe would never finish
    // its standard output.
    int ready = ::poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(fds[i].fd);
        // poll skips negative descriptors, so the closed pipe no longer wakes the loop.
        fds[i].fd = -1;
        --open_count;
        continue;
      }
      if (i == 0) {
        feed_lines(chunk, static_cast<std::size_t>(n));
        // The limit is tested before appending, so the chunk that crosses it is kept whole and
        // later ones are read but dropped.
        if (run.out.size() < options.max_stdout_bytes) run.out.append(chunk, static_cast<std::size_t>(n));
      } else {
        run.err_tail.append(chunk, static_cast<std::size_t>(n));
        // Trimming waits for twice the limit so that not every read shifts the string: with a
        // limit of 1000, 2001 bytes are cut to the last 1000. The final cut comes after the wait.
        if (run.err_tail.size() > 2 * options.stderr_tail_bytes) {
          run.err_tail.erase(0, run.err_tail.size() - options.stderr_tail_bytes);
        }
      }
    }
  }
  // The last line may have no newline.
  if (options.on_stdout_line && !pending_line.empty()) options.on_stdout_line(pending_line);
  for (auto& fd : fds) close_quietly(fd.fd);
  // The feeder uses options by reference, so it must end before this function returns.
  if (feeder.joinable()) feeder.join();
  int status = 0;
  // A served run is the server's child, so waitpid cannot reap it here. SIGKILL alone is a valid
  // wait status: its low seven bits hold the signal, so 9 reaches the WIFSIGNALED branch.
  if (served) {
    // A server that went away took the run with it.
    status = ToolServer::wait(*served).value_or(SIGKILL);
  } else {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (options.group) {
    run.killed_by_group = options.group->cancelled();
    options.group->remove(pid);
  }
  ChildRegistry::instance().remove(pid);
  if (WIFEXITED(status)) {
    run.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    run.signal = WTERMSIG(status);
  }
  if (!registered) run.killed_by_group = true;
  if (run.err_tail.size() > options.stderr_tail_bytes) {
    run.err_tail.erase(0, run.err_tail.size() - options.stderr_tail_bytes);
  }
  return run;
}

}  // namespace norvo::sidecar
