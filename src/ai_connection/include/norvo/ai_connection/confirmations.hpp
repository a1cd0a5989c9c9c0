#pragma once
// One-time app confirmations: what the person grants in the suite for one
// state-changing assistant request, bound to the paired device, the
// connection generation and the request's method, path, media type and body.
#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "norvo/automation_approval/signature.hpp"

namespace norvo::ai_connection {

using Digest = std::array<std::uint8_t, 32>;

inline constexpr std::size_t kMaxConfirmations = 4;
inline constexpr std::uint64_t kConfirmationLifetimeMs = 600'000;

struct PendingConfirmation {
  std::string deviceId;
  Digest digest{};
  std::uint64_t generation = 0;
  std::uint64_t expiresAt = 0;
};

struct OpenedConfirmation {
  std::string id;
  std::uint64_t expiresAt = 0;
};

using automation_approval::requires_approval;

// SHA-256 over method, path, media type and the body written as compact JSON
// with sorted keys, each separated by a zero byte. "INVALID_REQUEST" when one
// of the three texts is missing or the body cannot be written.
std::expected<Digest, std::string> confirmation_digest(const nlohmann::json& request);

class Confirmations {
 public:
  // Sweeps expired entries, then adds one valid for ten minutes from `now`.
  // "TOO_MANY_CONFIRMATIONS" with four entries left; "CONFIRMATION_FAILED"
  // when no random id can be drawn.
  std::expected<OpenedConfirmation, std::string> open(std::uint64_t now, std::string deviceId, const Digest& digest,
                                                      std::uint64_t generation);

  std::map<std::string, PendingConfirmation> entries;
};

}  // namespace norvo::ai_connection
