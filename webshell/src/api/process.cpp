#include "webshell/process.hpp"

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace webshell {

void prepare_process() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}

bool die_with_parent() noexcept {
  pid_t parent = getppid();
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return false;
  // The parent may have died before the request took effect; the child has
  // then been re-parented and would never receive the signal.
  return getppid() == parent;
}

}  // namespace webshell
