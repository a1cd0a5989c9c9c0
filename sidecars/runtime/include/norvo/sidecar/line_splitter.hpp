#pragma once
// Cutting the "--gui" mode's input into lines, apart from any I/O so the
// fuzzer and tests can feed it bytes directly.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace norvo::sidecar {

// A command line larger than this is refused with an error answer instead of
// being buffered; a planned batch is sent by id, so real requests stay far
// below it.
inline constexpr std::size_t kMaxLineBytes = std::size_t{64} * 1024 * 1024;
// How much of a refused line is kept to find its request id.
inline constexpr std::size_t kOversizedHeadBytes = std::size_t{64} * 1024;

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

}  // namespace norvo::sidecar
