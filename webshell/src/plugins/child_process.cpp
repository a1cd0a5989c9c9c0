#include "child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "utf8_lines.hpp"
#include "norvo/common/error_text.hpp"

extern char** environ;

namespace webshell::plugins {

namespace {

std::string errno_text(int error) { return norvo::error_text(error); }

// Debian 12's C library declares these without C linkage in C++, so the
// system calls are made directly.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int signal_pidfd(int pidfd, int sig) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Moves a descriptor to 3 or above, so the child's dup2 onto 0-2 never
// meets a descriptor that already sits there.
bool raise_fd(int& fd) {
  if (fd > 2) return true;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return false;
  ::close(fd);
  fd = moved;
  return true;
}

bool make_pipe(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  if (!raise_fd(fds[0]) || !raise_fd(fds[1])) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  return true;
}

// What runs in the child between fork and exec: only async-signal-safe
// calls, since other threads of the host may have held locks at the fork.
[[noreturn]] void exec_child(pid_t parent, int in_r, int out_w, int err_w, int status_w, char* const* argv,
                             char* const* envp) {
  // The kernel kills the child when the host dies, however it dies.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);
  ::dup2(in_r, 0);
  ::dup2(out_w, 1);
  ::dup2(err_w, 2);
  // The host ignores SIGPIPE and may block signals on this thread; an
  // ignored disposition and the mask survive exec, so both are reset.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
  // Descriptors of the host never leak into the child; the status pipe
  // closes by itself at exec.
  if (status_w > 3) ::close_range(3, static_cast<unsigned>(status_w - 1), 0);
  ::close_range(static_cast<unsigned>(status_w + 1), ~0U, 0);
  ::execve(argv[0], argv, envp);
  int error = errno;
  [[maybe_unused]] auto n = ::write(status_w, &error, sizeof error);
  ::_exit(127);
}

}  // namespace

std::vector<std::string> merged_environment(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    std::string_view name = entry.substr(0, eq);
    bool replaced = false;
    for (const auto& [key, value] : extra) replaced = replaced || key == name;
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& [key, value] : extra) env.emplace_back(key).append("=").append(value);
  return env;
}

struct ChildProcess::State {
  pid_t pid = -1;
  ChildEventSink sink;

  std::mutex mutex;
  int pidfd = -1;  // closed (and -1) once the child is reaped
  bool reaped = false;
  int stdin_fd = -1;
  bool input_closed = false;
  bool writer_running = false;
  std::deque<std::pair<Bytes, WriteDone>> queue;
  std::condition_variable queue_changed;

  // Called with the mutex held: the input closes once nobody writes to it.
  void close_input_if_idle() {
    if (input_closed && !writer_running) close_fd(stdin_fd);
  }
};

namespace {

using State = ChildProcess::State;

// A chatty child's output is handed on once this much has gathered. The
// piece, its checks and the page's script built from it then stay in the
// processor's cache, which makes a flood of output about a third faster to
// pass on than in pieces of a megabyte.
constexpr std::size_t kPieceBytes = std::size_t{256} << 10;

void emit_text(State& state, ChildEvent::Kind kind, std::string text) {
  if (!text.empty()) state.sink(ChildEvent{kind, std::move(text), {}, {}});
}

// How far one call of `drain` got.
enum class Drained {
  Piece,   // a piece was handed on; more may be waiting in the pipe
  Empty,   // the pipe is empty for now
  Closed,  // end of stream, or an error
};

constexpr std::size_t kReadBytes = std::size_t{64} << 10;

// Reads what is there now, handing on at most one full piece.
Drained drain(State& state, int fd, LineAssembler& lines, ChildEvent::Kind kind) {
  for (;;) {
    long n = lines.fill(kReadBytes, [fd](char* at, std::size_t room) { return ::read(fd, at, room); });
    if (n > 0) {
      // Hand text on in pieces of bounded size so a chatty child streams.
      if (lines.pending() >= kPieceBytes) {
        emit_text(state, kind, lines.take());
        return Drained::Piece;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    emit_text(state, kind, lines.take());
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Drained::Empty;
    if (n < 0) {
      state.sink(
          ChildEvent{ChildEvent::Kind::Error, "reading the child's output failed: " + errno_text(errno), {}, {}});
    }
    emit_text(state, kind, lines.finish());
    return Drained::Closed;
  }
}

// After the child's end: everything it wrote is in the pipe, so the pipe is
// read until it is empty, however many pieces that takes, and the rest is
// handed on. A grandchild that holds the pipe and keeps writing must not
// delay the end: reading stops after a bounded number of pieces, enough for
// a full pipe.
void drain_after_end(State& state, int fd, LineAssembler& lines, ChildEvent::Kind kind) {
  int pipe_size = ::fcntl(fd, F_GETPIPE_SZ);
  std::size_t rounds = (pipe_size > 0 ? static_cast<std::size_t>(pipe_size) : std::size_t{1} << 20) / kReadBytes + 2;
  Drained result = Drained::Piece;
  for (std::size_t round = 0; round < rounds && result == Drained::Piece; ++round) {
    result = drain(state, fd, lines, kind);
  }
  if (result != Drained::Closed) emit_text(state, kind, lines.finish());
}

void read_until_exit(const std::shared_ptr<State>& state, int out_fd, int err_fd) {
  // A larger pipe lets a chatty child keep writing while this thread turns
  // the last piece into a message. Refused (past the system's limit), the
  // pipe keeps its default size.
  (void)::fcntl(out_fd, F_SETPIPE_SZ, 1 << 20);
  ::fcntl(out_fd, F_SETFL, O_NONBLOCK);
  ::fcntl(err_fd, F_SETFL, O_NONBLOCK);
  LineAssembler out_lines, err_lines;
  bool out_open = true, err_open = true, exited = false;
  int pidfd;
  {
    std::lock_guard lock(state->mutex);
    pidfd = state->pidfd;
  }
  while (out_open || err_open) {
    pollfd fds[3];
    nfds_t count = 0;
    int out_index = -1, err_index = -1, pid_index = -1;
    if (out_open) {
      out_index = static_cast<int>(count);
      fds[count++] = {out_fd, POLLIN, 0};
    }
    if (err_open) {
      err_index = static_cast<int>(count);
      fds[count++] = {err_fd, POLLIN, 0};
    }
    if (!exited) {
      pid_index = static_cast<int>(count);
      fds[count++] = {pidfd, POLLIN, 0};
    }
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (out_index >= 0 && fds[out_index].revents != 0) {
      out_open = drain(*state, out_fd, out_lines, ChildEvent::Kind::Stdout) != Drained::Closed;
    }
    if (err_index >= 0 && fds[err_index].revents != 0) {
      err_open = drain(*state, err_fd, err_lines, ChildEvent::Kind::Stderr) != Drained::Closed;
    }
    if (pid_index >= 0 && fds[pid_index].revents != 0) {
      exited = true;
      // Everything the child wrote before it ended is in the pipes now. A
      // grandchild holding them open must not delay the end, so take what is
      // there and stop.
      if (out_open) drain_after_end(*state, out_fd, out_lines, ChildEvent::Kind::Stdout);
      if (err_open) drain_after_end(*state, err_fd, err_lines, ChildEvent::Kind::Stderr);
      out_open = err_open = false;
    }
  }
  ::close(out_fd);
  ::close(err_fd);
  if (!exited) {
    pollfd fd{pidfd, POLLIN, 0};
    while (::poll(&fd, 1, -1) < 0 && errno == EINTR) {
    }
  }

  int status = 0;
  {
    std::lock_guard lock(state->mutex);
    while (::waitpid(state->pid, &status, 0) < 0 && errno == EINTR) {
    }
    state->reaped = true;
    close_fd(state->pidfd);
    state->input_closed = true;
    state->close_input_if_idle();
  }
  state->queue_changed.notify_all();

  ChildEvent end{ChildEvent::Kind::Terminated, {}, {}, {}};
  if (WIFEXITED(status)) end.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  state->sink(std::move(end));
}

void write_all(State& state, const Bytes& bytes, std::expected<void, std::string>& result) {
  int fd;
  {
    std::lock_guard lock(state.mutex);
    fd = state.stdin_fd;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n >= 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    result = std::unexpected(errno == EPIPE ? std::string("the child process has closed its standard input")
                                            : "writing to the child process failed: " + errno_text(errno));
    return;
  }
}

void run_writer(std::shared_ptr<State> state) {
  // A child that closed its input answers a write with EPIPE; the signal
  // that comes with it stays blocked on this thread.
  sigset_t pipe_signal;
  ::sigemptyset(&pipe_signal);
  ::sigaddset(&pipe_signal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  for (;;) {
    std::pair<Bytes, WriteDone> job;
    std::expected<void, std::string> result;
    {
      std::unique_lock lock(state->mutex);
      state->queue_changed.wait(lock, [&] { return !state->queue.empty() || state->input_closed; });
      if (state->queue.empty()) break;
      job = std::move(state->queue.front());
      state->queue.pop_front();
      if (state->input_closed) result = std::unexpected(std::string("the child process has exited"));
    }
    if (result) write_all(*state, job.first, result);
    if (job.second) job.second(std::move(result));
  }
  std::lock_guard lock(state->mutex);
  state->writer_running = false;
  state->close_input_if_idle();
}

}  // namespace

ChildProcess::ChildProcess(std::shared_ptr<State> state) : state_(std::move(state)) {}
ChildProcess::~ChildProcess() = default;

pid_t ChildProcess::pid() const { return state_->pid; }

std::expected<std::shared_ptr<ChildProcess>, std::string> ChildProcess::spawn(const SpawnSpec& spec,
                                                                              ChildEventSink sink) {
  const std::string& program = spec.program.native();
  auto has_nul = [](const std::string& s) { return s.find('\0') != std::string::npos; };
  if (program.empty() || has_nul(program)) return std::unexpected(std::string("the program path is not valid"));
  for (const auto& arg : spec.args) {
    if (has_nul(arg)) return std::unexpected(std::string("an argument contains a NUL character"));
  }
  for (const auto& [key, value] : spec.extra_env) {
    if (key.empty() || key.find('=') != std::string::npos || has_nul(key) || has_nul(value)) {
      return std::unexpected(std::string("an environment variable is not valid"));
    }
  }

  // Everything the child needs is built before the fork.
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv;
  argv.reserve(argv_text.size() + 1);
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = merged_environment(spec.extra_env);
  std::vector<char*> envp;
  envp.reserve(env_text.size() + 1);
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1}, status[2] = {-1, -1};
  auto close_all = [&] {
    for (int* fd : {&in[0], &in[1], &out[0], &out[1], &err[0], &err[1], &status[0], &status[1]}) close_fd(*fd);
  };
  if (!make_pipe(in) || !make_pipe(out) || !make_pipe(err) || !make_pipe(status)) {
    int error = errno;
    close_all();
    return std::unexpected("cannot create pipes for the child process: " + errno_text(error));
  }

  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) {
    int error = errno;
    close_all();
    return std::unexpected("cannot start the child process: " + errno_text(error));
  }
  if (pid == 0) exec_child(parent, in[0], out[1], err[1], status[1], argv.data(), envp.data());

  close_fd(in[0]);
  close_fd(out[1]);
  close_fd(err[1]);
  close_fd(status[1]);
  int exec_error = 0;
  ssize_t got;
  while ((got = ::read(status[0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
  }
  close_fd(status[0]);
  if (got > 0) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    close_all();
    return std::unexpected("cannot start " + spec.program.filename().string() + ": " + errno_text(exec_error));
  }

  // The process descriptor lets the reader notice the end while a grandchild
  // still holds the pipes, and makes a kill unable to hit a reused pid.
  int pidfd = open_pidfd(pid);
  if (pidfd < 0) {
    int error = errno;
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    close_all();
    return std::unexpected("cannot track the child process: " + errno_text(error));
  }

  auto state = std::make_shared<State>();
  state->pid = pid;
  state->sink = std::move(sink);
  state->pidfd = pidfd;
  state->stdin_fd = in[1];
  std::thread(read_until_exit, state, out[0], err[0]).detach();
  return std::shared_ptr<ChildProcess>(new ChildProcess(std::move(state)));
}

void ChildProcess::write_stdin(Bytes bytes, WriteDone done) {
  bool closed = false, start_writer = false;
  // The answer for a child that has exited, given once the lock is let go.
  WriteDone refused;
  {
    std::lock_guard lock(state_->mutex);
    closed = state_->input_closed;
    if (closed) {
      refused = std::move(done);
    } else {
      state_->queue.emplace_back(std::move(bytes), std::move(done));
      start_writer = !state_->writer_running;
      state_->writer_running = true;
    }
  }
  if (closed) {
    if (refused) refused(std::unexpected(std::string("the child process has exited")));
    return;
  }
  if (start_writer) {
    std::thread(run_writer, state_).detach();
  } else {
    state_->queue_changed.notify_all();
  }
}

std::expected<void, std::string> ChildProcess::kill() {
  std::lock_guard lock(state_->mutex);
  if (state_->reaped) return std::unexpected(std::string("the child process has already exited"));
  if (signal_pidfd(state_->pidfd, SIGKILL) != 0 && errno != ESRCH) {
    return std::unexpected("cannot kill the child process: " + errno_text(errno));
  }
  return {};
}

}  // namespace webshell::plugins
