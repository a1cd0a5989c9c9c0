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

namespace norvo::sidecar {

// Whole lines to one file descriptor; several threads may write at once and
// lines never interleave.
class LineWriter {
 public:
  explicit LineWriter(int fd) : fd_(fd) {}
  // False once the reader has gone away; later writes are dropped.
  bool write_line(const std::string& line);

 private:
  std::mutex mutex_;
  int fd_;
  bool broken_ = false;
};

// A command line larger than this is refused with an error answer instead of
// being buffered; a planned batch is sent by id, so real requests stay far
// below it.
inline constexpr std::size_t kMaxLineBytes = 64u * 1024u * 1024u;
// How much of a refused line is kept to find its request id.
inline constexpr std::size_t kOversizedHeadBytes = 64u * 1024u;

// Cuts a byte stream into lines in linear time. A line longer than the limit
// is not kept: its first bytes go to `on_oversized` once its end arrives, and
// reading goes on with the next line.
class LineSplitter {
 public:
  explicit LineSplitter(std::size_t max_line_bytes);
  void feed(std::string_view bytes, const std::function<void(std::string_view)>& on_line,
            const std::function<void(std::string_view)>& on_oversized);

 private:
  std::size_t max_line_bytes_;
  std::string pending_;
  bool oversized_ = false;
};

// Serves the module until standard input closes, then stops its commands and
// child tools and returns the exit status.
int serve_lines(const Module& module, int input_fd = 0, int output_fd = 1);

}  // namespace norvo::sidecar
