/*
 * Turns decoded fields into text for the record view and the field rows. FieldValueText writes a
 * value according to its field's DisplayForm, and FieldToolTip describes where a field comes from
 * in the frame, using ChartTitle for its caption. The counter text and the locale's decimal
 * separator complete the shared helpers.
 */
#include "ui/record_view.h"

#include <QLocale>
#include <cmath>

#include "decoding/conversions.h"
#include "decoding/field_table.h"
#include "export/csv_file.h"

namespace veltara::ui {

std::optional<QString> FieldValueText(int n, double value, char decimalSeparator) {
    // An out-of-range field number gives no text, as does a value that cannot be written in its
    // form.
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
    // Every other form needs the value to fit in an int32 after rounding, otherwise no text is
    // produced.
    const auto rounded = decoding::RoundToInt32(value);
    if (!rounded) {
        return std::nullopt;
    }
    switch (form) {
        case decoding::DisplayForm::Uptime:
            // Shows the real value with the locale separator, followed by the rounded value as an
            // uptime in parentheses.
            return QString::fromStdString(decoding::FormatReal(value, decimalSeparator) + " (" +
                                          decoding::FormatUptime(*rounded) + ")");
        case decoding::DisplayForm::Binary:
            // Binary shows one byte, so only values 0 to 255 get text.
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
    // For example, "Solar V3" and "mV" give "Solar V3 (mV)"; an empty unit gives the caption
    // alone.
    return unit.isEmpty() ? caption : caption + QStringLiteral(" (") + unit + u')';
}

QString RecordCounterText(std::size_t position, std::size_t count) {
    // For example, position 12 of 400 gives "#12 / 400".
    return QStringLiteral("#%1 / %2").arg(position).arg(count);
}

QString FieldToolTip(int n) {
    if (n < 0 || n >= decoding::kFieldCount) {
        return {};
    }
    const decoding::FieldInfo& field = decoding::FieldTable[static_cast<std::size_t>(n)];
    QString source;
    // Bytes and nibbles cover one frame position, while the 16- and 32-bit rules cover 2 and 4
    // positions.
    int width = 1;
    switch (field.rule) {
        case decoding::Rule::U16:
            source = QStringLiteral("unsigned 16-bit, little-endian");
            width = 2;
            break;
        case decoding::Rule::S16:
            source = QStringLiteral("signed 16-bit, little-endian");
            width = 2;
            break;
        case decoding::Rule::U32:
            source = QStringLiteral("unsigned 32-bit, little-endian");
            width = 4;
            break;
        case decoding::Rule::Byte:
            source = QStringLiteral("byte");
            break;
        case decoding::Rule::HighNibble:
            source = QStringLiteral("high four bits of the byte");
            break;
        case decoding::Rule::LowNibble:
            source = QStringLiteral("low four bits of the byte");
            break;
    }
    // A divisor of exactly 1 is left out of the text.
    if (field.divisor != 1.0) {
        source += QStringLiteral(", divided by %1").arg(field.divisor);
    }
    // For example, a U16 at source 10 with divisor 10 gives "<title>: unsigned 16-bit,
    // little-endian, divided by 10, frame positions 10-11".
    const QString positions = width == 1 ? QStringLiteral("frame position %1").arg(field.source)
                                         : QStringLiteral("frame positions %1-%2")
                                               .arg(field.source)
                                               .arg(field.source + width - 1);
    return ChartTitle(QString::fromLatin1(field.caption), QString::fromLatin1(field.unit)) +
           QStringLiteral(": ") + source + QStringLiteral(", ") + positions;
}

char LocaleDecimalSeparator() {
    return exports::DecimalSeparatorOf(QLocale::system());
}

}  // namespace veltara::ui
