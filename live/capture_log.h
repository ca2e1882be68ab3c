// The capture file of a live session: what the session decodes, appended as it arrives, in
// the format that the program opens (see reception_framer.h). The file is only ever appended
// to; each write holds whole frames and goes to the operating system at once, so a crash of
// the program loses nothing written. The data reaches the disk at most a second later, so a
// power cut loses at most the last second.
#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QFile>
#include <QString>

namespace veltara::live {

class CaptureLog {
  public:
    // "veltara_live_YYYYMMDD_hhmmss.kss" of a UTC time.
    static QString FileNameFor(const QDateTime& utc);

    // Opens path for appending (creating it); false with error when it cannot be written.
    bool Open(const QString& path, QString& error);
    bool IsOpen() const { return file_.isOpen(); }
    QString Path() const { return file_.fileName(); }

    // Writes whole frames; false with error once a write failed (later writes are dropped).
    bool Append(QByteArrayView frames, QString& error);
    // Hands what was written since the last call to the disk; the owner calls it once a
    // second.
    void SyncPending();
    void Close();

  private:
    QFile file_;
    bool failed_ = false;
    bool unsynced_ = false;
};

// Hands written data to the disk (fdatasync, FlushFileBuffers); false where it fails.
bool SyncToDisk(QFile& file);

}  // namespace veltara::live
