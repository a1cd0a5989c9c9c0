#include "norvo/common/error_text.hpp"

#include <cstring>

namespace norvo {

namespace {

// strerror_r comes in two shapes: the GNU one returns the text, which may be
// a constant of its own rather than the buffer; the POSIX one returns a
// status and always fills the buffer. Overloads take whichever is declared.
[[maybe_unused]] const char* text_of(const char* returned, const char*) { return returned; }
[[maybe_unused]] const char* text_of(int status, const char* buffer) { return status == 0 ? buffer : "Unknown error"; }

}  // namespace

std::string error_text(int error) {
  char buffer[256] = {};
  return text_of(::strerror_r(error, buffer, sizeof buffer), buffer);
}

}  // namespace norvo
