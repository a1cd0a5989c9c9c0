// Feeds arbitrary bytes to the bridge's request reader as if a client had sent
// them, and checks what it lets through. The first input byte picks how the
// stream ends and how many bytes each read may return, so the fuzzer also
// explores short reads and every kind of read failure.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "norvo/automation_approval/signature.hpp"
#include "norvo/watchdog_bridge/request.hpp"

namespace {

namespace wb = norvo::watchdog_bridge;
namespace aa = norvo::automation_approval;
using Kind = wb::ReadResult::Kind;

constexpr std::string_view kToken = "fuzz-token";

class FuzzSource final : public wb::RequestSource {
 public:
  FuzzSource(std::string_view bytes, Kind last, std::size_t chunk) : bytes_(bytes), last_(last), chunk_(chunk) {}
  wb::ReadResult read(char* into, std::size_t size) override {
    if (bytes_.empty()) return {last_};
    std::size_t n = std::min({size, bytes_.size(), chunk_});
    std::copy_n(bytes_.data(), n, into);
    bytes_.remove_prefix(n);
    return {Kind::Data, n};
  }

 private:
  std::string_view bytes_;
  Kind last_;
  std::size_t chunk_;
};

void require(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Kind endings[] = {Kind::End, Kind::Failed, Kind::DeadlineReached, Kind::TimeoutUnset};
  const Kind last = endings[data[0] & 3];
  const std::size_t chunk = 1 + (data[0] >> 2);
  std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

  FuzzSource source(stream, last, chunk);
  auto result = wb::read_raw_request(source, kToken);
  if (auto* rejected = std::get_if<wb::Rejection>(&result)) {
    const std::uint16_t allowed[] = {400, 401, 403, 404, 408, 413, 500};
    require(std::find(std::begin(allowed), std::end(allowed), rejected->status) != std::end(allowed));
    return 0;
  }
  const auto& request = std::get<wb::RawRequest>(result);
  // Whatever passes must keep the bridge's promises to the front end.
  require(!request.action.empty());
  require(request.action.find_first_not_of("abcdefghijklmnopqrstuvwxyz-") == std::string::npos);
  require(request.target.starts_with(wb::kServicePrefix));
  require(request.body.size() <= wb::kMaxBodyBytes);
  require(stream.find("\r\n\r\n") != std::string_view::npos);
  require(stream.find("\r\n\r\n") + 4 <= wb::kMaxHeadBytes);
  require(stream.find("Bearer fuzz-token") != std::string_view::npos);

  if (request.action.starts_with(wb::kApplyPrefix)) {
    static const aa::ApprovalKey key =
        *aa::parse_key("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    aa::signature_matches(key, request.approval, "POST", request.target, request.body);
  }
  // The product parses the body with a depth-limited reader; the SAX-based
  // check here exercises the same bytes without building a document.
  (void)nlohmann::json::accept(request.body);
  return 0;
}
