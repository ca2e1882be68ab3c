// The capture file of a live session: what the session decodes, appended as it arrives, in
// the format that the program opens (see reception_framer.h). The file is only ever appended
// to; each write holds whole frames and goes to the operating system at once, so a crash of
// the program loses nothing written. The data reaches the disk at most a second later, so a
// power cut loses at most the last second. A write that fails part way (a full disk) is cut
// off again, so that the file always ends after a whole frame.
#pragma once

#include <future>
#include <mutex>

#include <QByteArrayView>
#include <QDateTime>
#include <QFile>
#include <QString>

#include "decoding/worker.h"

namespace veltara::live {

class CaptureLog {
  public:
    // "veltara_live_YYYYMMDD_hhmmss.kss" of a UTC time.
    static QString FileNameFor(const QDateTime& utc);

    CaptureLog();
    ~CaptureLog();
    CaptureLog(const CaptureLog&) = delete;
    CaptureLog& operator=(const CaptureLog&) = delete;

    // Opens path for appending (creating it); false with error when it cannot be written or
    // is not a regular file (a FIFO or a device is refused at once, never waited for).
    bool Open(const QString& path, QString& error);
    bool IsOpen() const { return file_.isOpen(); }
    QString Path() const { return path_; }

    // Tests make syncs fail: the function hands a descriptor to the disk and returns empty,
    // or why it failed.
    using SyncFunction = QString (*)(int descriptor);
    void SetSyncFunction(SyncFunction sync) { sync_ = sync; }

    // Writes whole frames, all of them or none; false with error once a write or a sync
    // failed (later writes are dropped). Nothing to write still says an earlier failure.
    bool Append(QByteArrayView frames, QString& error);
    // Hands what was written since the last call to the disk; the owner calls it once a
    // second. The disk is waited for on the log's own thread, so the caller never is; a
    // failure shows at the next Append. A tick that finds the last sync still going does
    // nothing, so syncs never queue up behind a slow disk.
    void SyncPending();
    // Waits for a sync under way, hands the rest to the disk and closes; false with error when
    // what was written may not have reached the disk.
    bool Close(QString& error);
    void Close();

  private:
    // The error of a sync that failed on the worker, or empty (taken under syncMutex_).
    QString TakeSyncError();

    // Written and closed on the owner's thread only. A sync job never touches it: it gets a
    // duplicate of the descriptor that it alone owns and closes, so closing file_ while a
    // job runs is safe and the job syncs the same open file.
    QFile file_;
    QString path_;
    bool failed_ = false;
    bool unsynced_ = false;
    qint64 size_ = 0;  // of the file: what it held at Open and every whole write since
    QString error_;    // why the log failed, once failed_

    SyncFunction sync_;

    std::mutex syncMutex_;
    QString syncError_;          // set by a failed sync job, guarded by syncMutex_
    std::future<void> syncing_;  // the last sync handed to the worker
    // Last, so that it is destroyed first: its running job finishes while syncMutex_ and
    // syncError_ still exist.
    decoding::Worker syncer_{1, 1};
};

}  // namespace veltara::live
