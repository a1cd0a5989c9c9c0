/*
 * Signs a request with HMAC-SHA-256 over its method, path and body, and checks a presented header
 * against that signature. The key comes from parse_key, request_signature hashes the text laid out
 * by signed_message, and signature_matches recomputes the same value to compare. The test in
 * requires_approval looks at method and path alone and needs no key.
 */
#include "norvo/automation_approval/signature.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "norvo/common/text.hpp"

namespace norvo::automation_approval {

namespace {

// Upper-case digits give -1, so parse_key refuses a key written with them.
int lower_hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::optional<ApprovalKey> parse_key(std::string_view text) {
  if (text.size() != 64) return std::nullopt;
  ApprovalKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) {
    int hi = lower_hex_digit(text[2 * i]);
    int lo = lower_hex_digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) {
      // Digits before the bad one are already decoded, so the partial key is wiped.
      OPENSSL_cleanse(key.data(), key.size());
      return std::nullopt;
    }
    // The digits "3f" become (3 << 4) | 15 = 0x3f.
    key[i] = static_cast<std::uint8_t>((hi << 4) | lo);
  }
  return key;
}

std::string signed_message(std::string_view method, std::string_view path, std::string_view body) {
  std::string message;
  message.reserve(method.size() + path.size() + body.size() + 2);
  for (char c : method) {
    // Folds ASCII letters only, whatever the locale: "post", "/jobs" and "{}" give
    // "POST\n/jobs\n{}".
    message.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  message.push_back('\n');
  message.append(path);
  message.push_back('\n');
  message.append(body);
  return message;
}

std::string request_signature(const ApprovalKey& key, std::string_view method, std::string_view path,
                              std::string_view body) {
  const std::string message = signed_message(method, path, body);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_size = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), mac, &mac_size);
  // SHA-256 yields 32 bytes, so the result is 3 + 64 = 67 characters.
  return "v1=" + hex(std::span<const std::uint8_t>(mac, mac_size));
}

bool signature_matches(const ApprovalKey& key, const std::optional<std::string>& header, std::string_view method,
                       std::string_view path, std::string_view body) {
  if (!header) return false;
  const std::string expected = request_signature(key, method, path, body);
  return constant_time_equal(trim_unicode(*header), expected);
}

bool requires_approval(std::string_view method, std::string_view path) {
  return method == "POST" && (path == "/jobs" || path.starts_with("/service/apply-"));
}

}  // namespace norvo::automation_approval
