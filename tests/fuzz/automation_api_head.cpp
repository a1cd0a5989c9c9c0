// Feeds arbitrary bytes to the automation API's request-head reading as a
// client's first bytes: the head is framed the way the server frames it (up
// to the first empty line, within the head limit), parsed, and the parts that
// decide who may do what are taken out of it: the bearer token, the declared
// body length and the target. Checks that what the parser lets through keeps
// the parser's own promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "norvo/common/text.hpp"
#include "norvo/sidecar/api/http.hpp"

namespace {

namespace api = norvo::sidecar::api;

constexpr std::string_view kToken = "fuzz-token";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto end = bytes.find("\r\n\r\n");
  if (end == std::string_view::npos || end + 4 > api::kMaxHeadBytes) return 0;
  auto parsed = api::parse_head(bytes.substr(0, end + 4));
  if (auto* rejection = std::get_if<api::HeadRejection>(&parsed)) {
    if (rejection->status < 400 || rejection->status > 599 || rejection->code.empty()) std::abort();
    (void)api::response_bytes(rejection->status, "{}");
    return 0;
  }
  const api::HttpHead& head = std::get<api::HttpHead>(parsed);
  if (head.target.empty() || head.target.front() != '/' || head.target.size() > api::kMaxTargetBytes) std::abort();
  if (head.method.empty()) std::abort();
  if (head.headers.contains("transfer-encoding")) std::abort();
  for (const auto& [name, value] : head.headers) {
    for (char c : name) {
      if (c >= 'A' && c <= 'Z') std::abort();  // names are kept in lower case
    }
    if (value.find_first_of("\r\n") != std::string::npos) std::abort();
  }
  auto authorization = head.header("authorization");
  if (auto token = api::bearer_token(authorization)) {
    if (token->size() + 7 != authorization->size()) std::abort();
    (void)norvo::constant_time_equal(*token, kToken);
  }
  return 0;
}
