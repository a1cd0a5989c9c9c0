#pragma once
// The "v1=" request signature: HMAC-SHA256 under a 32-byte approval key over
// the method, the path and the body. A state-changing request to a local
// automation endpoint carries it to prove that its sender holds the key.
//
// This header stays free of <expected> so that the fuzzing build, compiled by
// a clang whose standard library lacks it, can use the verifier too.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "norvo/common/hex.hpp"

namespace norvo::automation_approval {

using ApprovalKey = std::array<std::uint8_t, 32>;

// Bytes to lower-case hexadecimal, two digits a byte.
using norvo::hex;

// The key's text form back to bytes: exactly 64 characters of 0-9 and a-f.
// Upper-case digits refuse the whole key. The caller trims white space first.
std::optional<ApprovalKey> parse_key(std::string_view text);

// The bytes that are signed: the method with a-z raised to A-Z, a line feed,
// the path as given, a line feed, the body as sent.
std::string signed_message(std::string_view method, std::string_view path, std::string_view body);

// "v1=" followed by the lower-case hex of HMAC-SHA256(key, signed message).
std::string request_signature(const ApprovalKey& key, std::string_view method, std::string_view path,
                              std::string_view body);

// True when the header, trimmed of Unicode white space, is exactly the
// request's signature. The comparison takes the same time wherever the first
// difference lies. An absent header never matches.
bool signature_matches(const ApprovalKey& key, const std::optional<std::string>& header, std::string_view method,
                       std::string_view path, std::string_view body);

// Which requests change state and so must carry an approval signature: a
// "POST" (exact bytes) to "/jobs" or to a path beginning with
// "/service/apply-" (paths below the API's "/api/v1"). The host that signs
// and the module processes that verify share this one rule.
bool requires_approval(std::string_view method, std::string_view path);

}  // namespace norvo::automation_approval
