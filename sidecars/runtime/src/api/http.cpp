/*
 * Parses HTTP/1.x request heads and builds complete responses, working on strings alone with no
 * socket and no shared state. A head goes through parse_head, which cuts it line by line into
 * method, target and lower-cased headers, or returns the status and code to refuse it with.
 * Headers are then looked up by name, and the authorization value goes to bearer_token. Input that
 * two parsers could read differently is refused rather than repaired.
 */
#include "norvo/sidecar/api/http.hpp"

#include <algorithm>
#include <array>
#include <charconv>

namespace norvo::sidecar::api {

namespace {

// Joining repeats of these would make a new value, such as a length of "5, 6", so a second one is
// refused. Entries must be lower-case, as they are compared with the lowered name.
constexpr std::array<std::string_view, 5> kSingleHeaders = {"content-length", "authorization", "x-norvo-approval",
                                                            "idempotency-key", "host"};

// Used for methods and header names. A space is not in the set, so "Host : a" is refused.
bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Bytes from 0x80 up fail whether char is signed (negative, so below 0x20) or unsigned (above
// 0x7f).
bool is_visible(char c) { return c > 0x20 && c < 0x7f; }

std::string lower(std::string_view text) {
  std::string out(text);
  // Taken as unsigned char because tolower is undefined for negative values other than EOF.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trim_ows(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::optional<std::uint64_t> parse_length(std::string_view text) {
  // The largest 19-digit number, 9999999999999999999, still fits in 64 bits, so the conversion
  // cannot overflow.
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so the end check is what refuses
  // "12a".
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

HeadRejection bad(std::string code) { return {400, std::move(code)}; }

}  // namespace

// The lookup is exact: a name with capitals finds nothing, since parse_head stores lower-case
// keys.
std::optional<std::string> HttpHead::header(const std::string& lower_name) const {
  auto it = headers.find(lower_name);
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

std::variant<HttpHead, HeadRejection> parse_head(std::string_view head) {
  if (head.size() > kMaxHeadBytes) return HeadRejection{431, "HEADERS_TOO_LARGE"};
  if (!head.ends_with("\r\n\r\n")) return bad("MALFORMED_REQUEST");
  head.remove_suffix(2);  // the empty line; every line below ends in CR LF

  HttpHead result;
  // Always found, because the text still ends in CR LF. A head of two bare line ends gives an
  // empty request line, refused below for having no space.
  auto line_end = head.find("\r\n");
  std::string_view request_line = head.substr(0, line_end);
  head.remove_prefix(line_end + 2);

  // Taking the outermost spaces puts extra ones into the target: "GET /a b HTTP/1.1" yields "/a
  // b", which the visible-character check refuses.
  auto first_space = request_line.find(' ');
  auto last_space = request_line.rfind(' ');
  if (first_space == std::string_view::npos || first_space == last_space) return bad("MALFORMED_REQUEST");
  std::string_view method = request_line.substr(0, first_space);
  std::string_view target = request_line.substr(first_space + 1, last_space - first_space - 1);
  std::string_view version = request_line.substr(last_space + 1);
  if (method.empty() || !std::all_of(method.begin(), method.end(), is_token_char)) return bad("MALFORMED_REQUEST");
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return HeadRejection{505, "HTTP_VERSION_UNSUPPORTED"};
  if (target.size() > kMaxTargetBytes) return HeadRejection{414, "TARGET_TOO_LONG"};
  // The leading slash also rules out the "*" and full-URL forms of a target.
  if (target.empty() || target.front() != '/' || !std::all_of(target.begin(), target.end(), is_visible)) {
    return bad("MALFORMED_REQUEST");
  }
  result.method = std::string(method);
  result.target = std::string(target);

  // Each pass takes one line off the front. An empty line here means more text followed the end of
  // the head, and is refused.
  while (!head.empty()) {
    line_end = head.find("\r\n");
    std::string_view line = head.substr(0, line_end);
    head.remove_prefix(line_end + 2);
    // A continued (folded) line is obsolete and read differently by
    // different parsers, so it is refused rather than guessed at.
    if (line.empty() || line.front() == ' ' || line.front() == '\t') return bad("MALFORMED_HEADER");
    auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return bad("MALFORMED_HEADER");
    std::string_view name = line.substr(0, colon);
    if (!std::all_of(name.begin(), name.end(), is_token_char)) return bad("MALFORMED_HEADER");
    std::string_view value = trim_ows(line.substr(colon + 1));
    // Lines are split at the CR LF pair only, so a lone CR or LF can still sit inside a value.
    if (std::any_of(value.begin(), value.end(), [](char c) { return c == '\0' || c == '\r' || c == '\n'; })) {
      return bad("MALFORMED_HEADER");
    }
    std::string key = lower(name);
    auto [it, inserted] = result.headers.emplace(key, std::string(value));
    // emplace leaves an existing entry untouched and points to it, so repeated values of other
    // headers are joined in order as "a, b".
    if (!inserted) {
      if (std::find(kSingleHeaders.begin(), kSingleHeaders.end(), key) != kSingleHeaders.end()) {
        return bad("REPEATED_HEADER");
      }
      it->second += ", " + std::string(value);
    }
  }

  // Bodies are measured by Content-Length alone, so any transfer encoding is refused, whatever its
  // value.
  if (result.headers.contains("transfer-encoding")) return HeadRejection{501, "TRANSFER_ENCODING_UNSUPPORTED"};
  if (auto length = result.header("content-length")) {
    auto parsed = parse_length(*length);
    if (!parsed) return bad("MALFORMED_HEADER");
    result.content_length = *parsed;
  }
  return result;
}

// The result is a view into the caller's string and must not outlive it. The scheme matches in any
// case, and everything after its single space is the token, further spaces included.
std::optional<std::string_view> bearer_token(const std::optional<std::string>& header) {
  if (!header || header->size() < 7) return std::nullopt;
  std::string scheme = lower(std::string_view(*header).substr(0, 7));
  if (scheme != "bearer ") return std::nullopt;
  return std::string_view(*header).substr(7);
}

// A status missing here still gives a well-formed status line, reading "Unknown".
std::string_view reason_phrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 202:
      return "Accepted";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 413:
      return "Content Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 417:
      return "Expectation Failed";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "Unknown";
  }
}

std::string response_bytes(int status, std::string_view body) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason_phrase(status)) + "\r\n";
  out += "Content-Type: application/json\r\n";
  // Counts the body's bytes, not its characters, as the client needs to know where it ends.
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "Cache-Control: no-store\r\n";
  // Tells the client that no second request is served here, so the sender has to close the
  // connection afterwards.
  out += "Connection: close\r\n\r\n";
  out += body;
  return out;
}

}  // namespace norvo::sidecar::api
