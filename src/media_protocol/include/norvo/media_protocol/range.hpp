#pragma once
// The byte range one answer of the media scheme serves.
#include <cstdint>
#include <optional>
#include <string_view>

namespace norvo::media_protocol {

// The most bytes one answer carries (16 MiB), so a player streams a large
// file in pieces instead of holding it whole.
inline constexpr std::uint64_t kRangeCap = 16'777'216;

struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // inclusive

  bool operator==(const ByteRange&) const = default;
};

// The range to serve for a "range" header value (or none) on a file of
// `size` bytes; empty when the request cannot be served (answered 416).
// Only one "bytes=" range is ever served, capped at `kRangeCap` bytes.
std::optional<ByteRange> parse_range(std::optional<std::string_view> header, std::uint64_t size);

}  // namespace norvo::media_protocol
