#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace norvo {

// Lower-case hexadecimal, two digits a byte.
std::string hex(std::span<const std::uint8_t> bytes);
std::string hex(std::string_view bytes);

// The inverse of `hex`; accepts either case. Empty when the text has an odd
// length or a character that is not a hexadecimal digit.
std::optional<std::vector<std::uint8_t>> unhex(std::string_view text);

}  // namespace norvo
