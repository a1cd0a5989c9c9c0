/*
 * Reduces a request to a SHA-256 digest and keeps the pending confirmations that hold such
 * digests. The digest must come out the same at opening and at consumption, so any change to its
 * layout has to apply to both.
 */
#include "norvo/ai_connection/confirmations.hpp"

#include <openssl/evp.h>

#include <iterator>
#include <memory>

#include "norvo/common/hex.hpp"
#include "norvo/common/random.hpp"
#include "strict_json.hpp"

#include "json_members.hpp"

namespace norvo::ai_connection {

namespace {

constexpr const char* kInvalidRequest = "INVALID_REQUEST";

}  // namespace

std::expected<Digest, std::string> confirmation_digest(const nlohmann::json& request) {
  nlohmann::json body = nullptr;
  if (request.is_object()) {
    auto it = request.find("body");
    if (it != request.end()) body = *it;
  }
  // A request without a body and one with an explicit null body both arrive here as null and get
  // the same digest.
  auto body_text = write_exact_json(body);
  const std::string* method = string_member(request, "method");
  const std::string* path = string_member(request, "path");
  const std::string* media_type = string_member(request, "mediaType");
  if (method == nullptr || path == nullptr || media_type == nullptr || !body_text) {
    return std::unexpected(std::string(kInvalidRequest));
  }

  // The zero byte after each field marks where it ends; without it, path "/a" with media type "bc"
  // would yield the same bytes as "/ab" with "c".
  std::string message;
  message.reserve(method->size() + path->size() + media_type->size() + body_text->size() + 3);
  message.append(*method).push_back('\0');
  message.append(*path).push_back('\0');
  message.append(*media_type).push_back('\0');
  message.append(*body_text);

  Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(message.data(), message.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    return std::unexpected(std::string(kInvalidRequest));
  }
  return digest;
}

std::expected<OpenedConfirmation, std::string> Confirmations::open(std::uint64_t now, std::string deviceId,
                                                                   const Digest& digest, std::uint64_t generation) {
  // Expired entries go first so that they don't count towards the limit. An entry is dropped once
  // `now` reaches its expiry, the same boundary that consumption applies.
  std::erase_if(entries, [now](const auto& entry) { return entry.second.expiresAt <= now; });
  if (entries.size() >= kMaxConfirmations) return std::unexpected(std::string("TOO_MANY_CONFIRMATIONS"));

  auto bytes = random_bytes(16);
  if (!bytes) return std::unexpected(std::string("CONFIRMATION_FAILED"));
  OpenedConfirmation opened{hex(*bytes), now + kConfirmationLifetimeMs};
  entries.insert_or_assign(opened.id, PendingConfirmation{std::move(deviceId), digest, generation, opened.expiresAt});
  return opened;
}

}  // namespace norvo::ai_connection
