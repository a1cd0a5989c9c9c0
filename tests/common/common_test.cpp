/*
 * Checks the shared helpers for JSON, log quoting, error text, hex, Unicode white space, UTF-8
 * validity, comparison and locking by feeding in literal input and comparing exact results. The
 * tests share no state and can run in any order. Parsing JSON and decoding hex can refuse their
 * input, so a test asserts that a result is present before it reads the value. Much of the input
 * is spelled as byte escapes, which keeps malformed UTF-8 and NUL bytes intact whatever the
 * encoding of the source.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "norvo/common/error_text.hpp"
#include "norvo/common/guarded.hpp"
#include "norvo/common/hex.hpp"
#include "norvo/common/json_reader.hpp"
#include "norvo/common/text.hpp"

namespace {

TEST(JsonReader, RefusesNestingDeeperThanTheLimitWithoutCrashing) {
  // The brackets balance, so depth is the only reason left to refuse this text. A parser that
  // calls itself once per level could exhaust the stack at 100,000 levels, so the limit has to act
  // before that.
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  auto parsed = norvo::parse_json(deep);
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error(), "JSON nesting is too deep");

  std::string ok(10, '[');
  ok += std::string(10, ']');
  EXPECT_TRUE(norvo::parse_json(ok).has_value());
}

TEST(JsonReader, BracketsInsideStringsDoNotCountAsNesting) {
  // The value is 1,000 brackets plus one escaped quote, which decodes to 1,001 characters. Real
  // nesting is one level, so the limit of 4 refuses the text only if brackets inside the string
  // are counted.
  std::string text = "{\"a\":\"" + std::string(1000, '[') + "\\\"\"}";
  auto parsed = norvo::parse_json(text, 4);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ((*parsed)["a"].get<std::string>().size(), 1001u);
}

TEST(JsonReader, RejectsTrailingGarbageAndEmptyInput) {
  EXPECT_FALSE(norvo::parse_json("{} x").has_value());
  EXPECT_FALSE(norvo::parse_json("").has_value());
  EXPECT_TRUE(norvo::parse_json("  {\"b\":1,\"a\":2}\n").has_value());
}

// A raw NUL byte is never part of a JSON text; the underlying parser takes
// it for the end of the input, which must not let the bytes after it through.
TEST(JsonReader, RefusesTextHoldingANulByte) {
  using namespace std::string_literals;
  // Joined from two pieces because "\02" in one literal would be a single octal escape, not a NUL
  // followed by the digit 2.
  const std::string one_nul_two = "1\0"s + "2";
  for (const std::string& text : {"{}\0 x"s, one_nul_two, "[1]\0"s, "\0"s, "\"a\0b\""s}) {
    EXPECT_FALSE(norvo::parse_json(text).has_value()) << testing::PrintToString(text);
  }
}

TEST(JsonReader, CompactOutputHasSortedKeys) {
  auto parsed = norvo::parse_json(R"({"b":1,"a":[true,null]})");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(norvo::to_compact_json(*parsed), R"({"a":[true,null],"b":1})");
}

TEST(Text, QuotedForLogEscapesWhatCouldBreakOrForgeALine) {
  // Well-formed UTF-8 passes through as it is, but one bad byte changes the treatment of the whole
  // text: next to the stray \xE9, even the valid pair \xC4\x8C is written out as escapes.
  const struct {
    std::string text;
    std::string quoted;
  } cases[] = {
      {"/home/a/request.json", "\"/home/a/request.json\""},
      {"say \"hi\" \\ bye", "\"say \\\"hi\\\" \\\\ bye\""},
      {"a\n[x][ERROR] forged\t\x7f", "\"a\\x0a[x][ERROR] forged\\x09\\x7f\""},
      {"\xC4\x8C" "ajkovskij \xE2\x98\x82", "\"\xC4\x8C" "ajkovskij \xE2\x98\x82\""},
      {"caf\xE9 \xC4\x8C", "\"caf\\xe9 \\xc4\\x8c\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(norvo::quoted_for_log(c.text), c.quoted) << c.text;
}

TEST(ErrorText, DescribesKnownErrorsAndNamesAnUnknownOne) {
  EXPECT_EQ(norvo::error_text(ENOENT), "No such file or directory");
  EXPECT_EQ(norvo::error_text(EACCES), "Permission denied");
  // An unknown value still reads as an error, with its number, not as empty text.
  EXPECT_EQ(norvo::error_text(987654), "Unknown error 987654");
}

TEST(Hex, RoundTripsAndRejectsMalformedText) {
  // The length is passed because the first byte is NUL; without it the string would be empty.
  const std::string bytes("\x00\x7f\x80\xff", 4);
  EXPECT_EQ(norvo::hex(bytes), "007f80ff");
  auto back = norvo::unhex("007F80ff");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(std::string(back->begin(), back->end()), bytes);
  EXPECT_FALSE(norvo::unhex("abc").has_value());
  EXPECT_FALSE(norvo::unhex("zz").has_value());
}

TEST(TrimUnicode, RemovesUnicodeWhiteSpaceOnBothEnds) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"  token \t\n", "token"},
      {"\xC2\xA0token\xE3\x80\x80", "token"},       // no-break space, ideographic space
      {"\xE2\x80\x83 a b \xE2\x80\xA8", "a b"},     // em space, line separator
      {"\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a"},     // zero-width space is not white space
      {"\xFF a \xFF", "\xFF a \xFF"},               // invalid bytes stay
      {"   ", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(norvo::trim_unicode(c.in), c.out) << c.in;
  }
}

TEST(Utf8, ValidityRefusesOverlongSurrogateAndTruncatedForms) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},  // e-acute, euro, emoji
      {"\xC0\xAF", false},                              // overlong "/"
      {"\xE0\x80\xAF", false},                          // overlong, three bytes
      {"\xED\xA0\x80", false},                          // a surrogate
      {"\xF4\x90\x80\x80", false},                      // above U+10FFFF
      {"\xE2\x82", false},                              // truncated
      {"\x80", false},                                  // lone continuation byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(norvo::is_valid_utf8(c.text), c.valid) << norvo::hex(c.text);
  }
}

TEST(Utf8, SplitsAtRunsOfUnicodeWhiteSpace) {
  using Fields = std::vector<std::string_view>;
  EXPECT_EQ(norvo::split_unicode_white_space("POST\t/a  HTTP/1.1"), (Fields{"POST", "/a", "HTTP/1.1"}));
  // The literal is split before "b" because b is a hex digit and would otherwise extend the escape
  // in front of it.
  EXPECT_EQ(norvo::split_unicode_white_space(" a\xC2\xA0" "b\xE3\x80\x80 "), (Fields{"a", "b"}));
  EXPECT_EQ(norvo::split_unicode_white_space("a\xE2\x80\x8B" "b"), (Fields{"a\xE2\x80\x8B" "b"}));
  EXPECT_TRUE(norvo::split_unicode_white_space(" \t ").empty());
}

TEST(ConstantTimeEqual, ComparesLengthThenEveryByte) {
  EXPECT_TRUE(norvo::constant_time_equal("secret", "secret"));
  EXPECT_FALSE(norvo::constant_time_equal("secret", "secreT"));
  // The first six bytes match, so only the length tells these two apart.
  EXPECT_FALSE(norvo::constant_time_equal("secret", "secret2"));
  EXPECT_TRUE(norvo::constant_time_equal("", ""));
}

TEST(Guarded, AThrowingHolderMakesTheLockUnusableForGood) {
  norvo::Guarded<int> value(1);
  EXPECT_EQ(value.with([](int& v) { return ++v; }), 2);
  // The return type is spelled out because a lambda that only throws would deduce void. The
  // exception reaches the caller, and from then on a call yields nullopt in place of the stored 2.
  EXPECT_THROW(value.with([](int&) -> int { throw std::runtime_error("boom"); }), std::runtime_error);
  EXPECT_FALSE(value.usable());
  EXPECT_EQ(value.with([](int& v) { return v; }), std::nullopt);
}

}  // namespace
