// The "Write CSV File" command's file: the CSV text of every record of a load, saved beside
// the capture it came from.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "decoding/record_store.h"
#include "export/export_result.h"

namespace veltara::exports {

// The CSV file beside a capture (see CsvPathFor).
QString CsvFileFor(const QString& capturePath);

// The decimal separator of a locale as the texts want it (see decoding::DecimalSeparatorFor).
char DecimalSeparatorOf(const QLocale& locale);

// Whether path names one of files under any of its names (a link, "..", another hard link).
// The CSV file beside a capture named "pass.csv" is the capture itself, and writing it would
// destroy what it was made from. A path that does not exist is none of them.
bool IsOneOfTheFiles(const QString& path, const QStringList& files);

// Told how many of how many records are written, now and then; returning false stops the
// writing, and the file is then not written.
using CsvProgress = std::function<bool(std::size_t written, std::size_t total)>;

// Writes the header and records 1..RecordCount() of the store to path. The file is replaced
// only when everything was written: on any failure, and when progress stopped it, an older
// file of that name stays as it was (the result is then not ok, with an empty error).
ExportResult WriteCsvFile(const decoding::RecordStore& store, const QString& path,
                          char decimalSeparator, const CsvProgress& progress = {});

// The same in the form with times (CsvWriter::HeaderWithTime): each line starts with the
// record's reception time. Only records first..last when given (the chart's visible range),
// cut to the records the store holds; a range without records gives the header alone.
ExportResult WriteCsvFileWithTimes(const decoding::RecordStore& store, const QString& path,
                                   char decimalSeparator, std::size_t first = 1,
                                   std::size_t last = SIZE_MAX, const CsvProgress& progress = {});

}  // namespace veltara::exports
