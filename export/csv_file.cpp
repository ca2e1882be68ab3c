#include "export/csv_file.h"

#include <QFile>
#include <QSaveFile>
#include <filesystem>
#include <string>
#include <vector>

#include "decoding/conversions.h"
#include "export/csv_writer.h"
#include "export/same_file.h"
#include "export/save_file.h"

namespace veltara::exports {

namespace {

// A million records make about 400 MB of text: written in pieces of this size they cost a
// hundred writes and never hold more than a few MB at a time.
constexpr std::size_t kChunkBytes = std::size_t{4} << 20;

ExportResult WriteFailed(const QString& path, const QSaveFile& file) {
    return Failed(path, QStringLiteral("Could not write"), file.errorString());
}

bool WriteAll(QSaveFile& file, const std::string& text) {
    return exports::WriteAll(file, text.data(), static_cast<qint64>(text.size()));
}

}  // namespace

QString CsvFileFor(const QString& capturePath) {
    return QString::fromStdString(CsvPathFor(capturePath.toStdString()));
}

char DecimalSeparatorOf(const QLocale& locale) {
    return decoding::DecimalSeparatorFor(locale.decimalPoint().toStdString());
}

bool IsOneOfTheFiles(const QString& path, const QStringList& files) {
    std::vector<std::filesystem::path> paths;
    paths.reserve(static_cast<std::size_t>(files.size()));
    for (const QString& file : files) {
        paths.emplace_back(QFile::encodeName(file).toStdString());
    }
    return IsOneOfTheFiles(std::filesystem::path(QFile::encodeName(path).toStdString()), paths);
}

ExportResult WriteCsvFile(const decoding::RecordStore& store, const QString& path,
                          char decimalSeparator, const CsvProgress& progress) {
    QSaveFile file(path);
    if (!OpenForSaving(file)) {
        return WriteFailed(path, file);
    }

    const CsvWriter writer(decimalSeparator);
    std::string chunk;
    chunk.reserve(kChunkBytes + 4096);
    chunk += CsvWriter::Header();

    const std::size_t count = store.RecordCount();
    if (progress && !progress(0, count)) {
        file.cancelWriting();
        return {false, path, {}};
    }
    for (std::size_t i = 1; i <= count; ++i) {
        writer.AppendFrameRecord(chunk, store.LogBytes(i));
        if (chunk.size() >= kChunkBytes) {
            if (!WriteAll(file, chunk)) {
                return WriteFailed(path, file);
            }
            chunk.clear();
            if (progress && !progress(i, count)) {
                file.cancelWriting();
                return {false, path, {}};
            }
        }
    }
    if (!WriteAll(file, chunk) || !file.commit()) {
        return WriteFailed(path, file);
    }
    return {true, path, {}};
}

}  // namespace veltara::exports
