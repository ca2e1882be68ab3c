// Writing the exports' files through QSaveFile: whole or not at all, and when not, with the
// reason the system gave.
#pragma once

#include <QSaveFile>

namespace veltara::exports {

// Opens the file for writing without Qt's write buffer: the exports hand over large blocks,
// and a buffered block that fails to reach the disk while Qt commits the file goes unnoticed
// (the cut-off file would replace the older one).
bool OpenForSaving(QSaveFile& file);

// Writes all of data. A write that the system takes only in part (the disk filled up) is
// continued, so that the write that finds no room at all reports why ("No space left on
// device") instead of passing as a shorter file.
bool WriteAll(QSaveFile& file, const char* data, qint64 size);

}  // namespace veltara::exports
