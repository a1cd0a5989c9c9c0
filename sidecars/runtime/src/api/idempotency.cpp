/*
 * Remembers the answers given to keyed requests, so that a repeat can be given the stored answer.
 * A caller claims a key with the request's fingerprint before the work and hands the answer to
 * finish afterwards; in between, the entry has no answer and matching claims get InUse. One mutex
 * guards the entries, the eviction order and the byte total.
 */
#include "norvo/sidecar/api/idempotency.hpp"

#include <openssl/evp.h>

#include <algorithm>

#include "norvo/common/hex.hpp"
#include "norvo/common/json_reader.hpp"

namespace norvo::sidecar::api {

bool valid_idempotency_key(std::string_view key) {
  return !key.empty() && key.size() <= kMaxIdempotencyKeyBytes &&
         std::all_of(key.begin(), key.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

std::string request_fingerprint(std::string_view method, std::string_view target, std::string_view body) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
  // The lengths go first so that no two different requests hash the same
  // bytes (a path ending where a body begins).
  const std::string lengths = std::to_string(method.size()) + ":" + std::to_string(target.size()) + ":";
  // GET with a 5-byte target hashes "3:5:" first; the body needs no length, being whatever is
  // left.
  EVP_DigestUpdate(context, lengths.data(), lengths.size());
  EVP_DigestUpdate(context, method.data(), method.size());
  EVP_DigestUpdate(context, target.data(), target.size());
  EVP_DigestUpdate(context, body.data(), body.size());
  EVP_DigestFinal_ex(context, digest, &size);
  EVP_MD_CTX_free(context);
  return norvo::hex(std::span<const std::uint8_t>(digest, size));
}

IdempotencyStore::Claim IdempotencyStore::claim(const std::string& key, const std::string& fingerprint) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) {
    entries_.emplace(key, Entry{fingerprint, std::nullopt, 0});
    return {Outcome::Fresh, {}};
  }
  // Compared before the answer is looked at, so another request under the same key conflicts even
  // while the first is running.
  if (it->second.fingerprint != fingerprint) return {Outcome::Conflict, {}};
  const std::optional<ApiResponse>& answer = it->second.answer;
  if (!answer) return {Outcome::InUse, {}};
  return {Outcome::Replay, *answer};
}

void IdempotencyStore::finish(const std::string& key, const ApiResponse& answer) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return;
  // Forgetting a failed request lets the same key be claimed as Fresh again.
  if (answer.status < 200 || answer.status > 299) {
    entries_.erase(it);
    return;
  }
  it->second.answer = answer;
  it->second.bytes = key.size() + it->second.fingerprint.size() + norvo::to_compact_json(answer.body).size();
  bytes_ += it->second.bytes;
  // Only answered keys are queued, so evict does not drop one still in progress.
  order_.push_back(key);
  evict();
}

void IdempotencyStore::evict() {
  while (!order_.empty() && (order_.size() > kMaxRememberedAnswers || bytes_ > kMaxRememberedBytes)) {
    auto it = entries_.find(order_.front());
    if (it != entries_.end()) {
      bytes_ -= it->second.bytes;
      entries_.erase(it);
    }
    order_.pop_front();
  }
}

}  // namespace norvo::sidecar::api
