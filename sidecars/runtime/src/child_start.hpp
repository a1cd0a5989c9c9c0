#pragma once
// Starting a child program from a module process, for the tool runner and
// the tool server: a clone that shares our memory until it calls exec, with
// every signal back at its default and the child ended with this thread.
#include <sys/types.h>
#include <unistd.h>

namespace norvo::sidecar::detail {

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

// Starts the child without copying this process: with CLONE_VM and
// CLONE_VFORK it runs in our memory on a small stack of its own, and the
// calling thread waits until it has called exec or ended. A fork would mark
// every page of a large module copy-on-write and make all its threads fault
// them back in. -1 when the child could not be made.
pid_t spawn_child(ChildStart& start);

// The calling thread's niceness (per thread on Linux); 0 when it cannot be
// read.
int own_niceness();

// The niceness a background tool takes: kBackgroundNice, or the calling
// thread's own when that is lower still (raising it back would need a
// privilege anyway).
int background_niceness();

inline void close_quietly(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace norvo::sidecar::detail
