#pragma once
// Reading and checking one bridge request, apart from sockets and the shell so
// that tables of raw bytes and the fuzzer can drive it. The rules are stricter
// than a general HTTP server's on purpose: one method, one path prefix, no
// repeated headers, a fixed content type and size limits.
//
// This header stays free of <expected>: the fuzzing build compiles it with a
// clang whose standard library lacks it.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace norvo::watchdog_bridge {

inline constexpr std::size_t kMaxHeadBytes = 8192;
inline constexpr std::uint64_t kMaxBodyBytes = 65536;
inline constexpr std::string_view kServicePrefix = "/api/v1/service/";
inline constexpr std::string_view kApplyPrefix = "apply-";

// The statuses of the bridge's answers.
enum Status : std::uint16_t {
  kOk = 200,
  kBadRequest = 400,
  kUnauthorized = 401,
  kForbidden = 403,
  kNotFound = 404,
  kTimedOut = 408,
  kTooLarge = 413,
  kUnprocessable = 422,
  kInternalError = 500,
  kUnavailable = 503,
};

// A request refused before it reached the front end, with the status to answer.
struct Rejection {
  std::uint16_t status;
  bool operator==(const Rejection&) const = default;
};

// The outcome of one read from the client.
struct ReadResult {
  enum class Kind {
    Data,             // `count` bytes (at least one) arrived
    End,              // the client closed its side
    Failed,           // the read failed or its time-out ran out
    DeadlineReached,  // no time was left before the read
    TimeoutUnset,     // the read time-out could not be set
  };
  Kind kind = Kind::Failed;
  std::size_t count = 0;
};

// Where request bytes come from; the socket version applies the 3-second
// deadline before each read.
class RequestSource {
 public:
  virtual ~RequestSource() = default;
  virtual ReadResult read(char* into, std::size_t size) = 0;
};

struct RequestHead {
  std::string target;  // as in the request line, prefix included
  std::string action;
  std::map<std::string, std::string> headers;  // lower-cased name -> trimmed value
  std::uint64_t content_length = 0;
};

// A request whose head and body passed every check that needs neither the
// approval key nor the JSON reader.
struct RawRequest {
  std::string target;
  std::string action;
  std::string body;
  std::optional<std::string> approval;  // the "x-norvo-approval" value, if sent
};

// The action named by a request target: the target with every leading
// repetition of the service prefix removed; empty unless it is made of "a" to
// "z" and "-" only.
std::optional<std::string> action_of(std::string_view target);

// An unsigned 64-bit decimal with an optional "+"; empty on anything else.
std::optional<std::uint64_t> parse_content_length(std::string_view text);

// Checks a complete head (ending with CR LF CR LF) in the bridge's order:
// request line, action, header lines, then origin, transfer-encoding, host,
// authorization, content type and content length.
std::variant<RequestHead, Rejection> check_head(std::string_view head, std::string_view bearer_token);

// Reads the head one byte per read (so nothing past it is taken early), checks
// it, then reads exactly content-length bytes of body.
std::variant<RawRequest, Rejection> read_raw_request(RequestSource& source, std::string_view bearer_token);

}  // namespace norvo::watchdog_bridge
