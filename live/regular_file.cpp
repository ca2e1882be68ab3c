#include "live/regular_file.h"

#include <QFileInfo>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace veltara::live {

namespace {

QString NotRegularText() {
    return QStringLiteral("not a regular file");
}

}  // namespace

RegularFileOpen OpenRegularFile(QFile& file, const QString& path, RegularFileMode mode,
                                QString& error, FileIdentity* identity) {
    const bool append = mode == RegularFileMode::Append;
    const QIODevice::OpenMode qtMode =
        append ? QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered
               : QIODevice::ReadOnly;
#if defined(Q_OS_UNIX)
    const int flags = (append ? O_WRONLY | O_APPEND | O_CREAT : O_RDONLY) | O_NONBLOCK | O_CLOEXEC;
    const int fd = ::open(QFile::encodeName(path).constData(), flags, 0666);
    if (fd < 0) {
        // A FIFO without a reader refuses a writer at once (ENXIO) instead of waiting.
        const int why = errno;
        if (why == ENXIO || why == EISDIR) {
            error = NotRegularText();
            return RegularFileOpen::NotRegular;
        }
        error = qt_error_string(why);
        return RegularFileOpen::Failed;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = qt_error_string(errno);
        ::close(fd);
        return RegularFileOpen::Failed;
    }
    if (!S_ISREG(info.st_mode)) {
        error = NotRegularText();
        ::close(fd);
        return RegularFileOpen::NotRegular;
    }
    // A regular file never blocks; writes must not return short for want of waiting.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (identity != nullptr) {
        *identity = {true, static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino)};
    }
    if (!file.open(fd, qtMode, QFileDevice::AutoCloseHandle)) {
        error = file.errorString();  // the descriptor is left to Qt, which may have taken it
        return RegularFileOpen::Failed;
    }
    return RegularFileOpen::Opened;
#else
    // Where names cannot be FIFOs the check before opening is enough.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        error = NotRegularText();
        return RegularFileOpen::NotRegular;
    }
    if (identity != nullptr) {
        *identity = {};
    }
    file.setFileName(path);
    if (!file.open(qtMode)) {
        error = file.errorString();
        return RegularFileOpen::Failed;
    }
    return RegularFileOpen::Opened;
#endif
}

}  // namespace veltara::live
