/*
 * Reads limits.ini through the shared settings-file reader and parses its text into a threshold
 * table. The read warning and the parser's skipped-line warnings stay apart until
 * LimitsWarningText joins them.
 */
#include "loading/limits_file.h"

#include <QDir>

namespace veltara::loading {

namespace {

LimitsFile ReadLimitsAt(const QString& path) {
    LimitsFile limits;
    limits.path = path;
    const SettingsFileText file = ReadSettingsFile(path);
    limits.readWarning = file.warning;
    limits.found = file.read;
    // Only text that was read is parsed; otherwise the table stays default, and no thresholds
    // apply.
    if (file.read) {
        limits.table = decoding::ParseLimits(
            std::string_view(file.text.constData(), static_cast<std::size_t>(file.text.size())));
    }
    return limits;
}

}  // namespace

LimitsFile ReadLimitsFile(const ConfigLocations& locations) {
    return ReadLimitsAt(
        SettingsFilePath(locations, QString::fromLatin1(decoding::kLimitsFileName)));
}

LimitsFile ReadLimitsFile(const QString& directory) {
    return ReadLimitsAt(QDir(directory).filePath(QString::fromLatin1(decoding::kLimitsFileName)));
}

QString LimitsWarningText(const LimitsFile& limits) {
    QString text = limits.readWarning;
    if (!limits.table.warnings.empty()) {
        // Both parts give e.g. "<path> is longer than N KiB…; limits.ini skipped …"; either part
        // alone has no "; ".
        if (!text.isEmpty()) {
            text += QStringLiteral("; ");
        }
        text += QString::fromLatin1(decoding::kLimitsFileName) + QStringLiteral(" skipped ") +
                QString::fromStdString(decoding::WarningsText(limits.table));
    }
    return text;
}

}  // namespace veltara::loading
