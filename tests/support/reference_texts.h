// Texts that tests compare against, made the plain way from the library's own writers: one
// byte in hex, a value with two decimals, a CSV line from decoded values (where the program
// writes its lines straight from the frame's integers).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "decoding/conversions.h"
#include "decoding/field_table.h"

namespace veltara::testing {

inline std::string HexByte(std::uint8_t byte) {
    std::string text;
    decoding::AppendHex(text, std::span(&byte, 1), false);
    return text;
}

inline std::string FormatTwoDecimals(double value, char decimalSeparator = '.') {
    char buf[decoding::kTwoDecimalsMax];
    return std::string(buf, decoding::WriteTwoDecimals(buf, value, decimalSeparator));
}

// One CSV record line, CR LF included.
inline std::string CsvLineOf(const std::array<double, decoding::kFieldCount>& values,
                             char decimalSeparator = '.') {
    std::string line;
    for (const double v : values) {
        line += FormatTwoDecimals(v, decimalSeparator);
        line += ';';
    }
    return line + "\r\n";
}

}  // namespace veltara::testing
