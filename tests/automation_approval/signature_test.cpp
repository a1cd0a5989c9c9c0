/*
 * Pins down the signature format of approval requests, from key text to header check. Fixed
 * expected values guard the signer, and further tests cover key parsing, the exact message that
 * gets signed, and how a received header is compared. The signer and the parser are deliberately
 * tested apart, because they accept different key texts.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "norvo/automation_approval/approval.hpp"
#include "norvo/automation_approval/signature.hpp"

namespace {

namespace aa = norvo::automation_approval;

// Bytes 00..1f; the expected signatures below were computed with the openssl
// command-line tool and Python's hmac module, not with this code.
constexpr std::string_view kKeyText = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
constexpr std::string_view kApplyPath = "/api/v1/service/apply-rules";
constexpr std::string_view kSignedWithBody =
    "v1=87c0099cbc74b650564ec8576a3609f9e62d7bbc71671e827d8ae38310e8fee7";
constexpr std::string_view kSignedEmptyBody =
    "v1=bd02ea1b0e4d15489e411a55295d1c752b486386ae852ff59e11e7f346914073";

// Dereferences without a check, which holds because kKeyText is valid lower-case hex.
aa::ApprovalKey test_key() { return *aa::parse_key(kKeyText); }

// Changes only the bytes a to z, so digits and punctuation stay and hex text keeps its value.
std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

TEST(ApprovalSignature, MatchesAnIndependentlyComputedHmac) {
  EXPECT_EQ(aa::approval_signature(kKeyText, "post", kApplyPath, R"({"a":1})"), kSignedWithBody);
  EXPECT_EQ(aa::approval_signature(kKeyText, "POST", kApplyPath, R"({"a":1})"), kSignedWithBody);
  // The signer accepts the key text in either case.
  EXPECT_EQ(aa::approval_signature(upper(kKeyText), "POST", kApplyPath, R"({"a":1})"), kSignedWithBody);
  auto empty = aa::approval_signature(kKeyText, "POST", kApplyPath, "");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, kSignedEmptyBody);
  // Three characters for "v1=" plus 64 hex digits for the 32-byte HMAC.
  EXPECT_EQ(empty->size(), 67u);
}

// The cases have 0, 63, 65, 64 and 64 characters. The last two have the right length, so they fail
// on their content: g is no hex digit, and the leading space is not trimmed away.
TEST(ApprovalSignature, RefusesKeyTextsThatAreNotSixtyFourHexDigits) {
  const std::string cases[] = {
      "",
      std::string(kKeyText.substr(1)),
      std::string(kKeyText) + "0",
      std::string(kKeyText.substr(0, 63)) + "g",
      " " + std::string(kKeyText.substr(1)),
  };
  for (const auto& key : cases) {
    auto result = aa::approval_signature(key, "POST", "/", "");
    ASSERT_FALSE(result) << key;
    EXPECT_EQ(result.error(), "APPROVAL_KEY_INVALID");
  }
}

// Unlike the signer, the parser refuses capitals, even a single one at the end. Two digits make
// one byte, so characters 20 and 21, "0a", become byte 10.
TEST(ParseKey, AcceptsOnlyLowerCaseHexOfExactLength) {
  auto key = aa::parse_key(kKeyText);
  ASSERT_TRUE(key);
  EXPECT_EQ((*key)[0], 0x00);
  EXPECT_EQ((*key)[10], 0x0a);
  EXPECT_EQ((*key)[31], 0x1f);
  EXPECT_EQ(aa::hex(std::span<const std::uint8_t>(key->data(), key->size())), kKeyText);

  EXPECT_FALSE(aa::parse_key(upper(kKeyText)));
  EXPECT_FALSE(aa::parse_key(std::string(kKeyText.substr(0, 62)) + "0A"));
  EXPECT_FALSE(aa::parse_key(kKeyText.substr(0, 62)));
  EXPECT_FALSE(aa::parse_key(std::string(kKeyText) + "00"));
  EXPECT_FALSE(aa::parse_key(std::string(kKeyText.substr(0, 63)) + " "));
}

TEST(SignedMessage, RaisesOnlyAsciiLettersOfTheMethodAndKeepsPathAndBody) {
  EXPECT_EQ(aa::signed_message("post", "/a", "{}"), "POST\n/a\n{}");
  // The two bytes of the accented letter stay as they are; Unicode-aware upper-casing would change
  // C3 A9 to C3 89. The newline after the path remains even when the body is empty.
  EXPECT_EQ(aa::signed_message("p\xC3\xA9st", "/A%2f", ""), "P\xC3\xA9ST\n/A%2f\n");
  const auto key = test_key();
  // Paths are signed as written: neither letter case nor percent-encoding is normalised, so %2D
  // and a plain hyphen give different signatures.
  EXPECT_NE(aa::request_signature(key, "POST", "/api/v1/service/apply-x", ""),
            aa::request_signature(key, "POST", "/API/v1/service/apply-x", ""));
  EXPECT_NE(aa::request_signature(key, "POST", "/api/v1/service/apply-x", ""),
            aa::request_signature(key, "POST", "/api/v1/service/apply%2Dx", ""));
}

// White space around the header is ignored, but the rest must match exactly, including the
// lower-case "v1=" and hex digits. Cutting to 66 characters or adding a 68th refuses it, and an
// absent header is refused like an empty one.
TEST(SignatureMatches, AcceptsOnlyTheExactSignatureAroundWhiteSpace) {
  const auto key = test_key();
  const std::string good(kSignedWithBody);
  struct Case {
    std::optional<std::string> header;
    bool accepted;
  } cases[] = {
      {good, true},
      {"  " + good + "\n", true},
      {"\xC2\xA0" + good + "\t", true},
      {std::nullopt, false},
      {"", false},
      {"v1=" + upper(good.substr(3)), false},
      {"V1=" + good.substr(3), false},
      {good.substr(0, 66), false},
      {good + "0", false},
      {"v2=" + good.substr(3), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(aa::signature_matches(key, c.header, "POST", kApplyPath, R"({"a":1})"), c.accepted)
        << c.header.value_or("<absent>");
  }
  // The signature is the one accepted above; one changed digit in the body is enough to refuse it.
  EXPECT_FALSE(aa::signature_matches(key, good, "POST", kApplyPath, R"({"a":2})"));
}

}  // namespace
