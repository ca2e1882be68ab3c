/*
 * Decodes a frame's housekeeping values. LogBytesOf cuts out the kept bytes that start at position
 * 18, and each field's raw integer is then divided by its table divisor.
 */
#include "decoding/field_table.h"

#include <algorithm>

#include "decoding/conversions.h"

namespace veltara::decoding {

std::span<const std::uint8_t> LogBytesOf(std::span<const std::uint8_t> frame) {
    // Frame position 18 is index 17, because frame[0] holds position 1.
    const std::size_t first = kLogFirstPosition - 1;
    if (frame.size() <= first) {
        return {};
    }
    // A 200-byte frame keeps min(200 - 17, 131) = 131 bytes, indexes 17 to 147.
    return frame.subspan(first, std::min(frame.size() - first, kLogBytesMax));
}

std::array<double, kFieldCount> DecodeValues(std::span<const std::uint8_t> frame) {
    return DecodeLogValues(LogBytesOf(frame));
}

std::array<double, kFieldCount> DecodeLogValues(std::span<const std::uint8_t> logBytes) {
    std::array<double, kFieldCount> values{};
    for (int n = 0; n < kFieldCount; ++n) {
        values[static_cast<std::size_t>(n)] = DecodeLogField(logBytes, n);
    }
    return values;
}

double DecodeLogField(std::span<const std::uint8_t> logBytes, int n) {
    return static_cast<double>(DecodeLogFieldRaw(logBytes, n)) /
           FieldTable[static_cast<std::size_t>(n)].divisor;
}

}  // namespace veltara::decoding
