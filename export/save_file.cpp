/*
 * Opens a QSaveFile unbuffered and keeps calling write until every byte is taken, stopping at the
 * first write that takes nothing or fails.
 */
#include "export/save_file.h"

namespace veltara::exports {

bool OpenForSaving(QSaveFile& file) {
    return file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

bool WriteAll(QSaveFile& file, const char* data, qint64 size) {
    while (size > 0) {
        const qint64 written = file.write(data, size);
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

}  // namespace veltara::exports
