#pragma once
// Answers remembered by "Idempotency-Key": a request repeated with the same
// key and the same method, path and body gets the first answer again instead
// of being performed twice; the same key on a different request is refused.
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "norvo/sidecar/api/response.hpp"

namespace norvo::sidecar::api {

inline constexpr std::size_t kMaxIdempotencyKeyBytes = 128;
inline constexpr std::size_t kMaxRememberedAnswers = 256;
inline constexpr std::size_t kMaxRememberedBytes = std::size_t{8} * 1024 * 1024;

// 1 to 128 printable ASCII characters (space included).
bool valid_idempotency_key(std::string_view key);

// SHA-256 of the method, the target and the body, as lower-case hex.
std::string request_fingerprint(std::string_view method, std::string_view target, std::string_view body);

class IdempotencyStore {
 public:
  enum class Outcome {
    Fresh,     // first use: perform the request, then call `finish`
    Replay,    // same request seen before: send `answer`
    Conflict,  // the key was used for another request
    InUse,     // the same request with this key is being performed now
  };
  struct Claim {
    Outcome outcome;
    ApiResponse answer;
  };

  Claim claim(const std::string& key, const std::string& fingerprint);
  // Remembers a successful (2xx) answer; any other answer releases the key,
  // since nothing was performed and a retry may succeed.
  void finish(const std::string& key, const ApiResponse& answer);

 private:
  struct Entry {
    std::string fingerprint;
    std::optional<ApiResponse> answer;  // empty while the request runs
    std::size_t bytes = 0;
  };
  void evict();

  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
  std::deque<std::string> order_;  // remembered keys, oldest first
  std::size_t bytes_ = 0;
};

}  // namespace norvo::sidecar::api
