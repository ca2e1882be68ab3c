// Read-only folders for the permission tests; RunUnprivileged (run_unprivileged.h) runs their
// checks as a user that the permissions apply to.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <cstdio>
#include <functional>

#include "run_unprivileged.h"

#ifdef Q_OS_UNIX
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace veltara::testing {

// Windows keeps directories writable whatever their read-only flag says.
#ifdef Q_OS_UNIX
inline constexpr bool kReadOnlyDirectories = true;
#else
inline constexpr bool kReadOnlyDirectories = false;
#endif

// Makes dir read-only for everybody but keeps it searchable, so that an unprivileged child can
// still read the files in it.
inline bool MakeReadOnly(const QString& dir) {
    return QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                          QFileDevice::ReadOther | QFileDevice::ExeOther);
}

// Lets anybody write the file itself: only its read-only directory stands in the way, so a
// writer that overwrote files in place instead of replacing them would get through.
inline bool MakeWritableByAll(const QString& file) {
    return QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                           QFileDevice::ReadOther | QFileDevice::WriteOther);
}

inline void MakeWritable(const QString& dir) {
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                   QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                   QFileDevice::ExeOther);
}

}  // namespace veltara::testing
