/*
 * Fills a buffer from getrandom, looping because one call may deliver fewer bytes than asked; a
 * count of zero returns an empty vector without any call.
 */
#include "norvo/common/random.hpp"

#include <sys/random.h>

#include <cerrno>

#include "norvo/common/error_text.hpp"

namespace norvo {

std::expected<std::vector<std::uint8_t>, std::string> random_bytes(std::size_t count) {
  std::vector<std::uint8_t> out(count);
  std::size_t filled = 0;
  while (filled < count) {
    ssize_t n = ::getrandom(out.data() + filled, count - filled, 0);
    if (n < 0) {
      // A signal interrupted the call before any bytes arrived, so it is simply repeated.
      if (errno == EINTR) continue;
      return std::unexpected(std::string("random source unavailable: ") + error_text(errno));
    }
    filled += static_cast<std::size_t>(n);
  }
  return out;
}

}  // namespace norvo
