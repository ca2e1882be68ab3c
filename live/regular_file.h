// Opening a file that must be a regular one (a capture log, a followed capture) without ever
// waiting: opening a FIFO waits for its other end, and a device never ends nor takes a sync.
// The file is opened without waiting and checked before anything is read or written.
#pragma once

#include <QFile>
#include <QString>

namespace veltara::live {

// Which file a path names now (device and inode where the system has them), so that a file
// replaced under the same name is noticed even when its bytes begin alike.
struct FileIdentity {
    bool known = false;
    quint64 device = 0;
    quint64 inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

enum class RegularFileMode { Read, Append };

enum class RegularFileOpen {
    Opened,
    NotRegular,  // a FIFO, a device, a directory: refused, error says so
    Failed,      // the system's reason in error (no such file, permission denied...)
};

// Opens path into file (created for Append); identity, when given, receives the file's.
RegularFileOpen OpenRegularFile(QFile& file, const QString& path, RegularFileMode mode,
                                QString& error, FileIdentity* identity = nullptr);

}  // namespace veltara::live
