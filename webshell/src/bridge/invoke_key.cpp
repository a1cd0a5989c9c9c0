#include "bridge/invoke_key.hpp"

#include "norvo/common/hex.hpp"
#include "norvo/common/random.hpp"
#include "norvo/common/text.hpp"

namespace webshell::bridge {

std::expected<InvokeKey, std::string> InvokeKey::generate() {
  auto bytes = norvo::random_bytes(32);
  if (!bytes) return std::unexpected("cannot draw the invoke key: " + bytes.error());
  return InvokeKey(norvo::hex(*bytes));
}

bool InvokeKey::matches(std::string_view presented) const {
  // An empty key would match an empty header; a key is never empty, but a
  // default-made one must not open the bridge.
  if (text_.empty()) return false;
  return norvo::constant_time_equal(text_, presented);
}

}  // namespace webshell::bridge
