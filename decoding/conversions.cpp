/*
 * Implements the number and byte texts of the decoding: rounding to int32, the choice of decimal
 * separator, reals without an exponent, two-decimal texts with a fast integer path through
 * WriteHundredths, and hex, binary and uptime texts. The real-number formatters write with "."
 * through std::to_chars and then put the caller's separator in its place.
 */
#include "decoding/conversions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace veltara::decoding {

std::optional<std::int32_t> RoundToInt32(double value) {
    if (std::isnan(value)) {
        return std::nullopt;
    }
    // In the default rounding mode, ties go to even: 2.5 gives 2. The range is checked after
    // rounding, so 2147483647.5 rounds to 2147483648 and gives nullopt; infinities also fail the
    // range check.
    const double r = std::nearbyint(value);
    if (r < -2147483648.0 || r > 2147483647.0) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(r);
}

namespace {

void ReplacePoint(std::string& text, char decimalSeparator) {
    if (decimalSeparator == '.') {
        return;
    }
    const auto dot = text.find('.');
    if (dot != std::string::npos) {
        text[dot] = decimalSeparator;
    }
}

// Trailing zeros are removed only after a ".", so "100" stays while "2.000" becomes "2".
void TrimFraction(std::string& text) {
    if (text.find('.') == std::string::npos) {
        return;
    }
    while (text.back() == '0') {
        text.pop_back();
    }
    if (text.back() == '.') {
        text.pop_back();
    }
}

}  // namespace

char DecimalSeparatorFor(std::string_view localePoint) {
    // Space, control characters and multi-byte points fall back to ".".
    if (localePoint.size() == 1 && localePoint[0] > 0x20 && localePoint[0] < 0x7F) {
        return localePoint[0];
    }
    return '.';
}

std::string FormatReal(double value, char decimalSeparator) {
    if (value == 0.0) {
        return "0";  // also for -0
    }
    if (!std::isfinite(value)) {
        return std::isnan(value) ? "NaN" : (value > 0 ? "Infinity" : "-Infinity");
    }
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    std::string text(buf, res.ptr);
    if (text.find('e') != std::string::npos) {
        // Very small or very large: keep 15 significant digits, written out in full.
        const int exponent = static_cast<int>(std::floor(std::log10(std::fabs(value))));
        const int decimals = std::max(0, 14 - exponent);
        res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
        text.assign(buf, res.ptr);
        TrimFraction(text);
    }
    ReplacePoint(text, decimalSeparator);
    return text;
}

char* WriteTwoDecimals(char* p, double value, char decimalSeparator) {
    // Telemetry values are whole numbers or hundredths; for those the text comes straight from
    // the integer number of hundredths. Anything else takes the exact, slower road.
    if (std::fabs(value) < 1e12) {
        // For 12.34, scaled is about 1234, n is 1234 and the text is "12.34". For 0.333, n is 33
        // but 0.3 away, so it takes the slower road. The 1e12 bound keeps n far inside the int64
        // range.
        const double scaled = value * 100.0;
        // Any rounding will do here: only values within 1e-3 of whole hundredths go this way.
        auto n = static_cast<std::int64_t>(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
        if (std::fabs(scaled - static_cast<double>(n)) < 1e-3) {
            return WriteHundredths(p, n, decimalSeparator);
        }
    }
    // NaN and infinities fail the fast path's bound and are written as FormatReal's words.
    if (!std::isfinite(value)) {
        const std::string text = FormatReal(value, decimalSeparator);
        std::memcpy(p, text.data(), text.size());
        return p + text.size();
    }
    const auto res = std::to_chars(p, p + kTwoDecimalsMax, value, std::chars_format::fixed, 2);
    for (char* q = p; q < res.ptr; ++q) {
        if (*q == '.') {
            *q = decimalSeparator;
        }
    }
    return res.ptr;
}

void AppendHex(std::string& out, std::span<const std::uint8_t> bytes, bool spaced) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (const std::uint8_t b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
        if (spaced) {
            out.push_back(' ');
        }
    }
}

// Most significant bit first: 5 gives "00000101".
std::string BinaryByte(std::uint8_t byte) {
    std::string text(8, '0');
    for (int bit = 0; bit < 8; ++bit) {
        if ((byte >> bit) & 1) {
            text[static_cast<std::size_t>(7 - bit)] = '1';
        }
    }
    return text;
}

std::string FormatUptime(std::int32_t seconds) {
    const std::int64_t s = seconds;
    // Floor division: -1 second gives days -1 and rest 86399, so the text is "-1d 23:59:59".
    const std::int64_t days = (s >= 0 ? s : s - 86399) / 86400;
    std::int64_t rest = s - days * 86400;
    const std::int64_t hours = rest / 3600;
    rest -= hours * 3600;
    const std::int64_t minutes = rest / 60;
    const std::int64_t secs = rest - minutes * 60;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%lldd %02lld:%02lld:%02lld", static_cast<long long>(days),
                  static_cast<long long>(hours), static_cast<long long>(minutes),
                  static_cast<long long>(secs));
    return buf;
}

std::string FormatHexLogLine(std::span<const std::uint8_t> bytes) {
    std::string line;
    // Three characters per byte, including the space after the last one.
    line.reserve(bytes.size() * 3);
    AppendHex(line, bytes, true);
    return line;
}

}  // namespace veltara::decoding
