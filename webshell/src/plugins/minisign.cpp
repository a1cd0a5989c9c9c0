/*
 * Reads minisign keys and signatures from text and checks Ed25519 signatures through OpenSSL.
 * Input is first brought to plain file text, split into lines and base64-decoded into fixed
 * layouts, whose sizes are checked before any byte is picked out. A key parsed by
 * parse_minisign_key is then passed to verify_minisign, which makes two signature checks: one over
 * the data or its digest, one over the first signature joined with the trusted comment. The
 * comment is returned only after both succeed.
 */
#include "minisign.hpp"

#include <openssl/evp.h>

#include <memory>

namespace webshell::plugins {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The views point into the given text, which must outlive them. Blank lines are kept so that
// positions stay fixed, a CR before the newline is dropped, and a final newline adds no empty
// line: "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// The text of a key or signature file, whether given as is or as base64.
std::optional<std::string> file_text(std::string_view given) {
  given = trim(given);
  if (given.starts_with(kUntrusted)) return std::string(given);
  // A bare key line is valid base64 too, but decodes to bytes starting with "Ed" instead of the
  // comment prefix. It therefore yields nullopt below, and parse_minisign_key falls back to the
  // line itself.
  auto decoded = base64_decode(given);
  if (!decoded) return std::nullopt;
  std::string text(decoded->begin(), decoded->end());
  if (!std::string_view(text).starts_with(kUntrusted)) return std::nullopt;
  return text;
}

bool ed25519_verify(const std::array<std::uint8_t, 32>& public_key, std::span<const std::uint8_t> signature,
                    std::span<const std::uint8_t> message) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()), EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // No digest is named because Ed25519 does its own hashing, and the message must be given whole
  // in one call. OpenSSL may return negative values for errors, hence the comparisons with 1.
  if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

std::optional<std::vector<std::uint8_t>> blake2b512(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> digest(64);
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_blake2b512(), nullptr) != 1 || length != 64) {
    return std::nullopt;
  }
  return digest;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  // Empty text passes and decodes to an empty vector, so callers check the decoded size.
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::uint32_t chunk = 0;
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      int value;
      // Padding counts only in the last two places of the final group. For "QQ==", Q is 16, so the
      // chunk becomes 0x410000 with padding 2, and just the byte 0x41 is written.
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        ++padding;
        value = 0;
      } else {
        if (padding > 0) return std::nullopt;  // data after padding
        // The search covers the 64 letters without the terminating NUL, and the position found is
        // the 6-bit value.
        const char* at = std::char_traits<char>::find(kAlphabet, 64, c);
        if (at == nullptr || c == '\0') return std::nullopt;
        value = static_cast<int>(at - kAlphabet);
      }
      chunk = (chunk << 6) | static_cast<std::uint32_t>(value);
    }
    out.push_back(static_cast<std::uint8_t>(chunk >> 16));
    if (padding < 2) out.push_back(static_cast<std::uint8_t>(chunk >> 8));
    if (padding < 1) out.push_back(static_cast<std::uint8_t>(chunk));
  }
  return out;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Up to three bytes fill the chunk from the top, and missing ones count as zero. The single
    // byte 0x41 gives 0x410000, whose first two 6-bit groups are 16 and 16, so the output is
    // "QQ==".
    std::uint32_t chunk = static_cast<std::uint32_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) chunk |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) chunk |= bytes[i + 2];
    out += kAlphabet[(chunk >> 18) & 63];
    out += kAlphabet[(chunk >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(chunk >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[chunk & 63] : '=';
  }
  return out;
}

std::expected<MinisignKey, std::string> parse_minisign_key(std::string_view text) {
  std::string key_line(trim(text));
  if (auto file = file_text(text)) {
    auto lines = lines_of(*file);
    if (lines.size() < 2) return std::unexpected(std::string("the update public key is malformed"));
    key_line = trim(lines[1]);
  }
  auto raw = base64_decode(key_line);
  // The 42 bytes are a 2-byte algorithm mark, an 8-byte key id and the 32-byte key. The size test
  // comes first so that the indexing and the copies below stay in bounds.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') {
    return std::unexpected(std::string("the update public key is not a minisign Ed25519 key"));
  }
  MinisignKey key;
  std::copy(raw->begin() + 2, raw->begin() + 10, key.key_id.begin());
  std::copy(raw->begin() + 10, raw->end(), key.public_key.begin());
  return key;
}

std::expected<VerifiedSignature, std::string> verify_minisign(const MinisignKey& key, std::string_view signature,
                                                              std::span<const std::uint8_t> data) {
  auto malformed = [] { return std::unexpected(std::string("the update's signature is malformed")); };
  auto file = file_text(signature);
  if (!file) return malformed();
  auto lines = lines_of(*file);
  // The signature is on the second line, the trusted comment on the third and the global signature
  // on the fourth; further lines are ignored.
  if (lines.size() < 4 || !lines[2].starts_with(kTrusted)) return malformed();
  auto sig = base64_decode(trim(lines[1]));
  auto global = base64_decode(trim(lines[3]));
  // 74 bytes are the 2-byte mark, the 8-byte key id and a 64-byte signature; the global signature
  // is 64 bytes with no header.
  if (!sig || sig->size() != 74 || !global || global->size() != 64) return malformed();

  bool prehashed;
  if ((*sig)[0] == 'E' && (*sig)[1] == 'd') {
    prehashed = false;
  } else if ((*sig)[0] == 'E' && (*sig)[1] == 'D') {
    prehashed = true;
  } else {
    return std::unexpected(std::string("the update's signature uses an unknown algorithm"));
  }
  // The id is just a label that allows a clearer error; the proof comes from the signature checks.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), sig->begin() + 2)) {
    return std::unexpected(std::string("the update's signature was made with another key (key id mismatch)"));
  }
  std::span<const std::uint8_t> signature_bytes(sig->data() + 10, 64);

  // Declared outside the branch because message may point into it until the check is done.
  std::vector<std::uint8_t> digest;
  std::span<const std::uint8_t> message = data;
  if (prehashed) {
    auto hashed = blake2b512(data);
    if (!hashed) return std::unexpected(std::string("cannot hash the update for its signature check"));
    digest = std::move(*hashed);
    message = digest;
  }
  if (!ed25519_verify(key.public_key, signature_bytes, message)) {
    return std::unexpected(std::string("the update's signature does not match the downloaded file"));
  }

  // The trusted comment is signed together with the signature, so neither
  // can be swapped for another.
  std::string_view comment = lines[2].substr(kTrusted.size());
  // The signed message is the 64 raw signature bytes followed by the comment without its prefix or
  // line ending, so a 20-byte comment gives 84 bytes. The comment isn't trimmed, since trailing
  // spaces are part of what was signed.
  std::vector<std::uint8_t> global_message(signature_bytes.begin(), signature_bytes.end());
  global_message.insert(global_message.end(), comment.begin(), comment.end());
  if (!ed25519_verify(key.public_key, *global, global_message)) {
    return std::unexpected(std::string("the update's signature has an altered trusted comment"));
  }
  // Copied because the view points into file, which is destroyed on return.
  return VerifiedSignature{std::string(comment)};
}

}  // namespace webshell::plugins
