#include "ui/record_view.h"

#include <QLocale>
#include <cmath>

#include "decoding/conversions.h"
#include "decoding/field_table.h"
#include "export/csv_file.h"

namespace veltara::ui {

std::optional<QString> FieldValueText(int n, double value, char decimalSeparator) {
    if (n < 0 || n >= decoding::kFieldCount) {
        return std::nullopt;
    }
    const auto form = decoding::FieldTable[static_cast<std::size_t>(n)].form;
    if (form == decoding::DisplayForm::Integer) {
        // Byte counters use the whole unsigned 32-bit range, beyond what an int32 holds.
        if (!std::isfinite(value) || std::fabs(value) > 9.0e15) {
            return std::nullopt;
        }
        return QString::number(static_cast<qint64>(std::nearbyint(value)));
    }
    const auto rounded = decoding::RoundToInt32(value);
    if (!rounded) {
        return std::nullopt;
    }
    switch (form) {
        case decoding::DisplayForm::Uptime:
            return QString::fromStdString(decoding::FormatReal(value, decimalSeparator) + " (" +
                                          decoding::FormatUptime(*rounded) + ")");
        case decoding::DisplayForm::Binary:
            if (*rounded < 0 || *rounded > 255) {
                return std::nullopt;
            }
            return QString::fromStdString(
                decoding::BinaryByte(static_cast<std::uint8_t>(*rounded)));
        case decoding::DisplayForm::Integer:
            break;
    }
    return QString::number(*rounded);
}

QString ChartTitle(const QString& caption, const QString& unit) {
    return unit.isEmpty() ? caption : caption + QStringLiteral(" (") + unit + u')';
}

char LocaleDecimalSeparator() {
    return exports::DecimalSeparatorOf(QLocale::system());
}

}  // namespace veltara::ui
