// Conversions between frame bytes, numbers and the texts that the window, the chart and the
// CSV file show. Texts that depend on the user's locale take the decimal separator as an
// argument.
#pragma once

#include <cstdint>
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
// The same text for hundredths / 100, straight from the integer: the fast path of the CSV
// writer.
char* WriteHundredths(char* p, std::int64_t hundredths, char decimalSeparator = '.');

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
