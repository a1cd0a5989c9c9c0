// Runs against a real Secret Service (see CMakeLists.txt): the session case
// inside a private bus with an unlocked gnome-keyring, in two processes, and
// the no-bus case with an unreachable bus address.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "norvo/tamsel_credential/commands.hpp"

namespace {

using nlohmann::json;
namespace tc = norvo::tamsel_credential;

bool running_as(const char* setting) {
  const char* value = std::getenv("NORVO_KEYRING_TEST");
  return value != nullptr && std::string(value) == setting;
}

const std::string kDefault = tc::service_name("Norvo-Suite");
const std::string kStaging = tc::service_name("Norvo-Suite-Staging");
const tc::TamselCredential kPaired{"https://tamsel.example/api", "device-token-\xC3\xA9", "device-7"};
// Get answers the record as written text, so the member order is checked too.
const std::string kPairedText =
    "{\"serverUrl\":\"https://tamsel.example/api\",\"token\":\"device-token-\xC3\xA9\",\"deviceId\":\"device-7\"}";
const std::string kNone = "null";

class KeyringSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!running_as("session")) GTEST_SKIP() << "needs the private keyring session";
  }
};

TEST_F(KeyringSession, FirstProcessStoresReplacesAndKeepsNamespacesApart) {
  EXPECT_EQ(tc::tamsel_credential_delete(kDefault), json(nullptr));
  EXPECT_EQ(tc::tamsel_credential_delete(kDefault), json(nullptr));
  EXPECT_EQ(tc::tamsel_credential_get(kDefault), kNone);

  ASSERT_EQ(tc::tamsel_credential_set({"http://old.example", "old", std::nullopt}, kDefault), json(nullptr));
  EXPECT_EQ(tc::tamsel_credential_get(kDefault), R"({"serverUrl":"http://old.example","token":"old","deviceId":null})");
  ASSERT_EQ(tc::tamsel_credential_set(kPaired, kDefault), json(nullptr));
  EXPECT_EQ(tc::keyring_get(kDefault, tc::kKeyringUser),
            "{\"serverUrl\":\"https://tamsel.example/api\",\"token\":\"device-token-\xC3\xA9\",\"deviceId\":\"device-7\"}");

  // An invalid credential leaves the stored one as it was.
  EXPECT_EQ(tc::tamsel_credential_set({"ftp://x", "t", std::nullopt}, kDefault).error(), "CREDENTIAL_INVALID");
  EXPECT_EQ(tc::tamsel_credential_get(kDefault), kPairedText);

  // A staging build keeps its own entry and does not see the default one.
  EXPECT_EQ(tc::tamsel_credential_get(kStaging), kNone);
  ASSERT_EQ(tc::tamsel_credential_set({"https://staging.example", "s", std::nullopt}, kStaging), json(nullptr));
  EXPECT_EQ(tc::tamsel_credential_get(kDefault), kPairedText);
  EXPECT_EQ(tc::tamsel_credential_delete(kStaging), json(nullptr));
  EXPECT_EQ(tc::tamsel_credential_get(kDefault), kPairedText);
}

TEST_F(KeyringSession, FirstProcessAnswersNullForStoredTextThatIsNoCredentialAndKeepsIt) {
  const std::string probe = tc::service_name("Norvo-Suite-Probe");
  for (const std::string& text : {std::string("not json"), std::string(R"({"serverUrl":"https://a"})"),
                                  std::string(R"({"serverUrl":"https://a","token":"t","token":"u"})"),
                                  std::string(R"({"serverUrl":"https://a","token":"t"} x)"),
                                  R"({"serverUrl":"https://a","token":")" + std::string(4097, 't') + "\"}",
                                  std::string(R"({"serverUrl":"ftp://a","token":"t"})")}) {
    ASSERT_TRUE(tc::keyring_set(probe, tc::kKeyringUser, text));
    EXPECT_EQ(tc::tamsel_credential_get(probe), kNone) << text.substr(0, 60);
    EXPECT_EQ(tc::keyring_get(probe, tc::kKeyringUser), text);
  }
  ASSERT_TRUE(tc::keyring_set(probe, tc::kKeyringUser, R"( ["https://a","t",null] )"));
  EXPECT_EQ(tc::tamsel_credential_get(probe), R"({"serverUrl":"https://a","token":"t","deviceId":null})");
  // Extra keys are dropped and the members come back in the record's order.
  ASSERT_TRUE(tc::keyring_set(probe, tc::kKeyringUser, R"( {"deviceId":"d","x":[1],"token":"t","serverUrl":"https://a"} )"));
  EXPECT_EQ(tc::tamsel_credential_get(probe), R"({"serverUrl":"https://a","token":"t","deviceId":"d"})");
  EXPECT_EQ(tc::tamsel_credential_delete(probe), json(nullptr));
}

TEST_F(KeyringSession, AfterRestartTheCredentialIsStillThereUntilDeleted) {
  EXPECT_EQ(tc::tamsel_credential_get(kDefault), kPairedText);
  EXPECT_EQ(tc::tamsel_credential_get(), kPairedText);  // the running build's own entry
  EXPECT_EQ(tc::tamsel_credential_delete(), json(nullptr));
  EXPECT_EQ(tc::tamsel_credential_get(kDefault), kNone);
}

TEST(KeyringNoBus, EveryCommandAnswersUnavailable) {
  if (!running_as("no-bus")) GTEST_SKIP() << "needs an unreachable session bus";
  EXPECT_EQ(tc::tamsel_credential_get().error(), "CREDENTIAL_STORE_UNAVAILABLE");
  EXPECT_EQ(tc::tamsel_credential_set(kPaired).error(), "CREDENTIAL_STORE_UNAVAILABLE");
  EXPECT_EQ(tc::tamsel_credential_delete().error(), "CREDENTIAL_STORE_UNAVAILABLE");
  // The validity check comes first and needs no keyring.
  EXPECT_EQ(tc::tamsel_credential_set({"ftp://x", "t", std::nullopt}).error(), "CREDENTIAL_INVALID");
}

}  // namespace
