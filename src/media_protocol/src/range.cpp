/*
 * Turns an optional range header and a file size into one inclusive byte range, or nothing when it
 * cannot be served. parse_range refuses an empty file first, uncapped then reads the header and
 * clamps it to the file, and the length cap comes last. That order lets uncapped rely on a size of
 * at least 1, so size - 1 cannot wrap.
 */
#include "norvo/media_protocol/range.hpp"

#include <algorithm>
#include <limits>

namespace norvo::media_protocol {

namespace {

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Decimal digits with an optional leading "+", fitting in 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since an unsigned overflow would wrap silently and pass for a
    // small number.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::optional<ByteRange> uncapped(std::optional<std::string_view> header, std::uint64_t size) {
  if (!header) return ByteRange{0, size - 1};
  constexpr std::string_view kPrefix = "bytes=";
  if (!header->starts_with(kPrefix)) return std::nullopt;
  std::string_view rest = trim_blanks(header->substr(kPrefix.size()));
  // A request for several ranges is never served, not even its first range.
  if (rest.empty() || rest.find(',') != std::string_view::npos) return std::nullopt;
  std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view before = trim_blanks(rest.substr(0, dash));
  std::string_view after = trim_blanks(rest.substr(dash + 1));

  if (before.empty()) {
    auto suffix = parse_number(after);
    if (!suffix || *suffix == 0) return std::nullopt;
    // A suffix counts back from the end: "bytes=-300" on 1000 bytes gives 700 to 999, and one
    // longer than the file gives all of it.
    return ByteRange{*suffix > size ? 0 : size - *suffix, size - 1};
  }
  auto start = parse_number(before);
  if (!start || *start >= size) return std::nullopt;
  std::uint64_t end = size - 1;
  if (!after.empty()) {
    auto last = parse_number(after);
    if (!last) return std::nullopt;
    // An end past the file is clamped, not refused: "bytes=900-5000" on 1000 bytes gives 900 to
    // 999.
    end = std::min(*last, size - 1);
  }
  // Catches a reversed range such as "bytes=5-2"; callers compute end - start + 1 and need end to
  // be no less than start.
  if (end < *start) return std::nullopt;
  return ByteRange{*start, end};
}

}  // namespace

std::optional<ByteRange> parse_range(std::optional<std::string_view> header, std::uint64_t size) {
  if (size == 0) return std::nullopt;
  auto range = uncapped(header, size);
  // The end is inclusive, hence the - 1: "bytes=0-" on 20,000,000 bytes gives 0 to 16,777,215. The
  // saturating sum keeps a start near the 64-bit limit from wrapping to a small end.
  if (range) range->end = std::min(range->end, saturating_add(range->start, kRangeCap - 1));
  return range;
}

}  // namespace norvo::media_protocol
