/*
 * Appends the live capture file on the owner's thread and has it synced to disk on a worker.
 * Append writes each buffer whole, or truncates the file back to size_ after a short write.
 * SyncPending submits a job that calls sync_ on a duplicated descriptor and leaves any error in
 * syncError_ under syncMutex_; the next Append or Close collects it through TakeSyncError. Once
 * failed_ is set, every Append returns the same error until Open starts again.
 */
#include "live/capture_log.h"

#include "live/regular_file.h"

#include <cerrno>
#include <chrono>
#include <utility>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <io.h>
#endif

namespace veltara::live {

namespace {

// A descriptor that its holder alone closes: a sync job owns its duplicate even when the
// worker drops the job unrun.
class OwnedDescriptor {
  public:
    // Holds -1 when there is nothing to close; a move leaves -1 behind, so only the last holder
    // closes the descriptor.
    explicit OwnedDescriptor(int fd) : fd_(fd) {}
    OwnedDescriptor(OwnedDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(OwnedDescriptor&&) = delete;
    ~OwnedDescriptor() {
        if (fd_ >= 0) {
#if defined(Q_OS_UNIX)
            ::close(fd_);
#elif defined(Q_OS_WIN)
            ::_close(fd_);
#endif
        }
    }
    int Get() const {
        return fd_;
    }

  private:
    int fd_;
};

int Duplicate(int fd) {
#if defined(Q_OS_UNIX)
    return ::dup(fd);
#elif defined(Q_OS_WIN)
    return ::_dup(fd);
#else
    (void)fd;
    // On other platforms the failure leaves an errno, which SyncPending records as a sync error.
    errno = ENOSYS;
    return -1;
#endif
}

// Hands written data to the disk (fsync, _commit); empty, or why it failed.
QString SyncToDisk(int fd) {
#if defined(Q_OS_UNIX)
    const bool synced = ::fsync(fd) == 0;
#elif defined(Q_OS_WIN)
    const bool synced = ::_commit(fd) == 0;
#else
    (void)fd;
    // These platforms have no sync call, so they report success.
    const bool synced = true;
#endif
    return synced ? QString() : qt_error_string(errno);
}

}  // namespace

// toUTC converts the time first, so the name does not depend on the time spec of the value passed
// in.
QString CaptureLog::FileNameFor(const QDateTime& utc) {
    return QStringLiteral("veltara_live_") +
           utc.toUTC().toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".kss");
}

CaptureLog::CaptureLog() : sync_(SyncToDisk) {}

CaptureLog::~CaptureLog() {
    Close();
}

// Closing first waits for the old file's sync, and its leftover sync error is discarded. path_ is
// cleared so that a failed open leaves Path empty.
bool CaptureLog::Open(const QString& path, QString& error) {
    Close();
    TakeSyncError();  // of the previous file
    path_.clear();
    if (OpenRegularFile(file_, path, RegularFileMode::Append, error) != RegularFileOpen::Opened) {
        return false;
    }
    path_ = path;
    failed_ = false;
    unsynced_ = false;
    // In append mode the file may already hold data; its length is where a failed write gets
    // truncated back to.
    size_ = file_.size();
    error_.clear();
    return true;
}

QString CaptureLog::TakeSyncError() {
    std::lock_guard lock(syncMutex_);
    return std::exchange(syncError_, QString());
}

bool CaptureLog::Append(QByteArrayView frames, QString& error) {
    if (!failed_) {
        // A failed sync is turned into failed_ before anything is written, so no data goes after a
        // sync failure.
        if (QString synced = TakeSyncError(); !synced.isEmpty()) {
            failed_ = true;
            error_ = std::move(synced);
        }
    }
    if (failed_ || !file_.isOpen()) {
        error = failed_ ? error_ : QStringLiteral("the log is not open");
        return false;
    }
    if (frames.isEmpty()) {
        return true;
    }
    // A short write sets no error; the write after it says why (ENOSPC, EFBIG).
    qint64 written = 0;
    // write may accept only part of the buffer, so it is called again for the rest until it
    // returns 0 or less.
    while (written < frames.size()) {
        const qint64 n = file_.write(frames.data() + written, frames.size() - written);
        if (n <= 0) {
            break;
        }
        written += n;
    }
    if (written != frames.size()) {
        failed_ = true;
        error_ = file_.errorString();
        // Nothing to undo when nothing was written. With size_ at 1000 and 300 of 500 bytes
        // written, the file is cut back to 1000 bytes.
        if (written > 0 && !file_.resize(size_)) {
            error_ += QStringLiteral("; its last frame is cut off: %1").arg(file_.errorString());
        }
        error = error_;
        return false;
    }
    size_ += written;
    unsynced_ = true;
    return true;
}

void CaptureLog::SyncPending() {
    if (!unsynced_ || !file_.isOpen() || failed_) {
        return;
    }
    // A sync still running makes this tick return with unsynced_ still set.
    if (syncing_.valid() &&
        syncing_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        return;  // the next tick syncs what this one would have
    }
    // Cleared before the job starts, so any write made while it runs sets unsynced_ again for the
    // next tick.
    unsynced_ = false;
    OwnedDescriptor fd(Duplicate(file_.handle()));
    if (fd.Get() < 0) {
        const QString error = qt_error_string(errno);
        std::lock_guard lock(syncMutex_);
        syncError_ = error;
        return;
    }
    // The job captures this for syncMutex_ and syncError_, and it owns fd, which is closed when
    // the job is destroyed.
    syncing_ = syncer_.Submit([this, sync = sync_, fd = std::move(fd)] {
        QString error = sync(fd.Get());
        if (!error.isEmpty()) {
            std::lock_guard lock(syncMutex_);
            syncError_ = std::move(error);
        }
    });
}

bool CaptureLog::Close(QString& error) {
    if (!file_.isOpen()) {
        return true;
    }
    // Waits for the running job, so any error it records is seen below.
    if (syncing_.valid()) {
        syncing_.wait();
    }
    // An earlier failure comes first; the final sync's error is used only when there is no other.
    QString failure = failed_ ? error_ : TakeSyncError();
    // The final sync runs on file_'s own handle on this thread, even after a failure.
    if (QString last = sync_(file_.handle()); failure.isEmpty()) {
        failure = std::move(last);
    }
    file_.close();
    if (failure.isEmpty()) {
        return true;
    }
    error = failure;
    return false;
}

void CaptureLog::Close() {
    QString ignored;
    Close(ignored);
}

}  // namespace veltara::live
