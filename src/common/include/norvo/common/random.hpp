#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace norvo {

// Bytes from the operating system's random source; an error when it cannot
// deliver them.
std::expected<std::vector<std::uint8_t>, std::string> random_bytes(std::size_t count);

}  // namespace norvo
