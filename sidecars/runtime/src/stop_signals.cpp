#include "norvo/sidecar/stop_signals.hpp"
#include <signal.h>
#include <unistd.h>
#include <initializer_list>

namespace norvo::sidecar {

namespace {

// Written to by the signal handler, watched by the serving loop.
int g_wake_write_fd = -1;

void on_stop_signal(int) {
  char byte = 's';
  ssize_t ignored = ::write(g_wake_write_fd, &byte, 1);
  (void)ignored;
}

}  // namespace

void install_stop_signals(int write_fd) {
  g_wake_write_fd = write_fd;
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

}  // namespace norvo::sidecar
