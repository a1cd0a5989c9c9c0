/*
 * Pins how the bridge's key is made, compared and left unset. Generated keys are 64 lower-case hex
 * digits and differ between calls, and a match needs the whole text in the same case.
 */
#include <gtest/gtest.h>

#include "bridge/invoke_key.hpp"

namespace webshell::bridge {
namespace {

TEST(InvokeKey, IsThirtyTwoRandomBytesAsLowerCaseHex) {
  auto a = InvokeKey::generate();
  auto b = InvokeKey::generate();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->text().size(), 64u);
  EXPECT_EQ(a->text().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a->text(), b->text());
}

TEST(InvokeKey, MatchesOnlyTheExactKey) {
  auto key = InvokeKey::from_text("00ff" + std::string(60, 'a'));
  EXPECT_TRUE(key.matches("00ff" + std::string(60, 'a')));
  struct Case {
    const char* why;
    std::string presented;
  } cases[] = {
      {"empty", ""},
      {"prefix", "00ff" + std::string(59, 'a')},
      {"longer", "00ff" + std::string(61, 'a')},
      {"upper case", "00FF" + std::string(60, 'a')},
      {"last byte differs", "00ff" + std::string(59, 'a') + "b"},
  };
  for (const auto& c : cases) EXPECT_FALSE(key.matches(c.presented)) << c.why;
}

TEST(InvokeKey, DefaultKeyOpensNothing) {
  // An unset key must refuse even the empty string, although comparing two empty texts would
  // otherwise count as a match.
  InvokeKey key;
  EXPECT_FALSE(key.matches(""));
  EXPECT_FALSE(key.matches("anything"));
}

}  // namespace
}  // namespace webshell::bridge
