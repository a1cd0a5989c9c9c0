/*
 * Checks parse_range against a table of header texts and file sizes, each with the byte range
 * expected back or none. Both ends of a range are inclusive, so a 100-byte file ends at 99. The
 * first suite covers syntax and clamping on a small file, the second empty files and the limit on
 * how much one answer may carry.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "norvo/media_protocol/range.hpp"

namespace {

using norvo::media_protocol::ByteRange;
using norvo::media_protocol::parse_range;

struct RangeCase {
  // A missing header asks for the file from its start, whereas an empty one is malformed and gets
  // no range, so the two need separate values.
  const char* header;  // null: no header
  std::uint64_t size;
  std::optional<ByteRange> expected;
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe a failing parameter.
// A null header has to be replaced here, as streaming a null char pointer is undefined.
void PrintTo(const RangeCase& c, std::ostream* os) { *os << (c.header ? c.header : "(none)") << " of " << c.size; }

class ParseRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(ParseRange, ServesOneCappedRangeOrNone) {
  const RangeCase& c = GetParam();
  auto header = c.header ? std::optional<std::string_view>(c.header) : std::nullopt;
  EXPECT_EQ(parse_range(header, c.size), c.expected) << (c.header ? c.header : "(none)");
}

// Larger than the cap of 16,777,216 bytes, so that open-ended requests are cut by the cap and not
// by the end of the file.
constexpr std::uint64_t kBig = 100'000'000;

// An end past the file is cut, so 90-500 gives 90 to 99, and a suffix longer than the file starts
// at 0. A plus sign and blanks around a number are accepted, but blanks within one are not, nor is
// a list of ranges. The prefix has to match exactly, including its case.
INSTANTIATE_TEST_SUITE_P(
    HundredByteFile, ParseRange,
    ::testing::Values(RangeCase{nullptr, 100, ByteRange{0, 99}}, RangeCase{"bytes=0-", 100, ByteRange{0, 99}},
                      RangeCase{"bytes=0-0", 100, ByteRange{0, 0}}, RangeCase{"bytes=90-500", 100, ByteRange{90, 99}},
                      RangeCase{"bytes=-10", 100, ByteRange{90, 99}}, RangeCase{"bytes=-200", 100, ByteRange{0, 99}},
                      RangeCase{"bytes=+5-+9", 100, ByteRange{5, 9}}, RangeCase{"bytes= 5 - 9 ", 100, ByteRange{5, 9}},
                      RangeCase{"bytes=\t5-9\t", 100, ByteRange{5, 9}}, RangeCase{"bytes=99-99", 100, ByteRange{99, 99}},
                      RangeCase{"bytes=100-", 100, std::nullopt}, RangeCase{"bytes=50-10", 100, std::nullopt},
                      RangeCase{"bytes=-0", 100, std::nullopt}, RangeCase{"bytes=-", 100, std::nullopt},
                      RangeCase{"bytes=abc-", 100, std::nullopt}, RangeCase{"bytes=0-5,10-20", 100, std::nullopt},
                      RangeCase{"Bytes=0-5", 100, std::nullopt}, RangeCase{"items=0-5", 100, std::nullopt},
                      RangeCase{"", 100, std::nullopt}, RangeCase{"bytes=", 100, std::nullopt},
                      RangeCase{" bytes=0-5", 100, std::nullopt}, RangeCase{"bytes =0-5", 100, std::nullopt},
                      RangeCase{"bytes=5", 100, std::nullopt}, RangeCase{"bytes=+-5", 100, std::nullopt},
                      RangeCase{"bytes=-+", 100, std::nullopt}, RangeCase{"bytes=5-1 0", 100, std::nullopt},
                      RangeCase{"bytes=-5-", 100, std::nullopt}, RangeCase{"bytes=0x10-", 100, std::nullopt},
                      // 2^64 does not fit; 2^64 - 1 does and is cut to the file.
                      RangeCase{"bytes=0-18446744073709551616", 100, std::nullopt},
                      RangeCase{"bytes=0-18446744073709551615", 100, ByteRange{0, 99}},
                      RangeCase{"bytes=-18446744073709551615", 100, ByteRange{0, 99}}));

// With the cap, a start of 50,000,000 ends at 50,000,000 + 16,777,216 - 1 = 66,777,215. The cut
// keeps the start, even for a suffix: asking for the last 16,777,217 bytes, one more than the cap,
// stops at kBig - 2 and leaves out the final byte.
INSTANTIATE_TEST_SUITE_P(
    EmptyAndLargeFiles, ParseRange,
    ::testing::Values(RangeCase{nullptr, 0, std::nullopt}, RangeCase{"bytes=0-", 0, std::nullopt},
                      RangeCase{"bytes=-5", 0, std::nullopt}, RangeCase{nullptr, kBig, ByteRange{0, 16'777'215}},
                      RangeCase{"bytes=50000000-", kBig, ByteRange{50'000'000, 66'777'215}},
                      RangeCase{"bytes=-1", kBig, ByteRange{kBig - 1, kBig - 1}},
                      RangeCase{"bytes=-16777217", kBig, ByteRange{kBig - 16'777'217, kBig - 2}},
                      // The cap's addition saturates instead of wrapping.
                      RangeCase{"bytes=18446744073709551610-", 18446744073709551615ull,
                                ByteRange{18446744073709551610ull, 18446744073709551614ull}}));

}  // namespace
