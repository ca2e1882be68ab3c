#include "loading/limits_file.h"

#include <QDir>
#include <QFile>

namespace veltara::loading {

namespace {
// Like conf.ini, a thresholds file is a few lines typed by hand; anything far larger is not one.
constexpr qint64 kLimitsFileMax = 64 * 1024;
}  // namespace

LimitsFile ReadLimitsFile(const QString& directory) {
    LimitsFile limits;
    limits.path = QDir(directory).filePath(QString::fromLatin1(decoding::kLimitsFileName));
    QFile file(limits.path);
    if (!file.open(QIODevice::ReadOnly)) {
        return limits;
    }
    const QByteArray text = file.read(kLimitsFileMax);
    limits.found = true;
    limits.table = decoding::ParseLimits(
        std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    if (!file.atEnd()) {
        limits.table.warnings.push_back({0, "only the first 64 KiB were read"});
    }
    return limits;
}

QString LimitsWarningText(const LimitsFile& limits) {
    if (limits.table.warnings.empty()) {
        return {};
    }
    return QString::fromLatin1(decoding::kLimitsFileName) + QStringLiteral(" skipped ") +
           QString::fromStdString(decoding::WarningsText(limits.table.warnings));
}

}  // namespace veltara::loading
