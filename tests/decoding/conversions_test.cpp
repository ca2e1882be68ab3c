/*
 * Checks the decoder's low-level number helpers: little-endian field reads with and without a byte
 * count, rounding to int32 with ties to even, the choice of decimal separator, and the texts
 * written for reals, two-decimal values, whole numbers, bytes and uptimes. Each test builds its
 * inputs by hand and compares the result with literal texts or with texts made by snprintf and
 * std::to_string, so any change in a writer shows up as a text mismatch.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "decoding/conversions.h"
#include "decoding/field_table.h"
#include "tests/support/reference_texts.h"

namespace veltara::decoding {
namespace {

using testing::FormatTwoDecimals;
using testing::HexByte;

TEST(FieldRules, TakeTheSignFromTheLastByteOnly) {
    const std::vector<std::uint8_t> ff{0xFF, 0xFF};
    EXPECT_EQ(ReadRule<Rule::S16>(ff.data(), ff.size(), 0), -1);
    EXPECT_EQ(ReadRule<Rule::U16>(ff.data(), ff.size(), 0), 65535);
    // Bytes are read little-endian, so {0x00, 0x80} is 0x8000; its top bit alone gives the lowest
    // S16.
    const std::vector<std::uint8_t> minS16{0x00, 0x80};
    EXPECT_EQ(ReadRule<Rule::S16>(minS16.data(), minS16.size(), 0), -32768);
    // This reads as 0x80000001 = 2147483648 + 1, so U32 takes the top bit as magnitude, not as
    // sign.
    const std::vector<std::uint8_t> big{0x01, 0x00, 0x00, 0x80};
    EXPECT_EQ(ReadRule<Rule::U32>(big.data(), big.size(), 0), 2147483649);
    EXPECT_EQ(ReadRule<Rule::Byte>(ff.data(), ff.size(), 0), 255);  // one byte is never negative
}

TEST(FrameReaders, UseTheWholeRangeOfTheirType) {
    const std::vector<std::uint8_t> bytes{0x9C, 0xFF, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0xFF};
    // 0x9C, 0xFF give 0xFF9C = 65436 unsigned, and 65436 - 65536 = -100 signed.
    EXPECT_EQ(ReadU16(bytes, 0), 0xFF9Cu);
    EXPECT_EQ(ReadS16(bytes, 0), -100);
    EXPECT_EQ(ReadU32(bytes, 0), 0x8000FF9Cu);
    EXPECT_EQ(ReadU32(bytes, 4), 4294967295u);
    // From offset 5 only three of the four bytes remain, and the result must then be 0.
    EXPECT_EQ(ReadU32(bytes, 5), 0u) << "a read past the end yields nothing of other memory";
}

// The result tests false when the value does not fit: 2^31, anything below -2^31 and NaN give
// nothing, while the exact int32 ends still convert.
TEST(RoundToInt32, RoundsHalvesToEvenAndRefusesOutOfRange) {
    EXPECT_EQ(RoundToInt32(0.5), 0);
    EXPECT_EQ(RoundToInt32(1.5), 2);
    EXPECT_EQ(RoundToInt32(2.5), 2);
    EXPECT_EQ(RoundToInt32(3.5), 4);
    EXPECT_EQ(RoundToInt32(-2.5), -2);
    // Ties go to the even neighbour: 86400.5 lies between 86400 and 86401 and becomes 86400.
    EXPECT_EQ(RoundToInt32(86400.5), 86400);
    EXPECT_EQ(RoundToInt32(2147483647.0), 2147483647);
    EXPECT_EQ(RoundToInt32(-2147483648.0), std::numeric_limits<std::int32_t>::min());
    EXPECT_FALSE(RoundToInt32(2147483648.0));
    EXPECT_FALSE(RoundToInt32(-2147483649.0));
    EXPECT_FALSE(RoundToInt32(std::numeric_limits<double>::quiet_NaN()));
}

// Only the one-character texts "." and "," are taken as they stand; a space, two commas, an empty
// text and a multi-byte character all give '.'.
TEST(DecimalSeparatorFor, TakesASingleAsciiPointAndElseTheFullStop) {
    EXPECT_EQ(DecimalSeparatorFor("."), '.');
    EXPECT_EQ(DecimalSeparatorFor(","), ',');
    EXPECT_EQ(DecimalSeparatorFor("\xD9\xAB"), '.') << "U+066B, two bytes in UTF-8";
    EXPECT_EQ(DecimalSeparatorFor(""), '.');
    EXPECT_EQ(DecimalSeparatorFor(" "), '.');
    EXPECT_EQ(DecimalSeparatorFor(",,"), '.');
}

// A number, the separator to write it with, and the texts that FormatReal and FormatTwoDecimals
// must produce.
struct TextCase {
    double value;
    char separator;
    const char* real;
    const char* twoDecimals;
};

// Lets gtest name a failing case by its real text and separator instead of by raw bytes.
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.real << " with a " << (c.separator == ',' ? "comma" : "point");
}

class NumberTexts : public ::testing::TestWithParam<TextCase> {};

// FormatReal drops trailing zeros (125.5 gives "125,5" and 5 gives "5"), while FormatTwoDecimals
// always writes exactly two decimals.
TEST_P(NumberTexts, FollowTheSeparatorAndTheDigitRules) {
    const auto& c = GetParam();
    EXPECT_EQ(FormatReal(c.value, c.separator), c.real);
    EXPECT_EQ(FormatTwoDecimals(c.value, c.separator), c.twoDecimals);
}

// 42949672.95 is 4294967295 / 100, the largest 32-bit count in hundredths. 0.125 is exact in
// binary and its tie goes to the even hundredth 0.12, while 2.675 is stored slightly below itself
// and also goes down. 1/3 shows fifteen significant digits, and 1e-7 and 1e20 are written out
// without an exponent.
INSTANTIATE_TEST_SUITE_P(
    Values, NumberTexts,
    ::testing::Values(TextCase{123.45, '.', "123.45", "123.45"},
                      TextCase{123.45, ',', "123,45", "123,45"},
                      TextCase{125.5, ',', "125,5", "125,50"}, TextCase{5, '.', "5", "5.00"},
                      TextCase{0, '.', "0", "0.00"}, TextCase{-12, '.', "-12", "-12.00"},
                      TextCase{0.07, '.', "0.07", "0.07"}, TextCase{-0.5, '.', "-0.5", "-0.50"},
                      TextCase{86400.5, '.', "86400.5", "86400.50"},
                      TextCase{42949672.95, '.', "42949672.95", "42949672.95"},
                      TextCase{4294967295, '.', "4294967295", "4294967295.00"},
                      // not whole hundredths: the exact road
                      TextCase{0.125, '.', "0.125", "0.12"}, TextCase{2.675, ',', "2,675", "2,67"},
                      TextCase{1.0 / 3.0, '.', "0.333333333333333", "0.33"},
                      TextCase{1e-7, '.', "0.0000001", "0.00"},
                      TextCase{1e20, '.', "100000000000000000000", "100000000000000000000.00"}));

// The integer writers of the CSV at every change of the digit count and at the ends of the
// range, against texts made the plain way.
TEST(IntegerTexts, HaveEveryDigitAtEachPowerOfTen) {
    // Starts with zero and both int64 ends, where negating the minimum in signed arithmetic would
    // overflow.
    std::vector<std::int64_t> values{0, std::numeric_limits<std::int64_t>::max(),
                                     std::numeric_limits<std::int64_t>::min()};
    // Adds each power of ten from 1 to 10^18 with its neighbours and their negatives, so every
    // change in digit count is crossed from both sides.
    for (std::int64_t power = 1;; power *= 10) {
        for (const std::int64_t v : {power - 1, power, power + 1}) {
            values.push_back(v);
            values.push_back(-v);
        }
        if (power > std::numeric_limits<std::int64_t>::max() / 10) {
            break;  // 10^18: the next power does not fit
        }
    }
    for (const std::int64_t v : values) {
        // kTwoDecimalsMax must hold the longest text of both writers, and the int64 ends produce
        // that text.
        char buf[kTwoDecimalsMax];
        // WriteWholeTwoDecimals writes v as a whole number followed by the separator and 00.
        EXPECT_EQ(std::string(buf, WriteWholeTwoDecimals(buf, v, ',')), std::to_string(v) + ",00");
        // The magnitude is negated in unsigned arithmetic, so the int64 minimum wraps to 2^63
        // instead of overflowing.
        const std::uint64_t magnitude =
            v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
        char expected[64];
        // The expected text reads v as hundredths, so -12345 must become "-123.45" and 5 must
        // become "0.05".
        std::snprintf(expected, sizeof expected, "%s%llu.%02llu", v < 0 ? "-" : "",
                      static_cast<unsigned long long>(magnitude / 100),
                      static_cast<unsigned long long>(magnitude % 100));
        // WriteHundredths uses the full stop here, unlike the comma passed to the writer above.
        EXPECT_EQ(std::string(buf, WriteHundredths(buf, v)), expected) << v;
    }
}

// Each byte's hex text must parse back to the byte and match printf's %02X, and its binary text
// must have eight digits that parse back.
TEST(ByteTexts, RoundTripEveryByteValue) {
    for (int v = 0; v < 256; ++v) {
        const auto b = static_cast<std::uint8_t>(v);
        const std::string hex = HexByte(b);
        ASSERT_EQ(hex.size(), 2u);
        EXPECT_EQ(std::stoi(hex, nullptr, 16), v);
        EXPECT_EQ(hex, [&] {
            char buf[3];
            std::snprintf(buf, sizeof buf, "%02X", v);
            return std::string(buf);
        }());
        const std::string bits = BinaryByte(b);
        ASSERT_EQ(bits.size(), 8u);
        EXPECT_EQ(std::stoi(bits, nullptr, 2), v);
        EXPECT_EQ(ShiftRight(b, 1), v >> 1);
    }
    EXPECT_EQ(HexByte(10), "0A");
    EXPECT_EQ(HexByte(228), "E4");
    EXPECT_EQ(BinaryByte(5), "00000101");
    // 0x9C is 156; half of it is 78, the code of 'N'.
    EXPECT_EQ(ShiftRight(0x9C, 1), 'N');
    // Each byte is followed by a space, the last one included.
    EXPECT_EQ(FormatHexLogLine(std::vector<std::uint8_t>{0xE4, 0x00, 0x0A}), "E4 00 0A ");
}

TEST(FormatUptime, SplitsDaysHoursMinutesSeconds) {
    EXPECT_EQ(FormatUptime(0), "0d 00:00:00");
    EXPECT_EQ(FormatUptime(126), "0d 00:02:06");
    // 86400 + 3600 + 60 + 1 is one of each unit.
    EXPECT_EQ(FormatUptime(86400 + 3600 + 60 + 1), "1d 01:01:01");
    EXPECT_EQ(FormatUptime(10 * 86400), "10d 00:00:00");
    EXPECT_EQ(FormatUptime(86399), "0d 23:59:59");
    // 2147483647 s is 24855 days (2147472000 s) plus 11647 s, which is 3 h, 14 min and 7 s.
    EXPECT_EQ(FormatUptime(2147483647), "24855d 03:14:07");
    EXPECT_EQ(FormatUptime(-1), "-1d 23:59:59");  // floor of the days
}

}  // namespace
}  // namespace veltara::decoding
