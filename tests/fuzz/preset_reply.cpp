// Feeds arbitrary bytes to the preset service's reply scanner in chunks whose
// size the first byte picks, asking for the document after every chunk as
// the preset bridge does. Once everything has arrived the scanner must agree
// with the JSON reader run on the whole output.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "norvo/common/json_reader.hpp"
#include "norvo/preset_library/reply_scanner.hpp"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 32;
  std::string_view output(reinterpret_cast<const char*>(data + 1), size - 1);

  norvo::preset_library::ReplyScanner scanner;
  for (std::string_view rest = output; !rest.empty();) {
    std::size_t n = std::min(chunk, rest.size());
    scanner.append(rest.substr(0, n));
    rest.remove_prefix(n);
    (void)scanner.complete();
  }
  require(scanner.size() == output.size());
  auto document = scanner.complete();
  auto whole = norvo::parse_json(output);
  require(document.has_value() == whole.has_value());
  if (document) require(*document == *whole);
  return 0;
}
