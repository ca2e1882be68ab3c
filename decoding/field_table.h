// The 34 housekeeping quantities of a VeltaraSat-1 telemetry frame.
//
// Positions are frame positions: 1 is the KISS command byte, 2-8 the AX.25 destination
// address, 9-15 the source address, 16 the control byte, 17 the protocol identifier and the
// information field starts at 18 with the packet type 0xE4. All multi-byte quantities are
// little-endian.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "decoding/conversions.h"

namespace veltara::decoding {

inline constexpr int kFieldCount = 34;

enum class Rule {
    U16,         // unsigned 16-bit
    S16,         // signed 16-bit, two's complement
    U32,         // unsigned 32-bit, the whole range
    Byte,        // one byte, 0-255
    HighNibble,  // the byte AND 0xF0, left in place (0, 16, ..., 240)
    LowNibble,   // the byte AND 0x0F
};

enum class DisplayForm { Integer, Uptime, Binary };

struct FieldInfo {
    int number;
    std::string_view caption;
    std::string_view unit;  // empty where the quantity has none
    int source;             // first frame position
    Rule rule;
    double divisor;  // 100 for the uptime in hundredths of a second, else 1
    DisplayForm form;
};

// One row of the table; the display form and the divisor are rarely other than the usual.
constexpr FieldInfo FieldRow(int n, std::string_view caption, std::string_view unit, int source,
                             Rule rule, DisplayForm form = DisplayForm::Integer,
                             double divisor = 1.0) {
    return FieldInfo{n, caption, unit, source, rule, divisor, form};
}

// clang-format off
inline constexpr std::array<FieldInfo, kFieldCount> FieldTable = {{
    FieldRow(0, "Time", "", 19, Rule::U32, DisplayForm::Uptime, 100.0),
    FieldRow(1, "Power Mode", "", 23, Rule::HighNibble),
    FieldRow(2, "Sat Mode", "", 23, Rule::LowNibble),
    FieldRow(3, "Solar V1", "mV", 24, Rule::U16),
    FieldRow(4, "Solar V2", "mV", 26, Rule::U16),
    FieldRow(5, "Solar V3", "mV", 28, Rule::U16),
    FieldRow(6, "Solar Curr", "mA", 30, Rule::U16),
    FieldRow(7, "Batt Volt", "mV", 32, Rule::U16),
    FieldRow(8, "SC", "mA", 34, Rule::U16),
    FieldRow(9, "Temp BC1", "C", 36, Rule::S16),
    FieldRow(10, "Temp BC2", "C", 38, Rule::S16),
    FieldRow(11, "Temp BC3", "C", 40, Rule::S16),
    FieldRow(12, "Temp OB", "C", 42, Rule::S16),
    FieldRow(13, "Batt Temp1", "C", 44, Rule::S16),
    FieldRow(14, "Batt Temp2", "C", 46, Rule::S16),
    FieldRow(15, "Latchup50V1", "", 48, Rule::U16),
    FieldRow(16, "Latchup50V2", "", 50, Rule::U16),
    FieldRow(17, "Latchup50V3", "", 52, Rule::U16),
    FieldRow(18, "Latchup33V1", "", 54, Rule::U16),
    FieldRow(19, "Latchup33V2", "", 56, Rule::U16),
    FieldRow(20, "Latchup33V3", "", 58, Rule::U16),
    FieldRow(21, "Reset", "", 60, Rule::Byte),
    FieldRow(22, "Bootcount", "", 61, Rule::U16),
    FieldRow(23, "SwErrors", "", 63, Rule::U16),
    FieldRow(24, "PPTMode", "", 65, Rule::Byte),
    FieldRow(25, "Channel Stat", "", 66, Rule::Byte, DisplayForm::Binary),
    FieldRow(26, "OpCounter", "", 67, Rule::U16),
    FieldRow(27, "MSP430 Temp", "", 69, Rule::S16),
    FieldRow(28, "TimeCount1", "", 71, Rule::Byte),
    FieldRow(29, "TimeCount2", "", 72, Rule::Byte),
    FieldRow(30, "TimeCount3", "", 73, Rule::Byte),
    FieldRow(31, "RSSI", "", 74, Rule::Byte),
    FieldRow(32, "Bytes RX", "", 75, Rule::U32),
    FieldRow(33, "Bytes TX", "", 79, Rule::U32),
}};
// clang-format on

// Bytes that a rule reads.
constexpr std::size_t RuleWidth(Rule rule) {
    switch (rule) {
        case Rule::U16:
        case Rule::S16:
            return 2;
        case Rule::U32:
            return 4;
        case Rule::Byte:
        case Rule::HighNibble:
        case Rule::LowNibble:
            return 1;
    }
    return 4;
}

constexpr std::size_t LastPositionRead(const std::array<FieldInfo, kFieldCount>& table) {
    std::size_t last = 0;
    for (const FieldInfo& f : table) {
        last = std::max(last, static_cast<std::size_t>(f.source) + RuleWidth(f.rule) - 1);
    }
    return last;
}

// The last frame position that any field reads: a telemetry frame needs this many positions.
inline constexpr std::size_t kMinTelemetryLength = LastPositionRead(FieldTable);
static_assert(kMinTelemetryLength == 82, "the telemetry format ends its fields at position 82");

// The frame positions that a stored record and its hex log line keep: 18 (the packet type) up
// to 148 or the frame's end.
inline constexpr std::size_t kLogFirstPosition = 18;
inline constexpr std::size_t kLogLastPosition = 148;
inline constexpr std::size_t kLogBytesMax = kLogLastPosition - kLogFirstPosition + 1;  // 131

// The kept bytes of a frame (frame[0] is the command byte at position 1).
std::span<const std::uint8_t> LogBytesOf(std::span<const std::uint8_t> frame);

// Decodes field n from kept bytes that start at position 18; they must reach position 82.
double DecodeLogField(std::span<const std::uint8_t> logBytes, int n);
// The same before the field's divisor is applied: the integer that the frame carries.
std::int64_t DecodeLogFieldRaw(std::span<const std::uint8_t> logBytes, int n);

// All 34 values of a frame (frame[0] is the command byte at position 1), in field order.
std::array<double, kFieldCount> DecodeValues(std::span<const std::uint8_t> frame);
// The same from kept bytes that start at position 18.
std::array<double, kFieldCount> DecodeLogValues(std::span<const std::uint8_t> logBytes);

// Reads one field by its rule from kept bytes that start at position 18; the rule is fixed at
// compile time so that a column of a million records is a tight loop. A read past the kept
// bytes gives 0.
template <Rule R>
std::int64_t ReadRule(const std::uint8_t* log, std::size_t length, std::size_t at) {
    const std::span<const std::uint8_t> bytes(log, length);
    if constexpr (R == Rule::U16) {
        return ReadU16(bytes, at);
    } else if constexpr (R == Rule::S16) {
        return ReadS16(bytes, at);
    } else if constexpr (R == Rule::U32) {
        return ReadU32(bytes, at);
    } else {
        if (at >= length) {
            return 0;
        }
        if constexpr (R == Rule::Byte) {
            return log[at];
        } else if constexpr (R == Rule::HighNibble) {
            return log[at] & 0xF0;
        } else {
            return log[at] & 0x0F;
        }
    }
}

// Calls use(std::integral_constant<Rule, R>{}) for the rule R that `rule` names, so that the
// caller's work is compiled once per rule.
template <class Use>
decltype(auto) WithRule(Rule rule, Use&& use) {
    switch (rule) {
        case Rule::S16:
            return use(std::integral_constant<Rule, Rule::S16>{});
        case Rule::U32:
            return use(std::integral_constant<Rule, Rule::U32>{});
        case Rule::Byte:
            return use(std::integral_constant<Rule, Rule::Byte>{});
        case Rule::HighNibble:
            return use(std::integral_constant<Rule, Rule::HighNibble>{});
        case Rule::LowNibble:
            return use(std::integral_constant<Rule, Rule::LowNibble>{});
        case Rule::U16:
            break;
    }
    return use(std::integral_constant<Rule, Rule::U16>{});
}

inline std::int64_t DecodeLogFieldRaw(std::span<const std::uint8_t> logBytes, int n) {
    const FieldInfo& f = FieldTable[static_cast<std::size_t>(n)];
    const auto at = static_cast<std::size_t>(f.source) - kLogFirstPosition;
    return WithRule(f.rule, [&](auto rule) {
        return ReadRule<decltype(rule)::value>(logBytes.data(), logBytes.size(), at);
    });
}

}  // namespace veltara::decoding
