#include <gtest/gtest.h>

#include <string_view>

#include "norvo/common/text.hpp"

namespace {

TEST(ValidUtf8, AcceptsWellFormedTextAndRefusesEveryMalformedShape) {
  struct Case {
    std::string_view text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"caf\xC3\xA9", true},
      {"\xF0\x9F\x8E\xAC", true},       // a four-byte character
      {"\xFF", false},                  // never a lead byte
      {"\xC3", false},                  // cut short
      {"\xC0\xAF", false},              // overlong "/"
      {"\xED\xA0\x80", false},          // a surrogate
      {"\xF4\x90\x80\x80", false},      // past U+10FFFF
      {"a\x80z", false},                // a lone continuation byte
      {std::string_view("a\0b", 3), true},
  };
  for (const Case& c : cases) EXPECT_EQ(norvo::valid_utf8(c.text), c.valid) << testing::PrintToString(c.text);
}

}  // namespace
