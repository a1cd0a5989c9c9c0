#pragma once
// Process-wide preparation that must happen before any thread exists.
namespace webshell {

// Ignores SIGPIPE for the whole process, so a write to a closed pipe or
// socket (a module process that died, a dropped HTTP client) reports EPIPE
// instead of killing the host. Call it first thing in `main`, before anything
// starts a thread: a signal disposition set later races with threads that
// already write.
void prepare_process();

// For a child between fork and exec: asks the kernel to kill the child when
// the shell dies, so module processes never outlive the host. Only
// async-signal-safe calls inside; returns false when the parent is already
// gone (the child should then exit at once).
bool die_with_parent() noexcept;

}  // namespace webshell
