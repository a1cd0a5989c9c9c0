#include "norvo/sidecar/tool_runner.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "norvo/common/env.hpp"

namespace norvo::sidecar {

namespace {

bool is_executable_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

void close_quietly(int fd) {
  if (fd >= 0) ::close(fd);
}

// What the child needs between clone and exec, all prepared by the parent:
// the child may only make system calls on data that is already there.
struct ChildStart {
  const char* path;
  char* const* argv;
  char* const* envp;
  int stdin_fd;
  int stdout_fd;
  int stderr_fd;
  pid_t parent;
  // The niceness the child takes before exec, when set_nice; otherwise it
  // keeps the parent's. Plain fields: the child calls no library code.
  bool set_nice;
  int nice;
};

// The kernel's signal set and its sigaction record. All zero is SIG_DFL with
// no flags and an empty mask on every architecture, whatever the field order.
using KernelSigset = std::uint64_t;
struct KernelSigaction {
  void* handler;
  unsigned long flags;
  void* restorer;
  KernelSigset mask;
};

// The child shares the parent's memory (and the calling thread's
// thread-local storage) until exec, so it must not run sanitizer hooks, which
// would update the parent thread's bookkeeping, nor any libc function that
// takes a lock or keeps state; only syscall(), whose one side effect on
// failure is the suspended thread's errno.
#if defined(__clang__)
#define NORVO_CHILD_CODE [[clang::disable_sanitizer_instrumentation]]
#else
#define NORVO_CHILD_CODE __attribute__((no_sanitize("address", "thread", "undefined")))
#endif

NORVO_CHILD_CODE void move_fd(int fd, int target) {
  // dup3 refuses a descriptor onto itself; then only close-on-exec is cleared.
  if (fd == target) {
    ::syscall(SYS_fcntl, fd, F_SETFD, 0);
  } else {
    ::syscall(SYS_dup3, fd, target, 0);
  }
}

NORVO_CHILD_CODE int start_child(void* data) {
  const auto* start = static_cast<const ChildStart*>(data);
  // A handler of this process must never run in the child: every signal goes
  // back to its default while all are still blocked (the parent blocked them
  // before clone), then the mask is emptied for the tool.
  KernelSigaction default_action{};
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal == SIGKILL || signal == SIGSTOP) continue;
    ::syscall(SYS_rt_sigaction, signal, &default_action, nullptr, sizeof(KernelSigset));
  }
  KernelSigset none = 0;
  ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof(KernelSigset));
  // The tool must not outlive this process even when it is killed hard; if
  // the process already died before this point, the tool is not started.
  ::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
  if (static_cast<pid_t>(::syscall(SYS_getppid)) != start->parent) ::syscall(SYS_exit_group, 127);
  if (start->set_nice) ::syscall(SYS_setpriority, PRIO_PROCESS, 0, start->nice);
  move_fd(start->stdin_fd, 0);
  move_fd(start->stdout_fd, 1);
  move_fd(start->stderr_fd, 2);
  ::syscall(SYS_execve, start->path, start->argv, start->envp);
  ::syscall(SYS_exit_group, 127);
  return 127;
}

// ThreadSanitizer replaces clone with a version that treats every clone as a
// fork and updates its bookkeeping in the child, which in shared memory is
// the parent's; its builds call the C library's own clone instead.
#if defined(__SANITIZE_THREAD__)
#define NORVO_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define NORVO_THREAD_SANITIZER 1
#endif
#endif

using CloneFunction = int (*)(int (*)(void*), void*, int, void*, ...);

CloneFunction libc_clone() {
#if defined(NORVO_THREAD_SANITIZER)
  static const CloneFunction real = [] {
    void* libc = ::dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    void* found = libc != nullptr ? ::dlsym(libc, "clone") : nullptr;
    return found != nullptr ? reinterpret_cast<CloneFunction>(found) : &::clone;
  }();
  return real;
#else
  return &::clone;
#endif
}

// Starts the child without copying this process: with CLONE_VM and
// CLONE_VFORK it runs in our memory on a small stack of its own, and the
// calling thread waits until it has called exec or ended. A fork would mark
// every page of a large module copy-on-write and make all its threads fault
// them back in. -1 when the child could not be made.
pid_t spawn_child(ChildStart& start) {
  constexpr std::size_t kStackBytes = std::size_t{64} * 1024;
  void* stack = ::mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return -1;
  // Signals stay blocked around clone so none is handled in the child before
  // it resets the handlers; the raw call blocks libc's internal ones too.
  KernelSigset all = ~KernelSigset{0};
  KernelSigset previous = 0;
  ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &all, &previous, sizeof(KernelSigset));
  pid_t pid =
      libc_clone()(start_child, static_cast<char*>(stack) + kStackBytes, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
  int clone_error = errno;
  ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &previous, nullptr, sizeof(KernelSigset));
  ::munmap(stack, kStackBytes);
  errno = clone_error;
  return pid;
}

}  // namespace

std::optional<std::string> find_tool(const std::string& name) {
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
    start = end + 1;
  }
  return std::nullopt;
}

void ProcessGroup::add(pid_t pid) {
  std::lock_guard lock(mutex_);
  pids_.insert(pid);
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

std::expected<ToolRun, std::string> run_tool(const std::string& program, const std::vector<std::string>& args,
                                             const ToolOptions& options) {
  std::vector<std::string> storage;
  storage.reserve(args.size() + 1);
  storage.push_back(program);
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(storage.size() + 1);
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
    // Only ever lower: a process already below the background level keeps
    // its own niceness (raising it back would need a privilege anyway).
    errno = 0;
    int own = ::getpriority(PRIO_PROCESS, 0);
    start.set_nice = true;
    start.nice = errno == 0 ? std::max(own, kBackgroundNice) : kBackgroundNice;
  }
  pid_t pid = spawn_child(start);
  close_quietly(null_fd);
  null_fd = -1;
  if (pid < 0) return could_not_start();
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  close_quietly(in_pipe[0]);
  std::thread feeder;
  if (options.feed_input) {
    feeder = std::thread([&options, fd = in_pipe[1]] {
      options.feed_input(fd);
      ::close(fd);
    });
  }
  bool registered = ChildRegistry::instance().add(pid);
  if (options.group) options.group->add(pid);
  if (registered && options.on_started) options.on_started(pid);

  ToolRun run;
  std::string pending_line;
  auto feed_lines = [&](const char* data, std::size_t size) {
    if (!options.on_stdout_line) return;
    pending_line.append(data, size);
    std::size_t start = 0;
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
        fds[i].fd = -1;
        --open_count;
        continue;
      }
      if (i == 0) {
        feed_lines(chunk, static_cast<std::size_t>(n));
        if (run.out.size() < options.max_stdout_bytes) run.out.append(chunk, static_cast<std::size_t>(n));
      } else {
        run.err_tail.append(chunk, static_cast<std::size_t>(n));
        if (run.err_tail.size() > 2 * options.stderr_tail_bytes) {
          run.err_tail.erase(0, run.err_tail.size() - options.stderr_tail_bytes);
        }
      }
    }
  }
  if (options.on_stdout_line && !pending_line.empty()) options.on_stdout_line(pending_line);
  for (auto& fd : fds) close_quietly(fd.fd);
  if (feeder.joinable()) feeder.join();
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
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
