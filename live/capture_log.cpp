#include "live/capture_log.h"

#if defined(Q_OS_UNIX)
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <io.h>
#endif

namespace veltara::live {

bool SyncToDisk(QFile& file) {
#if defined(Q_OS_UNIX)
    return ::fsync(file.handle()) == 0;
#elif defined(Q_OS_WIN)
    return ::_commit(file.handle()) == 0;
#else
    return file.flush();
#endif
}

QString CaptureLog::FileNameFor(const QDateTime& utc) {
    return QStringLiteral("veltara_live_") +
           utc.toUTC().toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".kss");
}

bool CaptureLog::Open(const QString& path, QString& error) {
    Close();
    file_.setFileName(path);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        error = file_.errorString();
        return false;
    }
    failed_ = false;
    unsynced_ = false;
    return true;
}

bool CaptureLog::Append(QByteArrayView frames, QString& error) {
    if (failed_ || !file_.isOpen()) {
        error = failed_ ? file_.errorString() : QStringLiteral("the log is not open");
        return false;
    }
    if (frames.isEmpty()) {
        return true;
    }
    if (file_.write(frames.data(), frames.size()) != frames.size()) {
        failed_ = true;
        error = file_.errorString();
        return false;
    }
    unsynced_ = true;
    return true;
}

void CaptureLog::SyncPending() {
    if (unsynced_ && file_.isOpen()) {
        SyncToDisk(file_);
        unsynced_ = false;
    }
}

void CaptureLog::Close() {
    if (file_.isOpen()) {
        SyncToDisk(file_);
        file_.close();
    }
}

}  // namespace veltara::live
