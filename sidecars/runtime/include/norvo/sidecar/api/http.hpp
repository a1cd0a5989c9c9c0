#pragma once
// The small part of HTTP/1.1 the automation API needs: one request per
// connection, a head of bounded size, a body of known length, and a JSON
// answer after which the connection closes. The parsing is kept apart from
// sockets so tables of raw heads can test it.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace norvo::sidecar::api {

inline constexpr std::size_t kMaxHeadBytes = std::size_t{16} * 1024;
inline constexpr std::size_t kMaxTargetBytes = 2048;
inline constexpr std::size_t kMaxBodyBytes = std::size_t{1024} * 1024;
// Every answer stays within this, as the host reads no more.
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{1024} * 1024;

struct HttpHead {
  std::string method;                          // as sent; only "GET" and "POST" are served
  std::string target;                          // starts with "/"
  std::map<std::string, std::string> headers;  // lower-cased name -> trimmed value
  std::uint64_t content_length = 0;

  std::optional<std::string> header(const std::string& lower_name) const;
};

struct HttpRequest {
  HttpHead head;
  std::string body;
};

// A head that cannot be served, with the status to answer and a short code.
struct HeadRejection {
  int status;
  std::string code;
  bool operator==(const HeadRejection&) const = default;
};

// Parses a complete head, from the request line to the empty line that ends
// it (CR LF CR LF included). Headers whose repetition would make a request
// ambiguous (length, credentials, approval, idempotency) must appear once;
// a transfer coding is refused, so a body always has a declared length.
std::variant<HttpHead, HeadRejection> parse_head(std::string_view head);

// The bearer token of an authorization header ("Bearer <token>", the scheme
// in any case), or nothing. The view points into `header`.
std::optional<std::string_view> bearer_token(const std::optional<std::string>& header);

// "HTTP/1.1 <status> <reason>", the JSON content type, the length, no
// caching, and "Connection: close", then the body.
std::string response_bytes(int status, std::string_view body);

std::string_view reason_phrase(int status);

}  // namespace norvo::sidecar::api
