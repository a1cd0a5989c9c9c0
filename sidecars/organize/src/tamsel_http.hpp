#pragma once
// The archive service's transport: which origin this build talks to, and
// bounded HTTPS calls through libcurl (peer and name verified, no redirects,
// connect and total time limits, capped answers). JSON calls keep their
// answer in memory; uploads stream a file and downloads stream into one.
#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace norvo::catalog_module::tamsel {

inline constexpr const char* kNotAvailable = "The Tamsel archive service is not available in this build.";

// JSON answers larger than this are not read.
inline constexpr std::size_t kJsonAnswerLimit = std::size_t{4} << 20;

struct ServiceConfig {
  std::string origin;   // "https://host[:port]" without a slash; empty: no service
  std::string ca_file;  // trust anchors; empty: the system's
  // Why the configured origin cannot be used (plain http to another
  // machine); every call is refused with it.
  std::string problem;
};

// The build's origin, or in test builds the one the environment names.
ServiceConfig service_config();

// The origin in its canonical form ("scheme://host[:port]", lower case, no
// trailing slash), or nothing when `address` is not an http(s) origin (a
// path other than "/", a query, a fragment or user details). An address
// without a scheme is read as https.
std::optional<std::string> canonical_origin(std::string_view address);

// True for http origins whose host is this machine's loopback address.
bool is_loopback_http(const std::string& canonical);

struct Answer {
  long status = 0;
  std::string body;  // for a download with status 200: empty (the bytes went to the file)
};

// Why no answer arrived in full, in words for the person. `no_answer` is
// true when the service was not reached or did not answer at all.
struct Failure {
  std::string sentence;
  bool no_answer = true;
  bool disk_full = false;  // a download's bytes could not be written for lack of space
};

struct Call {
  std::string method;  // "GET", "POST" or "PUT"
  std::string url;
  std::string token;  // sent as a bearer token when not empty
  std::optional<std::string> json_body;
  // PUT: the file's bytes come from here.
  int upload_fd = -1;
  std::int64_t upload_size = 0;
  std::string upload_sha256;
  // GET: a 200 answer's bytes go here, at most `download_limit` of them.
  int download_fd = -1;
  std::int64_t download_limit = 0;
  const std::atomic<bool>* stop = nullptr;
};

std::expected<Answer, Failure> perform(const Call& call, const std::string& ca_file);

}  // namespace norvo::catalog_module::tamsel
