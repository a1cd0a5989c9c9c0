#pragma once
#include <cstdint>
#include <optional>

namespace norvo {

// Wall-clock milliseconds since the Unix epoch; empty when the clock reads a
// time before the epoch.
std::optional<std::uint64_t> unix_millis();

}  // namespace norvo
