#pragma once
// The HTTP side of the online lookups: origin checks, escaping of query
// values, and one bounded GET or form POST through libcurl.
#include <atomic>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "norvo/sidecar/http_basics.hpp"

namespace norvo::audio_module {

// Answers larger than this are not read.
inline constexpr std::size_t kMaxLookupAnswerBytes = std::size_t{1} << 20;

// The origin without a trailing "/", or nothing when it is not an https
// origin (plain http is allowed only for this machine's loopback address) or
// carries a path, query, fragment or user name.
std::optional<std::string> checked_origin(std::string_view origin);

// Query values are percent-encoded by the shared escaper.
using sidecar::url_escape;

struct HttpRequest {
  std::string url;
  std::string user_agent;
  // Sent as application/x-www-form-urlencoded with POST when not empty.
  std::string form_body;
};

struct HttpLimits {
  long timeout_ms = 20000;
  std::string ca_file;  // empty: the system's certificate authorities
  const std::atomic<bool>* stop = nullptr;
};

struct HttpAnswer {
  long status = 0;
  std::string body;
};

// Why a request got no answer, already in words for the person.
struct HttpFailure {
  std::string sentence;
};

// The answer whatever its status; a failure only when none arrived in full.
// `service` names the service in the sentences ("MusicBrainz").
std::expected<HttpAnswer, HttpFailure> http_fetch(const HttpRequest& request, const HttpLimits& limits,
                                                  const std::string& service);

// The sentence for an answer whose status is not 2xx.
std::string http_status_sentence(long status, const std::string& service);

}  // namespace norvo::audio_module
