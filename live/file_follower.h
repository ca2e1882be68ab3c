// Follows a capture file that another program is still writing, as `tail -f` does: the bytes
// appended since the last look are handed on in order, so that a push parser fed with them
// continues where it stopped. Change events of QFileSystemWatcher make it look at once; a poll
// once a second covers the folders where such events do not arrive (network folders).
//
// A file that became shorter than what was read, whose first bytes changed, or that is
// another file under the same name (a new device and inode) is started again: Restarted(),
// then its bytes from the start. Only a regular file is followed: a FIFO or a device has no
// end to wait at, and opening a FIFO would wait for a writer; one found at the path ends the
// following with Refused().
// Owned by and used on one thread.
#pragma once

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

#include "live/regular_file.h"

namespace veltara::live {

class FileFollower : public QObject {
    Q_OBJECT

  public:
    static constexpr int kPollMs = 1000;
    // At most this much is read (and handed on) per Check, so that the thread that decodes
    // what it reads stays responsive; the rest follows in the next turn of the event loop.
    static constexpr qint64 kCheckBytes = 4 << 20;

    explicit FileFollower(QObject* parent = nullptr);

    // Starts watching path, of which offset bytes have been read already.
    void Follow(const QString& path, qint64 offset);
    void Stop();
    bool IsFollowing() const { return !path_.isEmpty(); }
    QString Path() const { return path_; }
    qint64 Offset() const { return offset_; }

    // Reads what was appended now, up to kCheckBytes (the watcher and the poll call it).
    void Check();

  signals:
    // The next bytes of the file, in order.
    void Appended(const QByteArray& bytes);
    // The file shrank or was replaced; the bytes from its start follow.
    void Restarted();
    // The path names no regular file (reason says so); the follower has stopped.
    void Refused(const QString& reason);

  private:
    void Rewatch();
    void Refuse(const QString& reason);

    QFileSystemWatcher watcher_;
    QTimer poll_;
    QTimer more_;  // the next Check at once, while more than kCheckBytes were waiting
    QString path_;
    qint64 offset_ = 0;
    QByteArray head_;  // the first bytes read, to notice a replaced file
    FileIdentity identity_;
    bool checking_ = false;
    unsigned generation_ = 0;  // counts Follow and Stop, which a receiver may call
};

}  // namespace veltara::live
