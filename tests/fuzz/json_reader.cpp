// Feeds arbitrary bytes to the depth-limited JSON reader with a depth limit
// taken from the first byte, and checks that what it accepts keeps to the
// limit and survives being written out and read back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "norvo/common/json_reader.hpp"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

int depth_of(const norvo::Json& value) {
  if (!value.is_structured()) return 0;
  int deepest = 0;
  for (const auto& child : value) {
    int d = depth_of(child);
    if (d > deepest) deepest = d;
  }
  return deepest + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // Mostly the shipped limit; sometimes a small one so limits are crossed.
  const int limit = data[0] < 128 ? norvo::kDefaultJsonDepthLimit : 1 + data[0] % 16;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  auto parsed = norvo::parse_json(text, limit);
  if (!parsed) {
    require(!parsed.error().empty());
    return 0;
  }
  require(depth_of(*parsed) <= limit);
  const std::string written = norvo::to_compact_json(*parsed);
  auto again = norvo::parse_json(written, limit);
  require(again.has_value());
  require(*again == *parsed);
  require(norvo::to_compact_json(*again) == written);
  return 0;
}
