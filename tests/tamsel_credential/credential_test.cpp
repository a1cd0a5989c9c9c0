/*
 * Pins down how a credential of server URL, token and optional device id is checked, written as
 * JSON text and read back. Validity is tested on built values, the writer on its exact output
 * bytes, and the two readers on parsed JSON and on raw text. The last test covers the service name
 * derived from a data namespace. The tests share no fixture or state, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <string>

#include "norvo/tamsel_credential/credential.hpp"
#include "norvo/tamsel_credential/keyring.hpp"

namespace {

using nlohmann::json;
namespace tc = norvo::tamsel_credential;
using tc::TamselCredential;

TEST(CredentialValidity, TokenAndUrlBoundsCountBytes) {
  std::string two_byte_char = "\xC3\xA9";
  // std::string's fill constructor repeats a single char, so a two-byte unit needs this loop.
  auto repeat = [](const std::string& unit, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += unit;
    return out;
  };
  struct Case {
    std::string url;
    std::string token;
    bool valid;
  } cases[] = {
      {"https://tamsel.example", "t", true},
      {"http://", "t", true},
      {"https://", std::string(4096, 't'), true},
      {"https://", std::string(4097, 't'), false},
      {"https://", "", false},
      {"https://", repeat(two_byte_char, 2048), true},
      {"https://", repeat(two_byte_char, 2049), false},
      {"https://" + std::string(2040, 'u'), "t", true},
      {"https://" + std::string(2041, 'u'), "t", false},
      {"ftp://tamsel.example", "t", false},
      {"HTTPS://tamsel.example", "t", false},
      {" https://tamsel.example", "t", false},
      {"https:/", "t", false},
  };
  for (const Case& c : cases) {
    // Only the start of the URL and the token's length are printed, as a failing row may hold
    // thousands of characters.
    EXPECT_EQ(tc::is_valid({c.url, c.token, std::nullopt}), c.valid) << c.url.substr(0, 20) << " " << c.token.size();
  }
}

TEST(CredentialStoredText, CompactInDeclarationOrderWithNullDevice) {
  // The raw literal holds backslashes as written, so the real quote and newline in the input must
  // come out as JSON escapes.
  EXPECT_EQ(*tc::write_stored_text({"https://a.example/x?y=\"1\"", "tok\n", std::nullopt}),
            R"({"serverUrl":"https://a.example/x?y=\"1\"","token":"tok\n","deviceId":null})");
  EXPECT_EQ(*tc::write_stored_text({"https://a", "t", "caf\xC3\xA9"}),
            "{\"serverUrl\":\"https://a\",\"token\":\"t\",\"deviceId\":\"caf\xC3\xA9\"}");
  // 0xFF never occurs in UTF-8, so there is no text to store and the result is empty.
  EXPECT_FALSE(tc::write_stored_text({"https://a", "bad\xFF", std::nullopt}));
}

// An object may leave out deviceId or carry unknown keys; an array has to spell out the null.
TEST(CredentialArgument, ReadsObjectsAndThreeElementArrays) {
  TamselCredential expected{"https://a", "t", std::nullopt};
  EXPECT_EQ(tc::credential_from_json(json{{"serverUrl", "https://a"}, {"token", "t"}}), expected);
  EXPECT_EQ(tc::credential_from_json(json{{"serverUrl", "https://a"}, {"token", "t"}, {"deviceId", nullptr}}),
            expected);
  EXPECT_EQ(tc::credential_from_json(json::array({"https://a", "t", nullptr})), expected);
  EXPECT_EQ(tc::credential_from_json(json{{"serverUrl", "https://a"}, {"token", "t"}, {"deviceId", "d"}, {"x", 5}}),
            (TamselCredential{"https://a", "t", "d"}));
}

// With both required fields absent, serverUrl is the one named. Arrays that are too short and too
// long get different messages.
TEST(CredentialArgument, ReaderMessagesNameTheProblemButNeverAValue) {
  struct Case {
    json value;
    std::string message;
  } cases[] = {
      {json{{"token", "t"}}, "missing field `serverUrl`"},
      {json::object(), "missing field `serverUrl`"},
      {json{{"serverUrl", "https://a"}}, "missing field `token`"},
      {json{{"serverUrl", "https://a"}, {"token", 98765}}, "invalid type: integer, expected a string"},
      {json{{"serverUrl", "https://a"}, {"token", "t"}, {"deviceId", 5}}, "invalid type: integer, expected a string"},
      {json("https://a"), "invalid type: string, expected struct TamselCredential"},
      {json(nullptr), "invalid type: null, expected struct TamselCredential"},
      {json::array({"https://a", "t"}), "invalid length 2, expected struct TamselCredential with 3 elements"},
      {json::array(), "invalid length 0, expected struct TamselCredential with 3 elements"},
      {json::array({"https://a", "t", nullptr, 1}), "invalid length 4, expected fewer elements in array"},
      {json::array({"https://a", true, nullptr}), "invalid type: boolean, expected a string"},
  };
  for (const Case& c : cases) {
    auto read = tc::credential_from_json(c.value);
    // Stops here on a successful read, since the lines below need an error to look at.
    ASSERT_FALSE(read) << c.value.dump();
    EXPECT_EQ(read.error(), c.message) << c.value.dump();
    // 98765 is the wrongly typed token in one row, chosen to be easy to find if a message echoed
    // it.
    EXPECT_EQ(read.error().find("98765"), std::string::npos);
  }
}

// Whitespace around the value is accepted, but a second value or stray text after it is not. A
// repeated token key is refused at the top level, yet tolerated inside an ignored field.
TEST(CredentialStoredTextReader, RefusesEverythingButOneCleanValue) {
  struct Case {
    const char* text;
    bool readable;
  } cases[] = {
      {R"({"serverUrl":"https://a","token":"t","deviceId":null})", true},
      {" \n\t{\"token\":\"t\",\"serverUrl\":\"https://a\",\"extra\":{\"token\":1,\"token\":2}}\r\n", true},
      {R"(["https://a","t",null])", true},
      {"not json", false},
      {R"({"serverUrl":"https://a"})", false},
      {R"({"serverUrl":"https://a","token":"t","token":"u"})", false},
      {R"({"serverUrl":"https://a","token":"t"} x)", false},
      {R"({"serverUrl":"https://a","token":"t"}{})", false},
  };
  for (const Case& c : cases) EXPECT_EQ(tc::credential_from_text(c.text).has_value(), c.readable) << c.text;
  EXPECT_EQ(tc::credential_from_text(R"({"serverUrl":"https://a","token":"t","extra":1})"),
            (TamselCredential{"https://a", "t", std::nullopt}));
}

// What follows "Norvo-Suite-" is appended with its case kept; an unrelated namespace gets the
// plain name.
TEST(KeyringEntry, ServiceNameFollowsTheDataNamespace) {
  EXPECT_EQ(tc::service_name("Norvo-Suite"), "Norvo Suite Tamsel");
  EXPECT_EQ(tc::service_name("Norvo-Suite-Staging"), "Norvo Suite Tamsel Staging");
  EXPECT_EQ(tc::service_name("Norvo-Suite-dev"), "Norvo Suite Tamsel dev");
  EXPECT_EQ(tc::service_name("Other"), "Norvo Suite Tamsel");
  EXPECT_EQ(tc::entry(), "Norvo Suite Tamsel");  // an unset release channel reads as stable
}

}  // namespace
