// Feeds arbitrary bytes to the updater's minisign readers. The first byte
// picks what is read: a public key, a signature over the rest of the input
// checked against a fixed key, or base64 text. A signature can only be found
// good for data the fixed key really signed.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "minisign.hpp"

namespace {

namespace wp = webshell::plugins;

void require(bool condition) {
  if (!condition) __builtin_trap();
}

// The public key of the seed corpus's signatures, which sign the text
// "update bundle\n".
constexpr std::string_view kKey = "RWQ04fm+w5Z5VW7jR32arzI93LdAj+OUAdlz0e14vn615diav2XgeBIi";
constexpr std::string_view kSignedData = "update bundle\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0: {
      auto key = wp::parse_minisign_key(rest);
      if (!key) require(!key.error().empty());
      break;
    }
    case 1: {
      static const wp::MinisignKey key = *wp::parse_minisign_key(kKey);
      // The signature text ends at the first NUL; the signed data follows.
      std::size_t split = rest.find('\0');
      std::string_view signature = rest.substr(0, split);
      std::string_view signed_data = split == std::string_view::npos ? std::string_view() : rest.substr(split + 1);
      auto verified = wp::verify_minisign(
          key, signature, std::span(reinterpret_cast<const std::uint8_t*>(signed_data.data()), signed_data.size()));
      if (verified) require(signed_data == kSignedData);
      break;
    }
    default: {
      auto decoded = wp::base64_decode(rest);
      if (!decoded) break;
      require(decoded->size() == rest.size() / 4 * 3 - (rest.ends_with("==") ? 2 : rest.ends_with("=") ? 1 : 0));
      auto encoded = wp::base64_encode(*decoded);
      require(wp::base64_decode(encoded) == decoded);
      break;
    }
  }
  return 0;
}
