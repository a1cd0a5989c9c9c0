#include "norvo/preset_library/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <set>

extern char** environ;

namespace norvo::preset_library {

namespace {

struct Registry {
  std::mutex mutex;
  std::set<pid_t> running;
};

Registry& registry() {
  // Never destroyed: the exit handler may run after static destructors.
  static Registry* r = new Registry();
  return *r;
}

void kill_all_at_exit() { kill_all_children(); }

void record(pid_t pid) {
  static std::once_flag installed;
  std::call_once(installed, [] { std::atexit(kill_all_at_exit); });
  std::lock_guard lock(registry().mutex);
  registry().running.insert(pid);
}

bool make_pipe(UniqueFd& read_end, UniqueFd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
  return true;
}

int remaining_ms(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30));
}

// Blocks SIGPIPE for this thread while it writes to a pipe, and swallows a
// SIGPIPE that the write raised, so a closed pipe shows up as EPIPE only.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_only, &old_);
  }
  ~SigpipeGuard() {
    if (!was_pending_) {
      sigset_t pipe_only;
      sigemptyset(&pipe_only);
      sigaddset(&pipe_only, SIGPIPE);
      timespec none{0, 0};
      while (sigtimedwait(&pipe_only, nullptr, &none) > 0) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t old_{};
  bool was_pending_ = false;
};

}  // namespace

std::expected<ChildProcess, int> ChildProcess::spawn(const std::filesystem::path& program,
                                                     const std::vector<std::string>& args) {
  ChildProcess child;
  UniqueFd in_read, out_write, err_write;
  if (!make_pipe(in_read, child.stdin_) || !make_pipe(child.stdout_, out_write) ||
      !make_pipe(child.stderr_, err_write)) {
    return std::unexpected(errno);
  }
  // The host's end of the input pipe never blocks: writes wait in poll, with
  // a deadline, instead.
  ::fcntl(child.stdin_.get(), F_SETFL, O_NONBLOCK);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_read.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_write.get(), STDERR_FILENO);
  // Nothing else of the host (sockets, other children's pipes) leaks into
  // the service, whether or not it was opened close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

  // The child starts with default signal handling and an empty mask, whatever
  // the host has ignored or blocked.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string path = program.string();
  std::vector<char*> argv;
  argv.push_back(path.data());
  std::vector<std::string> owned(args);
  for (auto& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  int error = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return std::unexpected(error);
  child.pid_ = pid;
  record(pid);
  return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

ChildProcess::~ChildProcess() { kill(); }

bool ChildProcess::write_stdin(std::string_view bytes, std::chrono::steady_clock::time_point deadline) {
  SigpipeGuard guard;
  while (!bytes.empty()) {
    ssize_t wrote = ::write(stdin_.get(), bytes.data(), bytes.size());
    if (wrote > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(wrote));
      continue;
    }
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0 && errno != EAGAIN) return false;
    pollfd ready{stdin_.get(), POLLOUT, 0};
    int waited = ::poll(&ready, 1, remaining_ms(deadline));
    if (waited == 0) return false;
    if (waited < 0 && errno != EINTR) return false;
  }
  return true;
}

void ChildProcess::kill() {
  if (pid_ <= 0) return;
  {
    // Leave the registry before reaping, so the exit handler never signals a
    // process id that has been reaped and perhaps reused.
    std::lock_guard lock(registry().mutex);
    ::kill(pid_, SIGKILL);
    registry().running.erase(pid_);
  }
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  stdin_.reset();
  stdout_.reset();
  stderr_.reset();
}

void kill_all_children() {
  std::lock_guard lock(registry().mutex);
  for (pid_t pid : registry().running) ::kill(pid, SIGKILL);
}

}  // namespace norvo::preset_library
