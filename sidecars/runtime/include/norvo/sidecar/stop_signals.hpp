#pragma once

namespace norvo::sidecar {

// Makes SIGTERM, SIGINT and SIGHUP write one byte to `write_fd` (the write
// end of a non-blocking pipe) instead of ending the process, so the serving
// loop that watches the pipe's read end can shut down cleanly and remove its
// temporary files. One pipe per process: a later call replaces the earlier.
void install_stop_signals(int write_fd);

}  // namespace norvo::sidecar
