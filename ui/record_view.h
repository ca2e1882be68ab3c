// The texts of the value boxes and of the chart title.
#pragma once

#include <QString>
#include <cstddef>
#include <optional>

namespace veltara::ui {

// The text of field n's value box: "Time" as seconds with the uptime ("125.5 (0d 00:02:06)"),
// "Channel Stat" as eight binary digits, every other field as a whole number. nullopt when the
// value cannot be shown (out of the conversion's range); the box then keeps its text.
std::optional<QString> FieldValueText(int n, double value, char decimalSeparator);

// Caption, then " (unit)" when the field has a unit: "Solar V3 (mV)", "Bootcount".
QString ChartTitle(const QString& caption, const QString& unit);

// The record counter: "#12 / 400"; "#0 / 0" when there are no records.
QString RecordCounterText(std::size_t position, std::size_t count);
// The counter is made wide enough for counts of up to this many digits.
inline constexpr int kCounterDigits = 8;

// The tooltip of field n's selector: caption and unit, then where the value comes from in the
// frame, e.g. "Solar V3 (mV): unsigned 16-bit, little-endian, frame positions 28-29".
QString FieldToolTip(int n);

// The decimal separator of the user's locale, as the text conversions take it.
char LocaleDecimalSeparator();

}  // namespace veltara::ui
