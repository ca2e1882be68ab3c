// Conversions between frame bytes, numbers and the texts that the window, the chart and the
// CSV file show. Texts that depend on the user's locale take the decimal separator as an
// argument.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Time-stamp texts (FormatUtcMilliseconds and the rest) are kept in one place.
#include "decoding/time_stamp.h"

namespace veltara::decoding {

// Frame readers: index is 0-based into the frame span; a read past its end gives 0.
inline std::uint32_t ReadU16(std::span<const std::uint8_t> frame, std::size_t index) {
    if (index + 2 > frame.size()) {
        return 0;
    }
    return static_cast<std::uint32_t>(frame[index] | (frame[index + 1] << 8));
}

inline std::int16_t ReadS16(std::span<const std::uint8_t> frame, std::size_t index) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(ReadU16(frame, index)));
}

inline std::uint32_t ReadU32(std::span<const std::uint8_t> frame, std::size_t index) {
    if (index + 4 > frame.size()) {
        return 0;
    }
    return static_cast<std::uint32_t>(frame[index]) |
           (static_cast<std::uint32_t>(frame[index + 1]) << 8) |
           (static_cast<std::uint32_t>(frame[index + 2]) << 16) |
           (static_cast<std::uint32_t>(frame[index + 3]) << 24);
}

// Nearest integer, an exact half to the even neighbour; nullopt outside the int32 range or
// for NaN.
std::optional<std::int32_t> RoundToInt32(double value);

// The decimal separator that the texts here use for a locale whose decimal point is
// localePoint (as the locale spells it, UTF-8): the point itself when it is one printable ASCII
// character, else ".", which every spreadsheet reads. The window passes the system locale's
// point, the command-line tool that of LC_NUMERIC.
char DecimalSeparatorFor(std::string_view localePoint);

// Shortest decimal text with at most 15 significant digits, no trailing zeros, no exponent.
std::string FormatReal(double value, char decimalSeparator = '.');

// Writes value with at least one integer digit, exactly two decimals, no grouping and "-" for
// negatives at p, which must have room for kTwoDecimalsMax characters; returns the end.
inline constexpr std::size_t kTwoDecimalsMax = 330;
char* WriteTwoDecimals(char* p, double value, char decimalSeparator = '.');

// The same texts straight from integers, for the CSV of a million records: inline, with no
// detour through reals. Each needs room for kTwoDecimalsMax characters at p.
namespace detail {
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// v in decimal at p, written from its last digit back, two at a time.
inline char* WriteDecimal(char* p, std::uint64_t v) {
    // floor(log10(v)) from the bit length, corrected by one comparison.
    static constexpr std::uint64_t kPowers[] = {1ull,
                                                10ull,
                                                100ull,
                                                1000ull,
                                                10000ull,
                                                100000ull,
                                                1000000ull,
                                                10000000ull,
                                                100000000ull,
                                                1000000000ull,
                                                10000000000ull,
                                                100000000000ull,
                                                1000000000000ull,
                                                10000000000000ull,
                                                100000000000000ull,
                                                1000000000000000ull,
                                                10000000000000000ull,
                                                100000000000000000ull,
                                                1000000000000000000ull,
                                                10000000000000000000ull};
    // v | 1 has the digits of v, and one digit for 0.
    const std::uint64_t odd = v | 1;
    const auto estimate = static_cast<std::size_t>(std::bit_width(odd) * 1233) >> 12;
    const std::size_t digits = estimate + (odd >= kPowers[estimate] ? 1 : 0);
    char* q = p + digits;
    while (v >= 100) {
        const std::size_t pair = static_cast<std::size_t>(v % 100) * 2;
        v /= 100;
        q -= 2;
        q[0] = kDigitPairs[pair];
        q[1] = kDigitPairs[pair + 1];
    }
    if (v >= 10) {
        const std::size_t pair = static_cast<std::size_t>(v) * 2;
        q[-2] = kDigitPairs[pair];
        q[-1] = kDigitPairs[pair + 1];
    } else {
        q[-1] = static_cast<char>('0' + v);
    }
    return p + digits;
}

inline std::uint64_t Magnitude(std::int64_t value) {
    const auto u = static_cast<std::uint64_t>(value);
    return value < 0 ? 0 - u : u;
}
}  // namespace detail

// hundredths / 100.
inline char* WriteHundredths(char* p, std::int64_t hundredths, char decimalSeparator = '.') {
    const std::uint64_t u = detail::Magnitude(hundredths);
    *p = '-';
    p += hundredths < 0 ? 1 : 0;
    p = detail::WriteDecimal(p, u / 100);
    const std::size_t pair = static_cast<std::size_t>(u % 100) * 2;
    p[0] = decimalSeparator;
    p[1] = detail::kDigitPairs[pair];
    p[2] = detail::kDigitPairs[pair + 1];
    return p + 3;
}

// A whole number with its two zero decimals.
inline char* WriteWholeTwoDecimals(char* p, std::int64_t value, char decimalSeparator = '.') {
    *p = '-';
    p += value < 0 ? 1 : 0;
    p = detail::WriteDecimal(p, detail::Magnitude(value));
    p[0] = decimalSeparator;
    p[1] = '0';
    p[2] = '0';
    return p + 3;
}

inline std::uint8_t ShiftRight(std::uint8_t byte, int count) {
    return static_cast<std::uint8_t>(count >= 8 ? 0 : byte >> count);
}
// Two upper-case hex digits per byte appended to out, each pair followed by a space when
// spaced.
void AppendHex(std::string& out, std::span<const std::uint8_t> bytes, bool spaced);
std::string BinaryByte(std::uint8_t byte);

// "<days>d hh:mm:ss"; days are the floor of seconds / 86400, so negative counts work too.
std::string FormatUptime(std::int32_t seconds);

// The hex log line of a stored frame: every byte as two upper-case digits and one space.
std::string FormatHexLogLine(std::span<const std::uint8_t> bytes);

}  // namespace veltara::decoding
