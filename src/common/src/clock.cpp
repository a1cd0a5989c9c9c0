/*
 * Reads the system clock in whole milliseconds, testing the sign first because a negative count
 * would wrap when made unsigned.
 */
#include "norvo/common/clock.hpp"

#include <chrono>

namespace norvo {

std::optional<std::uint64_t> unix_millis() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  if (ms < 0) return std::nullopt;
  return static_cast<std::uint64_t>(ms);
}

}  // namespace norvo
