#include "decoding/field_table.h"

#include <algorithm>

#include "decoding/conversions.h"

namespace veltara::decoding {

namespace {
constexpr FieldInfo Row(int n, std::string_view caption, std::string_view unit, int source,
                        Rule rule, DisplayForm form = DisplayForm::Integer, double divisor = 1.0) {
    return FieldInfo{n, caption, unit, source, rule, divisor, form};
}
}  // namespace

// clang-format off
const std::array<FieldInfo, kFieldCount> FieldTable = {{
    Row(0, "Time", "", 19, Rule::U32, DisplayForm::Uptime, 100.0),
    Row(1, "Power Mode", "", 23, Rule::HighNibble),
    Row(2, "Sat Mode", "", 23, Rule::LowNibble),
    Row(3, "Solar V1", "mV", 24, Rule::U16),
    Row(4, "Solar V2", "mV", 26, Rule::U16),
    Row(5, "Solar V3", "mV", 28, Rule::U16),
    Row(6, "Solar Curr", "mA", 30, Rule::U16),
    Row(7, "Batt Volt", "mV", 32, Rule::U16),
    Row(8, "SC", "mA", 34, Rule::U16),
    Row(9, "Temp BC1", "C", 36, Rule::S16),
    Row(10, "Temp BC2", "C", 38, Rule::S16),
    Row(11, "Temp BC3", "C", 40, Rule::S16),
    Row(12, "Temp OB", "C", 42, Rule::S16),
    Row(13, "Batt Temp1", "C", 44, Rule::S16),
    Row(14, "Batt Temp2", "C", 46, Rule::S16),
    Row(15, "Latchup50V1", "", 48, Rule::U16),
    Row(16, "Latchup50V2", "", 50, Rule::U16),
    Row(17, "Latchup50V3", "", 52, Rule::U16),
    Row(18, "Latchup33V1", "", 54, Rule::U16),
    Row(19, "Latchup33V2", "", 56, Rule::U16),
    Row(20, "Latchup33V3", "", 58, Rule::U16),
    Row(21, "Reset", "", 60, Rule::Byte),
    Row(22, "Bootcount", "", 61, Rule::U16),
    Row(23, "SwErrors", "", 63, Rule::U16),
    Row(24, "PPTMode", "", 65, Rule::Byte),
    Row(25, "Channel Stat", "", 66, Rule::Byte, DisplayForm::Binary),
    Row(26, "OpCounter", "", 67, Rule::U16),
    Row(27, "MSP430 Temp", "", 69, Rule::S16),
    Row(28, "TimeCount1", "", 71, Rule::Byte),
    Row(29, "TimeCount2", "", 72, Rule::Byte),
    Row(30, "TimeCount3", "", 73, Rule::Byte),
    Row(31, "RSSI", "", 74, Rule::Byte),
    Row(32, "Bytes RX", "", 75, Rule::U32),
    Row(33, "Bytes TX", "", 79, Rule::U32),
}};
// clang-format on

std::span<const std::uint8_t> LogBytesOf(std::span<const std::uint8_t> frame) {
    const std::size_t first = kLogFirstPosition - 1;
    if (frame.size() <= first) {
        return {};
    }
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
