/*
 * Queues the frames the decoder hears and writes them into the archive from one worker job, so the
 * thread that calls Add never waits on the archive. Add copies each frame into Shared under its
 * mutex. Run wakes every kCommitIntervalMs, or on a flush or a stop, takes the whole queue and
 * passes it to Write with the lock released. Write opens the store and importer when it needs them
 * and drops both after a failure, so the next batch opens them again. Flush and the destructor
 * wait on the flushed condition through counters and the finished flag, and signals reach the
 * writer only through owner, which the destructor clears.
 */
#include "live/archive_writer.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "archive/archive.h"
#include "archive/importer.h"

namespace veltara::live {

// Both the writer and the job's lambda hold this through a shared_ptr, so it lives until the job
// returns. lock guards the plain fields; abandon is atomic so the archive's stop callbacks can
// read it without the lock, owner has its own lock, and only the job touches store and importer.
struct ArchiveWriter::Shared {
    std::string archive;
    std::string station;
    std::string source;

    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable flushed;  // also: the job has finished
    std::vector<QueuedFrame> waiting;
    std::size_t waitingBytes = 0;
    bool stop = false;
    bool finished = false;
    // The end of the writer waited kEndWait in vain: the archive's waits end now.
    std::atomic<bool> abandon{false};
    // Set by the first frame dropped, so Failed is emitted once for each stretch of drops; Run
    // clears it when it takes the queue.
    bool dropping = false;
    // Flush numbers its requests in flushAsked; flushDone is the number Run had read before its
    // last write, so request n is done once flushDone is at least n.
    std::uint64_t flushAsked = 0;
    std::uint64_t flushDone = 0;
    QString error;
    std::uint64_t framesWritten = 0;
    std::uint64_t framesAdded = 0;
    bool writing = false;  // a write is under way, since writeStarted
    std::chrono::steady_clock::time_point writeStarted{};
    std::uint64_t commits = 0;

    // The writer while it lives, whose signals the job sends; null once it has gone.
    std::mutex ownerLock;
    ArchiveWriter* owner = nullptr;

    // The job's own.
    std::unique_ptr<archive::Archive> store;
    std::unique_ptr<archive::Importer> importer;
};

ArchiveWriter::ArchiveWriter(std::string archive, std::string station, std::string source,
                             QObject* parent)
    : QObject(parent), shared_(std::make_shared<Shared>()) {
    shared_->archive = std::move(archive);
    shared_->station = std::move(station);
    shared_->source = std::move(source);
    // Set before the job is submitted, so even the job's first write can signal.
    shared_->owner = this;
    // The job's future is not kept: the job reports through Shared, and its end (finished) is
    // what the destructor waits for.
    (void)worker_.Submit([shared = shared_] { Run(shared); });
}

// Sets stop and gives the job kEndWait to make its last pass, which writes whatever is still
// queued and then sets finished.
ArchiveWriter::~ArchiveWriter() {
    Shared& s = *shared_;
    {
        std::unique_lock guard(s.lock);
        s.stop = true;
        s.wake.notify_all();
        if (!s.flushed.wait_for(guard, kEndWait, [&s] { return s.finished; })) {
            // A server that does not answer: its wait is ended (the connection closed, the
            // write rolled back) rather than waited for without end.
            s.abandon = true;
        }
    }
    {
        // Notify holds this same lock while it emits, so once owner is null here no signal of the
        // job can reach this object any more.
        const std::lock_guard guard(s.ownerLock);
        s.owner = nullptr;
    }
    // worker_ joins the job as it goes, after this body: an abandoned write ends within a poll
    // of its socket; only a system name lookup, which nothing can end, holds it longer.
}

void ArchiveWriter::Add(const decoding::HeardFrame& frame) {
    Shared& s = *shared_;
    bool dropped = false;
    {
        const std::lock_guard guard(s.lock);
        ++s.framesAdded;
        // A frame over the limit is still counted in framesAdded. With the queue already past 64
        // MiB and three frames arriving, the first emits Failed and the other two are dropped
        // silently.
        if (s.waitingBytes > kMaxWaitingBytes) {
            dropped = !s.dropping;
            s.dropping = true;
        } else {
            s.waiting.push_back(QueuedFrame{{frame.bytes.begin(), frame.bytes.end()},
                                            std::string(frame.stampText),
                                            frame.type,
                                            frame.offset,
                                            frame.line,
                                            frame.record});
            // Counts only the frame bytes and stamp text, not the container overhead.
            s.waitingBytes += frame.bytes.size() + frame.stampText.size();
        }
    }
    // Emitted after the guard is released, so a directly connected slot that calls a getter does
    // not deadlock on s.lock.
    if (dropped) {
        emit Failed(
            QStringLiteral("The archive falls behind: frames are left out of it (the "
                           "capture log keeps them)"));
    }
}

bool ArchiveWriter::Flush(std::chrono::milliseconds wait) {
    Shared& s = *shared_;
    std::unique_lock guard(s.lock);
    // The wake notify cuts Run's interval short, so the flush starts at once.
    const std::uint64_t asked = ++s.flushAsked;
    s.wake.notify_all();
    // finished also ends the wait, so a Flush made after the job has returned cannot hang.
    const auto done = [&s, asked] { return s.flushDone >= asked || s.finished; };
    // No deadline is computed for max, because wait_for would add it to the current time.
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

// Measured from the moment Run took a non-empty batch; Stalled compares this with stallLimit_.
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
        // The predicate form also returns when the interval runs out, so the queue is taken at
        // least every 250 ms even without a flush.
        s.wake.wait_for(guard, std::chrono::milliseconds(kCommitIntervalMs),
                        [&s] { return s.stop || s.flushAsked != s.flushDone; });
        // Read before unlocking: a Flush made during the write gets a higher number and waits for
        // the next pass, which picks up frames added after this swap.
        const std::uint64_t asked = s.flushAsked;
        const bool stopping = s.stop;
        std::vector<QueuedFrame> frames;
        // Emptying the queue resets the byte count and the drop state, so Add accepts frames
        // again.
        frames.swap(s.waiting);
        s.waitingBytes = 0;
        s.dropping = false;
        if (!frames.empty()) {
            s.writeStarted = std::chrono::steady_clock::now();
            s.writing = true;
        }
        guard.unlock();
        if (!frames.empty()) {
            Write(s, frames);
        }
        guard.lock();
        s.writing = false;
        // Set even when Write failed, so Flush returns true after a failed write as well.
        s.flushDone = asked;
        if (stopping) {
            s.finished = true;
            s.flushed.notify_all();
            return;
        }
        s.flushed.notify_all();
    }
}

void ArchiveWriter::Write(Shared& s, const std::vector<QueuedFrame>& frames) {
    std::vector<decoding::HeardFrame> heard;
    heard.reserve(frames.size());
    for (const QueuedFrame& w : frames) {
        decoding::HeardFrame f;
        f.bytes = w.bytes;
        f.stampText = w.stampText;
        f.type = w.type;
        f.source = s.source;
        f.offset = w.offset;
        f.line = w.line;
        f.record = w.record;
        heard.push_back(f);
    }
    archive::FileImport result;
    try {
        // Opens the archive on the first batch or after a failure. stopRequested reads abandon, so
        // the archive's waits end once the destructor gives up.
        if (!s.importer) {
            archive::OpenOptions open;
            open.stopRequested = [&s] { return s.abandon.load(); };
            s.store = archive::OpenArchive(s.archive, open);
            s.store->KeepJournalWithin(kJournalBytes);
            archive::ImportOptions options;
            options.station = s.station;
            options.stopRequested = open.stopRequested;
            s.importer = std::make_unique<archive::Importer>(*s.store, options);
        }
        result = s.importer->ImportHeard(s.source, heard);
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
        // Failed is emitted only when the text differs from the stored error, so the same failure
        // repeating every pass is reported once.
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

// OnHeard is replaced by a lambda that queues each frame and then calls the earlier handler, if
// there was one; writer is captured by reference and must outlive the returned hooks.
decoding::CaptureDecoder::Hooks ArchiveLiveFrames(decoding::CaptureDecoder::Hooks hooks,
                                                  ArchiveWriter& writer) {
    hooks.OnHeard = [inner = std::move(hooks.OnHeard), &writer](const decoding::HeardFrame& f) {
        writer.Add(f);
        if (inner) {
            inner(f);
        }
    };
    return hooks;
}

}  // namespace veltara::live
