// limits.ini: alarm thresholds per telemetry field, and the state of a value against them.
//
// One field per line, "caption = red low, yellow low, yellow high, red high". A place left
// empty has no threshold; places missing at the end are empty as well
// ("Batt Volt = 7000, 7200" sets only the two low thresholds). Numbers are written with a
// decimal point. Lines end in CR, LF or CR LF; a UTF-8 byte order mark at the start is
// skipped. An empty line or one whose first character is "#" is a comment. Captions are
// compared without regard to case and trimmed of spaces and tabs; the last line of a caption
// wins. Lines that name no field, or whose thresholds cannot be read or are not in rising
// order, are skipped and reported with their line number. A number is an optional sign ("+"
// or "-", one of them) and the digits with an optional point and exponent.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decoding/field_table.h"

namespace veltara::decoding {

inline constexpr const char* kLimitsFileName = "limits.ini";

enum class LimitState { None, YellowLow, YellowHigh, RedLow, RedHigh };

// "red-low", "yellow-low", "yellow-high", "red-high"; empty for None.
std::string_view LimitStateName(LimitState state);

bool IsRed(LimitState state);

struct FieldLimits {
    std::optional<double> redLow;
    std::optional<double> yellowLow;
    std::optional<double> yellowHigh;
    std::optional<double> redHigh;

    bool Any() const { return redLow || yellowLow || yellowHigh || redHigh; }
};

// A value is beyond a low threshold when strictly below it, beyond a high one when strictly
// above it; a red state wins over a yellow one.
LimitState StateOf(const FieldLimits& limits, double value);

struct LimitWarning {
    std::size_t line = 0;  // 1-based
    std::string text;
};

// A file of nothing but unusable lines must not become a status text of megabytes: the first
// few skipped lines are kept with their reasons, the rest only counted.
inline constexpr std::size_t kLimitWarningsKept = 10;

struct LimitTable {
    std::array<FieldLimits, kFieldCount> fields{};
    std::vector<LimitWarning> warnings;  // the first kLimitWarningsKept skipped lines
    std::size_t skippedLines = 0;        // all of them

    bool Any() const;
    const FieldLimits& Of(int n) const { return fields[static_cast<std::size_t>(n)]; }
};

LimitTable ParseLimits(std::string_view text);

// "line 3: unknown caption "Bat Volt"; line 7: ..." for the status line and stderr.
std::string WarningsText(const std::vector<LimitWarning>& warnings);
// The same, closed by "; and N more lines" when more lines were skipped than kept.
std::string WarningsText(const LimitTable& table);

}  // namespace veltara::decoding
