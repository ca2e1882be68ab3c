// The texts of the value boxes and of the chart title.
#pragma once

#include <QString>
#include <optional>

namespace veltara::ui {

// The text of field n's value box: "Time" as seconds with the uptime ("125.5 (0d 00:02:06)"),
// "Channel Stat" as eight binary digits, every other field as a whole number. nullopt when the
// value cannot be shown (out of the conversion's range); the box then keeps its text.
std::optional<QString> FieldValueText(int n, double value, char decimalSeparator);

// Caption, then " (unit)" when the field has a unit: "Solar V3 (mV)", "Bootcount".
QString ChartTitle(const QString& caption, const QString& unit);

// The decimal separator of the user's locale, as the text conversions take it.
char LocaleDecimalSeparator();

}  // namespace veltara::ui
