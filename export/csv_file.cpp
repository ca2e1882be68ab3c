/*
 * Writes records of a RecordStore as CSV text through a QSaveFile, so the target is replaced only
 * on commit. WriteRecords builds lines with a CsvWriter into one string and flushes it each time
 * it reaches kChunkBytes. After each flush it asks the progress callback whether to go on. A stop
 * or a failed write leaves any older file untouched. The QString helpers turn names into std
 * strings and paths and pass them to the std versions.
 */
#include "export/csv_file.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "decoding/conversions.h"
#include "decoding/time_stamp.h"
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
        // QFile::encodeName gives the name in the local 8-bit form that the file system is asked
        // with.
        paths.emplace_back(QFile::encodeName(file).toStdString());
    }
    return IsOneOfTheFiles(std::filesystem::path(QFile::encodeName(path).toStdString()), paths);
}

namespace {

ExportResult WriteRecords(const decoding::RecordStore& store, const QString& path,
                          char decimalSeparator, bool withTime, std::size_t first, std::size_t last,
                          const CsvProgress& progress) {
    QSaveFile file(path);
    if (!OpenForSaving(file)) {
        return WriteFailed(path, file);
    }

    const CsvWriter writer(decimalSeparator);
    std::string chunk;
    // The extra 4096 bytes leave room for the line that carries the chunk past kChunkBytes.
    chunk.reserve(kChunkBytes + 4096);
    chunk += withTime ? CsvWriter::HeaderWithTime() : CsvWriter::Header();

    decoding::ReceptionTimeReader times;
    // Records count from 1, so the range is cut to 1..RecordCount(). With 500 records, first 0 and
    // last SIZE_MAX give 1..500 and a count of 500. A first of 600 gives a count of 0 and the
    // header alone.
    last = std::min(last, store.RecordCount());
    first = std::max<std::size_t>(first, 1);
    const std::size_t count = last >= first ? last - first + 1 : 0;
    // A call with nothing written lets the caller refuse before any write; cancelWriting discards
    // the temporary file, and the result is not ok with an empty error.
    if (progress && !progress(0, count)) {
        file.cancelWriting();
        return {false, path, {}};
    }
    for (std::size_t i = first; i <= last; ++i) {
        if (withTime) {
            CsvWriter::AppendTimeItem(chunk, times.Read(store.TimeStamp(i)));
        }
        writer.AppendFrameRecord(chunk, store.LogBytes(i));
        // Progress is told only at a flush, with i - first + 1 records written so far.
        if (chunk.size() >= kChunkBytes) {
            if (!WriteAll(file, chunk)) {
                return WriteFailed(path, file);
            }
            chunk.clear();
            if (progress && !progress(i - first + 1, count)) {
                file.cancelWriting();
                return {false, path, {}};
            }
        }
    }
    // The header and the last partial chunk are written even when no record was, and commit
    // replaces the target only now.
    if (!WriteAll(file, chunk) || !file.commit()) {
        return WriteFailed(path, file);
    }
    return {true, path, {}};
}

}  // namespace

ExportResult WriteCsvFile(const decoding::RecordStore& store, const QString& path,
                          char decimalSeparator, const CsvProgress& progress) {
    return WriteRecords(store, path, decimalSeparator, false, 1, store.RecordCount(), progress);
}

ExportResult WriteCsvFileWithTimes(const decoding::RecordStore& store, const QString& path,
                                   char decimalSeparator, std::size_t first, std::size_t last,
                                   const CsvProgress& progress) {
    return WriteRecords(store, path, decimalSeparator, true, first, last, progress);
}

}  // namespace veltara::exports
