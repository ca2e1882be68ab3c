#include "export/csv_writer.h"

#include <bit>
#include <cstring>
#include <utility>

#include "decoding/conversions.h"
#include "decoding/field_table.h"
#include "decoding/time_stamp.h"

namespace veltara::exports {

std::string CsvWriter::Header() {
    std::string line;
    for (const auto& field : decoding::FieldTable) {
        line.append(field.caption);
        line.push_back(';');
    }
    line.append("\r\n");
    return line;
}

std::string CsvWriter::HeaderWithTime() {
    return "Time (UTC);" + Header();
}

void CsvWriter::AppendTimeItem(std::string& out, std::optional<std::int64_t> receptionTime) {
    char item[decoding::kIsoUtcLength + 1];
    char* p = item;
    if (receptionTime) {
        p = decoding::WriteIsoUtc(p, *receptionTime);
    }
    *p++ = ';';
    out.append(item, p);
}

namespace {

// A record line is 34 items of a few digits each, a million times over: the items are written
// with their rule, position and divisor fixed at compile time, and the short integers (all but
// the 32-bit counters) without a loop or a digit count read from memory.

// v < 100000 in decimal at p, by one 8-byte store; p needs 8 bytes of room. Returns the end.
// Little-endian machines only: the first character is the word's lowest byte.
inline char* WriteUpToFiveDigits(char* p, std::uint32_t v) {
    const std::uint32_t low = v % 10000;
    std::uint16_t middle = 0;
    std::uint16_t last = 0;
    std::memcpy(&middle, decoding::detail::kDigitPairs + (low / 100) * 2, 2);
    std::memcpy(&last, decoding::detail::kDigitPairs + (low % 100) * 2, 2);
    // The five digits in text order, the first in the lowest byte.
    const std::uint64_t text = (std::uint64_t{'0'} + v / 10000) | (std::uint64_t{middle} << 8) |
                               (std::uint64_t{last} << 24);
    // Leading zero digits are zero bytes once the '0's are taken off; the last digit stays.
    const int skipped = std::countr_zero((text - 0x3030303030ull) | (std::uint64_t{1} << 32)) / 8;
    const std::uint64_t shifted = text >> (8 * skipped);
    std::memcpy(p, &shifted, sizeof shifted);
    return p + 5 - skipped;
}

template <std::size_t N>
char* WriteItem(char* p, std::span<const std::uint8_t> logBytes, char separator) {
    constexpr decoding::FieldInfo kField = decoding::FieldTable[N];
    constexpr auto kAt = static_cast<std::size_t>(kField.source) - decoding::kLogFirstPosition;
    const std::int64_t raw = decoding::ReadRule<kField.rule>(logBytes.data(), logBytes.size(), kAt);
    if constexpr (kField.divisor == 1.0 && kField.rule != decoding::Rule::U32 &&
                  std::endian::native == std::endian::little) {
        // At most 16 bits: five digits.
        *p = '-';
        p += raw < 0 ? 1 : 0;
        p = WriteUpToFiveDigits(p, static_cast<std::uint32_t>(decoding::detail::Magnitude(raw)));
        p[0] = separator;
        p[1] = '0';
        p[2] = '0';
        p += 3;
    } else if constexpr (kField.divisor == 1.0) {
        p = decoding::WriteWholeTwoDecimals(p, raw, separator);
    } else if constexpr (kField.divisor == 100.0) {
        p = decoding::WriteHundredths(p, raw, separator);
    } else {
        p = decoding::WriteTwoDecimals(p, static_cast<double>(raw) / kField.divisor, separator);
    }
    *p = ';';
    return p + 1;
}

template <std::size_t... N>
char* WriteItems(char* p, std::span<const std::uint8_t> logBytes, char separator,
                 std::index_sequence<N...> /*fields*/) {
    ((p = WriteItem<N>(p, logBytes, separator)), ...);
    return p;
}

}  // namespace

void CsvWriter::AppendFrameRecord(std::string& out, std::span<const std::uint8_t> logBytes) const {
    // Room for the widest item of each field, and for the 8-byte store of the last one.
    char line[decoding::kFieldCount * (decoding::kTwoDecimalsMax + 1) + 2 + 8];
    char* p =
        WriteItems(line, logBytes, separator_, std::make_index_sequence<decoding::kFieldCount>{});
    *p++ = '\r';
    *p++ = '\n';
    out.append(line, p);
}

std::string WithExtension(std::string_view path, std::string_view extension) {
    const auto nameStart = path.find_last_of("/\\");
    const std::size_t fileStart = nameStart == std::string_view::npos ? 0 : nameStart + 1;
    const auto dot = path.rfind('.');
    const std::string_view stem =
        dot == std::string_view::npos || dot <= fileStart ? path : path.substr(0, dot);
    return std::string(stem) + std::string(extension);
}

std::string CsvPathFor(std::string_view capturePath) {
    return WithExtension(capturePath, ".csv");
}

}  // namespace veltara::exports
