// Feeds arbitrary "range" header values and file sizes to the media scheme's
// range reader and checks that every range it serves lies inside the file
// and within the per-answer cap.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "norvo/media_protocol/range.hpp"

namespace {

namespace mp = norvo::media_protocol;

void require(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 9) return 0;
  // The first eight bytes are the file size; small sizes are made likely so
  // the edges of a file are reached, the whole 64-bit range stays possible.
  std::uint64_t file_size = 0;
  std::memcpy(&file_size, data, sizeof file_size);
  if ((file_size >> 63) == 0) file_size %= 4096;
  std::string_view header(reinterpret_cast<const char*>(data + 8), size - 8);

  for (std::optional<std::string_view> given : {std::optional<std::string_view>(header),
                                                std::optional<std::string_view>()}) {
    auto range = mp::parse_range(given, file_size);
    if (!range) {
      require(file_size == 0 || given.has_value());
      continue;
    }
    require(file_size > 0);
    require(range->start <= range->end);
    require(range->end < file_size);
    require(range->end - range->start < mp::kRangeCap);
    if (given) require(header.starts_with("bytes="));
    if (!given) require(range->start == 0);
  }
  return 0;
}
