#include "norvo/ai_connection/child_process.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <thread>
#include <unordered_map>

#include "norvo/common/error_text.hpp"

extern char** environ;

namespace norvo::ai_connection {

namespace {

// Every process started here and not yet reaped, so a normal exit of the host
// can kill them; the parent-death signal covers every other way it ends.
class LiveChildren {
 public:
  static LiveChildren& instance() {
    // Never destroyed: the exit handler may run while other threads still
    // start or reap children.
    static LiveChildren* children = [] {
      auto* created = new LiveChildren();
      std::atexit([] { LiveChildren::instance().kill_all(); });
      return created;
    }();
    return *children;
  }

  void add(pid_t pid, ChildProcess* child) {
    std::lock_guard lock(mutex_);
    live_[pid] = child;
  }

  void remove(pid_t pid) {
    std::lock_guard lock(mutex_);
    live_.erase(pid);
  }

 private:
  void kill_all() {
    std::lock_guard lock(mutex_);
    for (auto& [pid, child] : live_) child->kill();
  }

  std::mutex mutex_;
  std::unordered_map<pid_t, ChildProcess*> live_;
};

// The parent-death signal fires when the *thread* that forked the child ends,
// not the process. Forking from one thread that lives as long as the process
// ties the signal to the host's own end, whichever thread asked for the start.
class SpawnThread {
 public:
  static SpawnThread& instance() {
    static SpawnThread* thread = new SpawnThread();
    return *thread;
  }

  template <class Fn>
  auto run(Fn fn) -> std::invoke_result_t<Fn> {
    std::packaged_task<std::invoke_result_t<Fn>()> task(std::move(fn));
    auto result = task.get_future();
    {
      std::lock_guard lock(mutex_);
      queue_.emplace_back([&task] { task(); });
    }
    ready_.notify_one();
    return result.get();
  }

 private:
  SpawnThread() {
    std::thread([this] {
      for (;;) {
        std::function<void()> job;
        {
          std::unique_lock lock(mutex_);
          ready_.wait(lock, [this] { return !queue_.empty(); });
          job = std::move(queue_.front());
          queue_.pop_front();
        }
        job();
      }
    }).detach();
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
};

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int value) : fd(value) {}
  Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int release() { return std::exchange(fd, -1); }
};

std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& added) {
  std::vector<std::string> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    bool replaced = false;
    for (const auto& [name, value] : added) {
      if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=') replaced = true;
    }
    if (!replaced) out.emplace_back(text);
  }
  for (const auto& [name, value] : added) {
    std::string entry = name;
    entry.append("=").append(value);
    out.push_back(std::move(entry));
  }
  return out;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// Between fork and exec only async-signal-safe calls are made.
[[noreturn]] void exec_child(pid_t parent, int stdin_read, int null_fd, int error_write, const char* program,
                             char* const* argv, char* const* envp) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The host may have ended before the signal was armed.
  if (::getppid() != parent) ::_exit(127);

  ::dup2(stdin_read, STDIN_FILENO);
  ::dup2(null_fd, STDOUT_FILENO);
  ::dup2(null_fd, STDERR_FILENO);
  // Descriptors the host opened without close-on-exec (sockets of its
  // listeners, files of other services) must not leak into the module.
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd < 4096; ++fd) {
      if (fd != error_write) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  // The host ignores SIGPIPE, and an ignored signal stays ignored across
  // exec; the module gets the default dispositions and an empty mask.
  ::signal(SIGPIPE, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::pthread_sigmask(SIG_SETMASK, &none, nullptr);

  ::execve(program, argv, envp);
  int error = errno;
  ssize_t ignored = ::write(error_write, &error, sizeof error);
  (void)ignored;
  ::_exit(127);
}

}  // namespace

ChildProcess::ChildProcess(pid_t pid, int stdin_fd) : pid_(pid), stdin_fd_(stdin_fd) {
  LiveChildren::instance().add(pid_, this);
}

ChildProcess::~ChildProcess() {
  // A handle dropped unreaped must not leave a dangling entry for the exit
  // handler; the process itself is its owner's business.
  LiveChildren::instance().remove(pid_);
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
}

void ChildProcess::kill() {
  std::lock_guard lock(mutex_);
  if (!reaped_) ::kill(pid_, SIGKILL);
  if (stdin_fd_ >= 0) {
    ::close(stdin_fd_);
    stdin_fd_ = -1;
  }
}

void ChildProcess::wait() {
  // Wait without reaping first: while the process is a zombie its id cannot
  // be reused, so a concurrent `kill` still signals the right process.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  {
    std::lock_guard lock(mutex_);
    if (reaped_) return;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
  // Taken after the handle's own lock is released: the exit handler takes
  // the registry first and then each handle.
  LiveChildren::instance().remove(pid_);
}

bool ChildProcess::reaped() const {
  std::lock_guard lock(mutex_);
  return reaped_;
}

std::expected<std::shared_ptr<ChildProcess>, std::string> launch(const LaunchSpec& spec) {
  std::string program = spec.program.string();
  std::vector<std::string> arg_texts{program};
  arg_texts.insert(arg_texts.end(), spec.args.begin(), spec.args.end());
  std::vector<std::string> env_texts = environment_with(spec.env);
  std::vector<char*> argv = pointers(arg_texts);
  std::vector<char*> envp = pointers(env_texts);

  int stdin_pipe[2];
  if (::pipe2(stdin_pipe, O_CLOEXEC) != 0) return std::unexpected(norvo::error_text(errno));
  Fd stdin_read(stdin_pipe[0]), stdin_write(stdin_pipe[1]);
  int error_pipe[2];
  if (::pipe2(error_pipe, O_CLOEXEC) != 0) return std::unexpected(norvo::error_text(errno));
  Fd error_read(error_pipe[0]), error_write(error_pipe[1]);
  Fd null_fd(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (null_fd.fd < 0) return std::unexpected(norvo::error_text(errno));

  const pid_t parent = ::getpid();
  auto [pid, fork_error] = SpawnThread::instance().run([&] {
    pid_t forked = ::fork();
    if (forked == 0) {
      exec_child(parent, stdin_read.fd, null_fd.fd, error_write.fd, program.c_str(), argv.data(), envp.data());
    }
    return std::pair<pid_t, int>(forked, forked < 0 ? errno : 0);
  });
  if (pid < 0) return std::unexpected(norvo::error_text(fork_error));

  stdin_read.reset();
  error_write.reset();
  int exec_error = 0;
  ssize_t got;
  while ((got = ::read(error_read.fd, &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
  }
  if (got > 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return std::unexpected(norvo::error_text(exec_error));
  }
  return std::make_shared<ChildProcess>(pid, stdin_write.release());
}

}  // namespace norvo::ai_connection
