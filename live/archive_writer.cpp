#include "live/archive_writer.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "archive/archive.h"
#include "archive/importer.h"
#include "decoding/kiss_encoder.h"

namespace veltara::live {

struct ArchiveWriter::Shared {
    std::string archive;
    std::string station;
    std::string source;

    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable flushed;  // also: the thread has finished
    std::vector<std::uint8_t> waiting;
    std::vector<std::uint8_t> currentStamp;  // the last time-stamp frame added
    std::vector<std::uint8_t> batchStamp;    // the one current before `waiting`
    bool stop = false;
    bool finished = false;
    // The end of the writer waited kEndWait in vain: the archive's waits end now.
    std::atomic<bool> abandon{false};
    bool dropping = false;
    std::uint64_t flushAsked = 0;
    std::uint64_t flushDone = 0;
    QString error;
    std::uint64_t framesWritten = 0;
    std::uint64_t framesAdded = 0;
    bool writing = false;  // a write is under way, since writeStarted
    std::chrono::steady_clock::time_point writeStarted{};
    std::uint64_t commits = 0;

    // The writer while it lives, whose signals the thread sends; null once it has gone.
    std::mutex ownerLock;
    ArchiveWriter* owner = nullptr;

    // The thread's own.
    std::unique_ptr<archive::Archive> store;
    std::unique_ptr<archive::Importer> importer;
    std::uint64_t offset = 0;  // of the next bytes in the stream of the session's frames
};

ArchiveWriter::ArchiveWriter(std::string archive, std::string station, std::string source,
                             QObject* parent)
    : QObject(parent), shared_(std::make_shared<Shared>()) {
    shared_->archive = std::move(archive);
    shared_->station = std::move(station);
    shared_->source = std::move(source);
    shared_->owner = this;
    thread_ = std::thread([shared = shared_] { Run(shared); });
}

ArchiveWriter::~ArchiveWriter() {
    Shared& s = *shared_;
    bool finished = false;
    {
        std::unique_lock guard(s.lock);
        s.stop = true;
        s.wake.notify_all();
        finished = s.flushed.wait_for(guard, kEndWait, [&s] { return s.finished; });
        if (!finished) {
            // A server that does not answer: its wait is ended (the connection closed, the
            // write rolled back) rather than left to a thread that outlives the writer.
            s.abandon = true;
            finished = s.flushed.wait_for(guard, kAbandonWait, [&s] { return s.finished; });
        }
    }
    {
        const std::lock_guard guard(s.ownerLock);
        s.owner = nullptr;
    }
    if (finished) {
        thread_.join();
    } else {
        thread_.detach();  // it keeps what it uses alive, and says nothing any more
    }
}

void ArchiveWriter::Add(std::span<const std::uint8_t> frame) {
    if (frame.empty()) {
        return;
    }
    Shared& s = *shared_;
    const bool stamp = decoding::KissType::Of(frame[0]).IsTimeStamp();
    bool dropped = false;
    {
        const std::lock_guard guard(s.lock);
        if (s.waiting.empty()) {
            // A writer that starts again (after a failure) begins with the time stamp that
            // was current before these frames.
            s.batchStamp = s.currentStamp;
        }
        if (stamp) {
            s.currentStamp.clear();
            decoding::AppendKissFrame(s.currentStamp, frame);
        } else {
            ++s.framesAdded;
        }
        if (s.waiting.size() > kMaxWaitingBytes && !stamp) {
            dropped = !s.dropping;
            s.dropping = true;
        } else {
            decoding::AppendKissFrame(s.waiting, frame);
        }
    }
    if (dropped) {
        emit Failed(
            QStringLiteral("The archive falls behind: frames are left out of it (the "
                           "capture log keeps them)"));
    }
}

bool ArchiveWriter::Flush(std::chrono::milliseconds wait) {
    Shared& s = *shared_;
    std::unique_lock guard(s.lock);
    const std::uint64_t asked = ++s.flushAsked;
    s.wake.notify_all();
    const auto done = [&s, asked] { return s.flushDone >= asked || s.finished; };
    if (wait == std::chrono::milliseconds::max()) {
        s.flushed.wait(guard, done);
        return true;
    }
    return s.flushed.wait_for(guard, wait, done);
}

QString ArchiveWriter::Error() const {
    const std::lock_guard guard(shared_->lock);
    return shared_->error;
}

std::uint64_t ArchiveWriter::FramesWritten() const {
    const std::lock_guard guard(shared_->lock);
    return shared_->framesWritten;
}

std::uint64_t ArchiveWriter::FramesAdded() const {
    const std::lock_guard guard(shared_->lock);
    return shared_->framesAdded;
}

std::chrono::milliseconds ArchiveWriter::Waiting() const {
    const std::lock_guard guard(shared_->lock);
    if (!shared_->writing) {
        return std::chrono::milliseconds(0);
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 shared_->writeStarted);
}

std::uint64_t ArchiveWriter::Commits() const {
    const std::lock_guard guard(shared_->lock);
    return shared_->commits;
}

void ArchiveWriter::Notify(Shared& s, const QString* failure) {
    const std::lock_guard guard(s.ownerLock);
    if (s.owner == nullptr) {
        return;
    }
    if (failure != nullptr) {
        emit s.owner->Failed(*failure);
    } else {
        emit s.owner->Recovered();
    }
}

void ArchiveWriter::Run(const std::shared_ptr<Shared>& shared) {
    Shared& s = *shared;
    std::unique_lock guard(s.lock);
    for (;;) {
        s.wake.wait_for(guard, std::chrono::milliseconds(kCommitIntervalMs),
                        [&s] { return s.stop || s.flushAsked != s.flushDone; });
        const std::uint64_t asked = s.flushAsked;
        const bool stopping = s.stop;
        std::vector<std::uint8_t> bytes;
        bytes.swap(s.waiting);
        const std::vector<std::uint8_t> stamp = s.batchStamp;
        s.dropping = false;
        if (!bytes.empty()) {
            s.writeStarted = std::chrono::steady_clock::now();
            s.writing = true;
        }
        guard.unlock();
        if (!bytes.empty()) {
            Write(s, bytes, stamp);
        }
        guard.lock();
        s.writing = false;
        s.flushDone = asked;
        if (stopping) {
            s.finished = true;
            s.flushed.notify_all();
            return;
        }
        s.flushed.notify_all();
    }
}

void ArchiveWriter::Write(Shared& s, std::vector<std::uint8_t>& bytes,
                          const std::vector<std::uint8_t>& stamp) {
    const std::uint64_t offset = s.offset;
    s.offset += bytes.size();
    archive::FileImport result;
    try {
        if (!s.importer) {
            archive::OpenOptions open;
            open.stopRequested = [&s] { return s.abandon.load(); };
            s.store = archive::OpenArchive(s.archive, open);
            s.store->KeepJournalWithin(kJournalBytes);
            archive::ImportOptions options;
            options.station = s.station;
            options.stopRequested = open.stopRequested;
            s.importer = std::make_unique<archive::Importer>(*s.store, options);
            if (!stamp.empty()) {
                bytes.insert(bytes.begin(), stamp.begin(), stamp.end());
            }
        }
        result = s.importer->ImportStream(s.source, offset, bytes);
    } catch (const archive::ArchiveError& e) {
        result.outcome = archive::FileOutcome::Failed;
        result.error = e.what();
    }
    if (result.outcome == archive::FileOutcome::Failed) {
        // Opened afresh next time: a lost connection is not taken up again by itself.
        s.importer.reset();
        s.store.reset();
        const QString text =
            QStringLiteral("The archive could not be written: %1 (the capture log goes on)")
                .arg(QString::fromUtf8(result.error.data(),
                                       static_cast<qsizetype>(result.error.size())));
        bool changed = false;
        {
            const std::lock_guard guard(s.lock);
            changed = s.error != text;
            s.error = text;
        }
        if (changed) {
            Notify(s, &text);
        }
        return;
    }
    bool recovered = false;
    {
        const std::lock_guard guard(s.lock);
        s.framesWritten += result.frames;
        ++s.commits;
        recovered = !s.error.isEmpty();
        s.error.clear();
    }
    if (recovered) {
        Notify(s, nullptr);
    }
}

decoding::CaptureDecoder::Hooks ArchiveLiveFrames(decoding::CaptureDecoder::Hooks hooks,
                                                  ArchiveWriter& writer) {
    auto inner = std::make_shared<decoding::CaptureDecoder::Hooks>(std::move(hooks));
    decoding::CaptureDecoder::Hooks tapped = *inner;
    tapped.OnFrame = [inner, &writer](const decoding::FrameEvent& e) {
        if (!e.frame.invalidEscape && !e.frame.bytes.empty()) {
            writer.Add(e.frame.bytes);
        }
        if (inner->OnFrame) {
            inner->OnFrame(e);
        }
    };
    return tapped;
}

}  // namespace veltara::live
