#include "child_start.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "norvo/sidecar/tool_runner.hpp"

namespace norvo::sidecar::detail {

namespace {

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

}  // namespace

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

int own_niceness() {
  errno = 0;
  int own = ::getpriority(PRIO_PROCESS, 0);
  return errno == 0 ? own : 0;
}

int background_niceness() { return std::max(own_niceness(), kBackgroundNice); }

}  // namespace norvo::sidecar::detail
