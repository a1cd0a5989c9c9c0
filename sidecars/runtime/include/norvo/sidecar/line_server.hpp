#pragma once
// The "--gui" mode: announces itself with "ready", reads command envelopes
// from standard input and runs each on its own thread, so a long conversion
// never holds up a cancel, pause or resume sent after it.
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "norvo/sidecar/command.hpp"
#include "norvo/sidecar/line_splitter.hpp"

namespace norvo::sidecar {

// Whole lines to one file descriptor; several threads may write at once and
// lines never interleave.
class LineWriter {
 public:
  explicit LineWriter(int fd) : fd_(fd) {}
  // False once the reader has gone away; later writes are dropped. The line
  // is taken by value, so a reply handed over with std::move is not copied.
  bool write_line(std::string line);

 private:
  std::mutex mutex_;
  int fd_;
  bool broken_ = false;
};

// Serves the module until standard input closes, then stops its commands and
// child tools and returns the exit status.
int serve_lines(const Module& module, int input_fd = 0, int output_fd = 1);

}  // namespace norvo::sidecar
