// The tool server's side of ToolServer (tool_server.hpp), preloaded into a
// tool such as FFmpeg. A tool linked against a hundred or more shared
// libraries spends most of a short run mapping and binding them; started
// once with this library preloaded and NORVO_TOOL_SERVER set, the tool stops
// before its main function and serves runs instead: each one is a fork of
// the loaded process that then enters main with the run's own arguments and
// standard streams. Without NORVO_TOOL_SERVER the tool starts as usual.
//
// Standard input is the control socket (SOCK_SEQPACKET). The server first
// sends one int32 0, "ready". Each request is one message: the run's
// niceness (int32), its argument count (int32) and the arguments, each
// ended by a NUL; with it, four descriptors: the run's
// standard input, output and error and the run's reply socket. On the reply
// socket the server sends the run's process id (int32, or minus an errno
// when none was made) and, once it has ended, its wait status (int32). The
// server ends when the control socket is closed; runs still going are killed
// with it, as each run has the server's end as its parent-death signal.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

typedef int (*main_fn)(int, char**, char**);
typedef int (*start_fn)(main_fn, int, char**, void (*)(void), void (*)(void), void (*)(void), void*);

enum { kControl = 0, kRunFds = 4, kMaxRequest = 256 * 1024, kMaxArgs = 4096 };

struct Pending {
  pid_t pid;
  int reply;
};

// What the program's own start was called with; each run enters it again.
static struct {
  start_fn start;
  main_fn main;
  void (*init)(void);
  void (*fini)(void);
  void (*rtld_fini)(void);
  void* stack_end;
} program;

static struct Pending* pending;
static size_t pending_count;
static size_t pending_capacity;

static void send_int(int fd, int32_t value) {
  while (send(fd, &value, sizeof value, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

static int remember(pid_t pid, int reply) {
  if (pending_count == pending_capacity) {
    size_t capacity = pending_capacity ? pending_capacity * 2 : 16;
    struct Pending* grown = realloc(pending, capacity * sizeof *grown);
    if (!grown) return -1;
    pending = grown;
    pending_capacity = capacity;
  }
  pending[pending_count++] = (struct Pending){pid, reply};
  return 0;
}

// Reaps every ended run and sends each its wait status.
static void reap(void) {
  int status;
  pid_t pid;
  while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
    for (size_t i = 0; i < pending_count; ++i) {
      if (pending[i].pid != pid) continue;
      send_int(pending[i].reply, status);
      close(pending[i].reply);
      pending[i] = pending[--pending_count];
      break;
    }
  }
}

// In the forked run: its streams in place, nothing of the server's left
// open, then the tool's own start with the run's arguments. Returns only
// through the tool's exit.
static int enter_run(char** argv, int argc, const int fds[kRunFds], int signals, pid_t server, int nice) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, NULL);
  // A run must not outlive the server, even one killed hard.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != server) _exit(127);
  // Only ever lower: a run never goes above the server.
  if (nice > getpriority(PRIO_PROCESS, 0)) setpriority(PRIO_PROCESS, 0, nice);
  for (int target = 0; target < 3; ++target) {
    if (dup2(fds[target], target) < 0) _exit(127);
  }
  for (int i = 0; i < kRunFds; ++i) {
    if (fds[i] > 2) close(fds[i]);
  }
  close(signals);
  for (size_t i = 0; i < pending_count; ++i) close(pending[i].reply);
  // The start code reads the environment from just past the arguments, as
  // the kernel lays them out.
  size_t env_count = 0;
  while (environ[env_count]) ++env_count;
  char** block = calloc((size_t)argc + 1 + env_count + 1, sizeof *block);
  if (!block) _exit(127);
  memcpy(block, argv, (size_t)argc * sizeof *block);
  memcpy(block + argc + 1, environ, env_count * sizeof *block);
  return program.start(program.main, argc, block, program.init, program.fini, program.rtld_fini, program.stack_end);
}

// Reads one request and starts its run; 0 when the control socket is closed.
static int serve_one(int signals, pid_t server) {
  static char buffer[kMaxRequest];
  union {
    char bytes[CMSG_SPACE(sizeof(int) * kRunFds)];
    struct cmsghdr align;
  } control;
  struct iovec part = {buffer, sizeof buffer - 1};
  struct msghdr message = {
      .msg_iov = &part, .msg_iovlen = 1, .msg_control = control.bytes, .msg_controllen = sizeof control.bytes};
  ssize_t size = recvmsg(kControl, &message, MSG_CMSG_CLOEXEC);
  if (size < 0) return errno == EINTR || errno == EAGAIN ? 1 : 0;
  if (size == 0) return 0;
  int fds[kRunFds] = {-1, -1, -1, -1};
  int received = 0;
  for (struct cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    int count = (int)((header->cmsg_len - CMSG_LEN(0)) / sizeof(int));
    for (int i = 0; i < count; ++i) {
      int fd;
      memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
      if (received < kRunFds)
        fds[received++] = fd;
      else
        close(fd);
    }
  }
  int32_t head[2];
  int bad = received != kRunFds || (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) || (size_t)size < sizeof head;
  char* args[kMaxArgs + 1];
  int argc = 0;
  if (!bad) {
    memcpy(head, buffer, sizeof head);
    buffer[size] = '\0';
    char* at = buffer + sizeof head;
    char* end = buffer + size;
    while (at < end && argc < kMaxArgs && argc < head[1]) {
      args[argc++] = at;
      at += strlen(at) + 1;
    }
    bad = argc == 0 || argc != head[1];
    args[argc] = NULL;
  }
  if (bad) {
    if (fds[3] >= 0) send_int(fds[3], -EINVAL);
    for (int i = 0; i < kRunFds; ++i) {
      if (fds[i] >= 0) close(fds[i]);
    }
    return 1;
  }
  pid_t pid = fork();
  if (pid == 0) {
    _exit(enter_run(args, argc, fds, signals, server, head[0]));
  }
  for (int i = 0; i < 3; ++i) close(fds[i]);
  if (pid < 0 || remember(pid, fds[3]) != 0) {
    if (pid > 0) kill(pid, SIGKILL);
    send_int(fds[3], pid < 0 ? -errno : -ENOMEM);
    close(fds[3]);
    return 1;
  }
  send_int(fds[3], pid);
  return 1;
}

int __libc_start_main(main_fn main, int argc, char** argv, void (*init)(void), void (*fini)(void),
                      void (*rtld_fini)(void), void* stack_end) {
  start_fn start = (start_fn)dlsym(RTLD_NEXT, "__libc_start_main");
  if (!start) _exit(127);
  if (!getenv("NORVO_TOOL_SERVER")) return start(main, argc, argv, init, fini, rtld_fini, stack_end);
  program.start = start;
  program.main = main;
  program.init = init;
  program.fini = fini;
  program.rtld_fini = rtld_fini;
  program.stack_end = stack_end;
  // The runs see the environment the server was given, without these two.
  unsetenv("NORVO_TOOL_SERVER");
  unsetenv("LD_PRELOAD");
  sigset_t children;
  sigemptyset(&children);
  sigaddset(&children, SIGCHLD);
  sigprocmask(SIG_BLOCK, &children, NULL);
  int signals = signalfd(-1, &children, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signals < 0) _exit(127);
  pid_t server = getpid();
  send_int(kControl, 0);
  for (;;) {
    struct pollfd watched[2] = {{kControl, POLLIN, 0}, {signals, POLLIN, 0}};
    if (poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      _exit(1);
    }
    if (watched[1].revents) {
      struct signalfd_siginfo info;
      while (read(signals, &info, sizeof info) > 0) {
      }
      reap();
    }
    if (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      if (!serve_one(signals, server)) _exit(0);
    }
  }
}
