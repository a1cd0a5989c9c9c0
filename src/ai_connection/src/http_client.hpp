#pragma once
// A small HTTP client over libcurl: one easy handle per client, no redirects
// ever followed, a total time-out per request, and a hard cap on the body
// held in memory.
#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace norvo::ai_connection::http {

inline constexpr std::size_t kBodyLimit = 1'048'576;

struct Request {
  std::string method;  // "GET" or "POST"
  std::string url;
  // Sent exactly as given; a value with a control character other than a
  // tab is refused before anything is sent.
  std::vector<std::pair<std::string, std::string>> headers;
  // Present means a body is sent, even with GET.
  std::optional<std::string> body;
};

struct Options {
  std::chrono::milliseconds timeout{35'000};
  // Plain HTTP to this machine, never through a proxy from the environment.
  // Otherwise only HTTPS, with the peer's certificate and name verified.
  bool loopback = false;
  // Trust anchors for HTTPS; empty uses the system store.
  std::string ca_file;
  std::size_t body_limit = kBodyLimit;
  // Refuse an answer whose announced length is over the limit before any of
  // its body is read.
  bool refuse_announced_oversize = false;
  // Stop once the status and headers are in; the body is never read.
  bool head_only = false;
};

enum class Failure {
  // Nothing was sent, or no response head arrived (connection, TLS,
  // time-out, a header value that is not allowed).
  NoResponse,
  // The body was cut off by the size limit.
  TooLarge,
  // The head arrived but the body could not be read to its end.
  BodyUnreadable,
};

struct Response {
  long status = 0;
  std::string body;
};

class Client {
 public:
  // Empty when the underlying handle cannot be made.
  static std::optional<Client> create();

  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  std::expected<Response, Failure> perform(const Request& request, const Options& options);

 private:
  explicit Client(void* handle);
  void* handle_;
};

}  // namespace norvo::ai_connection::http
