/*
 * Follows a growing file by polling and watching it, and emits as Appended each stretch of bytes
 * past offset_. It detects a truncated or replaced file by comparing its first bytes (head_) and
 * its identity, and then restarts from zero and emits Restarted. generation_ lets a slot that
 * calls Stop or Follow during an emit end the running Check's loop. Each Check reads at most
 * kCheckBytes, and the zero-delay more_ timer fetches the rest so the event loop runs between
 * chunks.
 */
#include "live/file_follower.h"

#include <algorithm>

#include <QFile>
#include <QFileInfo>

namespace veltara::live {

namespace {
constexpr qint64 kHeadBytes = 64;
// At most 1 MiB is passed in one Appended.
constexpr qint64 kReadBlock = 1 << 20;
}  // namespace

FileFollower::FileFollower(QObject* parent) : QObject(parent) {
    poll_.setInterval(kPollMs);
    connect(&poll_, &QTimer::timeout, this, &FileFollower::Check);
    more_.setSingleShot(true);
    more_.setInterval(0);
    connect(&more_, &QTimer::timeout, this, &FileFollower::Check);
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] {
        Check();
        Rewatch();  // a replaced file drops out of the watcher
    });
}

void FileFollower::Follow(const QString& path, qint64 offset) {
    Stop();
    path_ = path;
    offset_ = offset;
    head_.clear();
    identity_ = {};
    QFile file;
    QString error;
    switch (OpenRegularFile(file, path_, RegularFileMode::Read, error, &identity_)) {
        case RegularFileOpen::NotRegular:
            Refuse(error);
            return;
        case RegularFileOpen::Opened:
            // Keeps the first min(offset, 64) bytes, so a later Check can tell whether the same
            // content is still there.
            head_ = file.read(std::min(offset_, kHeadBytes));
            break;
        case RegularFileOpen::Failed:
            break;  // gone for now: a new file may come under the name
    }
    Rewatch();
    poll_.start();
}

void FileFollower::Refuse(const QString& reason) {
    Stop();
    emit Refused(reason);
}

void FileFollower::Stop() {
    ++generation_;
    poll_.stop();
    more_.stop();
    if (!watcher_.files().isEmpty()) {
        watcher_.removePaths(watcher_.files());
    }
    path_.clear();
    offset_ = 0;
    head_.clear();
    identity_ = {};
}

void FileFollower::Rewatch() {
    if (!path_.isEmpty() && !watcher_.files().contains(path_) && QFileInfo::exists(path_)) {
        watcher_.addPath(path_);
    }
}

void FileFollower::Check() {
    // checking_ blocks a nested Check started from a slot of Appended or Restarted.
    if (path_.isEmpty() || checking_) {
        return;
    }
    checking_ = true;
    const unsigned generation = generation_;
    QFile file;
    QString error;
    FileIdentity identity;
    const RegularFileOpen opened =
        OpenRegularFile(file, path_, RegularFileMode::Read, error, &identity);
    if (opened == RegularFileOpen::NotRegular) {
        checking_ = false;
        Refuse(error);
        return;
    }
    if (opened == RegularFileOpen::Opened) {
        const qint64 size = file.size();
        // As many bytes as head_ holds (at most the file size) are read for the comparison.
        const QByteArray head = file.read(std::min(static_cast<qint64>(head_.size()), size));
        const bool replaced = identity_.known && identity.known && identity != identity_;
        identity_ = identity;
        // A file that is shorter than offset_ or starts differently is read again from zero: with
        // offset_ at 500, a file that is now 200 bytes long restarts.
        if (size < offset_ || head != head_ || replaced) {
            offset_ = 0;
            head_.clear();
            emit Restarted();
        }
        if (generation == generation_ && size > offset_ && file.seek(offset_)) {
            const qint64 end = std::min(size, offset_ + kCheckBytes);
            while (generation == generation_ && offset_ < end) {
                const QByteArray block = file.read(std::min(kReadBlock, end - offset_));
                if (block.isEmpty()) {
                    break;
                }
                // After a restart head_ grows again from the first blocks read.
                if (head_.size() < kHeadBytes && offset_ < kHeadBytes) {
                    head_.append(block.left(kHeadBytes - head_.size()));
                }
                offset_ += block.size();
                emit Appended(block);
            }
            // Bytes still remain beyond this Check's limit, so the single-shot timer continues
            // once the event loop has run.
            if (generation == generation_ && offset_ < size) {
                more_.start();
            }
        }
    }
    checking_ = false;
}

}  // namespace veltara::live
