#include "conversions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace veltara::decoding {

double AssembleLittleEndian(std::span<const std::uint8_t> bytes, std::size_t first,
                            std::size_t last, bool unsignedOnly) {
    double result = bytes[first];
    double weight = 1.0;
    for (std::size_t i = first + 1; i <= last; ++i) {
        weight *= 256.0;
        int b = bytes[i];
        if (i == last && !unsignedOnly && b >= 0x80) {
            b -= 256;
        }
        result += b * weight;
    }
    return result;
}

std::uint32_t ReadU16(std::span<const std::uint8_t> frame, std::size_t index) {
    if (index + 2 > frame.size()) {
        return 0;
    }
    return static_cast<std::uint32_t>(frame[index] | (frame[index + 1] << 8));
}

std::int16_t ReadS16(std::span<const std::uint8_t> frame, std::size_t index) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(ReadU16(frame, index)));
}

std::uint32_t ReadU32(std::span<const std::uint8_t> frame, std::size_t index) {
    if (index + 4 > frame.size()) {
        return 0;
    }
    return static_cast<std::uint32_t>(frame[index]) |
           (static_cast<std::uint32_t>(frame[index + 1]) << 8) |
           (static_cast<std::uint32_t>(frame[index + 2]) << 16) |
           (static_cast<std::uint32_t>(frame[index + 3]) << 24);
}

std::optional<std::int32_t> RoundToInt32(double value) {
    if (std::isnan(value)) {
        return std::nullopt;
    }
    const double r = std::nearbyint(value);
    if (r < -2147483648.0 || r > 2147483647.0) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(r);
}

namespace {

void ReplacePoint(std::string& text, std::size_t from, char decimalSeparator) {
    if (decimalSeparator == '.') {
        return;
    }
    const auto dot = text.find('.', from);
    if (dot != std::string::npos) {
        text[dot] = decimalSeparator;
    }
}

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
    ReplacePoint(text, 0, decimalSeparator);
    return text;
}

void AppendTwoDecimals(std::string& out, double value, char decimalSeparator) {
    // Telemetry values are whole numbers or hundredths; for those the text comes straight from
    // the integer number of hundredths. Anything else takes the exact, slower road.
    const double scaled = value * 100.0;
    const double hundredths = std::nearbyint(scaled);
    if (std::fabs(value) < 1e12 && std::fabs(scaled - hundredths) < 1e-3) {
        auto n = static_cast<std::int64_t>(hundredths);
        if (n < 0) {
            out.push_back('-');
            n = -n;
        }
        char buf[24];
        const auto res = std::to_chars(buf, buf + sizeof buf, n / 100);
        out.append(buf, res.ptr);
        out.push_back(decimalSeparator);
        out.push_back(static_cast<char>('0' + (n % 100) / 10));
        out.push_back(static_cast<char>('0' + n % 10));
        return;
    }
    if (!std::isfinite(value)) {
        out += FormatReal(value, decimalSeparator);
        return;
    }
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    const std::size_t start = out.size();
    out.append(buf, res.ptr);
    ReplacePoint(out, start, decimalSeparator);
}

std::string FormatTwoDecimals(double value, char decimalSeparator) {
    std::string text;
    AppendTwoDecimals(text, value, decimalSeparator);
    return text;
}

std::uint8_t ShiftRight(std::uint8_t byte, int count) {
    for (int i = 0; i < count; ++i) {
        byte = static_cast<std::uint8_t>(byte >> 1);
    }
    return byte;
}

std::string HexByte(std::uint8_t byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return {kDigits[byte >> 4], kDigits[byte & 0x0F]};
}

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
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string line;
    line.reserve(bytes.size() * 3);
    for (const std::uint8_t b : bytes) {
        line.push_back(kDigits[b >> 4]);
        line.push_back(kDigits[b & 0x0F]);
        line.push_back(' ');
    }
    return line;
}

}  // namespace veltara::decoding
