/*
 * Runs capture loads on a worker thread and reports on them to this object's thread through queued
 * calls. Start builds a decoder over an empty record store and submits RunLoad, which decodes each
 * source in turn and posts FileStarting, Progress, FileDone and Finished. Continue feeds more
 * bytes into the same decoder and store. Each posted message carries the generation it was sent
 * under and is dropped once generation_ has moved on, which Start, Continue and StopAndWait all
 * do. published_ holds the record count that the delivered messages cover.
 */
#include "loading/capture_loader.h"

#include <QMetaObject>
#include <new>
#include <utility>

namespace veltara::loading {

QString ProgressText(const LoadProgress& progress) {
    // fileIndex counts from 0: index 0 of 3 at 40 % reads "file 1 of 3, 40%".
    return QStringLiteral("%1  (file %2 of %3, %4%)")
        .arg(progress.path)
        .arg(progress.fileIndex + 1)
        .arg(progress.fileCount)
        .arg(progress.percent);
}

QString NoRecordsText(const QStringList& paths, const decoding::DecodeCounters& totals) {
    using decoding::FrameOutcome;
    const auto count = [](std::uint64_t n, const char* one, const char* many) {
        return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
    };
    QStringList why;
    // Each kind of refused frame is named with its count, in this order, in the singular for 1.
    if (const auto n = totals.Count(FrameOutcome::Source); n > 0) {
        why << count(n, "frame from another station", "frames from other stations");
    }
    if (const auto n = totals.Count(FrameOutcome::PacketType); n > 0) {
        why << count(n, "frame of another packet type", "frames of another packet type");
    }
    if (const auto n = totals.Count(FrameOutcome::Short); n > 0) {
        why << count(n, "telemetry frame too short", "telemetry frames too short");
    }
    if (const auto n = totals.Count(FrameOutcome::InvalidEscape); n > 0) {
        why << count(n, "frame with an invalid escape", "frames with an invalid escape");
    }
    if (const auto n = totals.Count(FrameOutcome::Command); n > 0) {
        why << count(n, "KISS command frame", "KISS command frames");
    }
    if (const auto n = totals.Count(FrameOutcome::BadLine); n > 0) {
        why << count(n, "bad line", "bad lines");
    }
    if (totals.cutOffFrames > 0) {
        why << count(totals.cutOffFrames, "frame cut off at the end", "frames cut off at the end");
    }
    if (totals.unrecognisedFiles > 0) {
        why << count(totals.unrecognisedFiles, "file neither a KISS capture nor a SatNOGS export",
                     "files neither a KISS capture nor a SatNOGS export");
    }
    // With no count to name, the reason comes from what was there: no bytes, bytes without frames,
    // or frames that were all time stamps.
    if (why.isEmpty()) {
        if (totals.bytes == 0) {
            why << QStringLiteral("empty");
        } else if (totals.Frames() == 0) {
            why << QStringLiteral("no KISS frames");
        } else {
            why << QStringLiteral("only time stamps");
        }
    }
    // Several paths are named by the last one and the number of the others.
    const QString what = paths.size() == 1 ? paths.front()
                                           : QStringLiteral("%1 and %2 other files")
                                                 .arg(paths.isEmpty() ? QString() : paths.back())
                                                 .arg(paths.size() - 1);
    return QStringLiteral("%1: no VeltaraSat-1 telemetry (%2)").arg(what, why.join(u", "));
}

CaptureLoader::CaptureLoader(QObject* parent) : QObject(parent) {}

CaptureLoader::~CaptureLoader() {
    // The job captures this, so Cancel is called and the job waited for before the members go.
    Cancel();
    if (job_.valid()) {
        job_.wait();
    }
}

void CaptureLoader::WaitForJob() {
    if (job_.valid()) {
        job_.wait();
    }
}

void CaptureLoader::StopAndWait() {
    Cancel();
    WaitForJob();
    // Messages the old job has already queued carry the old generation and are now dropped.
    ++generation_;
    running_ = false;
    busy_ = false;
    // With nothing left to arrive, the shown count is the store's own.
    published_ = store_ ? store_->RecordCount() : 0;
}

template <class F>
void CaptureLoader::Post(std::uint64_t generation, F&& f) {
    // Only the job stores, so the count it reads is every record it has completed.
    const std::size_t stored = store_->RecordCount();
    // Runs on this object's thread. The generation check drops messages from a superseded job, and
    // published_ is set before f so that f's slots see the count the message covers.
    QMetaObject::invokeMethod(
        this,
        [this, generation, stored, f = std::forward<F>(f)]() mutable {
            if (generation != generation_) {
                return;  // a later job has begun since
            }
            published_ = stored;
            f();
        },
        Qt::QueuedConnection);
}

bool CaptureLoader::Start(std::shared_ptr<decoding::RecordStore> store, const QStringList& paths,
                          FrameHook frame) {
    return Start(std::move(store), FileSources(paths), std::move(frame));
}

bool CaptureLoader::Start(std::shared_ptr<decoding::RecordStore> store,
                          std::vector<std::unique_ptr<CaptureSource>> sources, FrameHook frame) {
    // Only an idle loader with a non-empty store pointer that holds no records starts.
    if (running_ || !store || store->RecordCount() != 0) {
        return false;
    }
    // The job before has sent its last message, or is a continuation; wait for it to have
    // returned, so that its decoder is this thread's again.
    WaitForJob();
    const std::uint64_t generation = ++generation_;
    running_ = true;
    busy_ = true;
    cancel_.store(false, std::memory_order_relaxed);
    published_ = 0;
    decoder_.reset();  // it writes into the store before
    store_ = std::move(store);
    frame_ = std::move(frame);

    decoding::CaptureDecoder::Hooks hooks;
    // The decoder asks between blocks whether to go on. An OnFrame hook is added only when a frame
    // hook was given, and it passes the store's record count at that frame.
    hooks.ContinueAfterBlock = [this](const decoding::DecodeProgress& progress) {
        return ContinueAfterBlock(progress);
    };
    if (frame_) {
        hooks.OnFrame = [this](const decoding::FrameEvent& event) {
            frame_(event, store_->RecordCount());
        };
    }
    decoder_ = std::make_unique<decoding::CaptureDecoder>(*store_, std::move(hooks));
    // The sources move into the job; a std::function must be copyable, so they travel in a
    // shared pointer.
    auto owned = std::make_shared<std::vector<std::unique_ptr<CaptureSource>>>(std::move(sources));
    // A job that ends normally posts Finished from RunLoad itself; the end callback reports only a
    // failure, through LoadFailed.
    job_ = worker_.SubmitReporting(
        [this, generation, owned] { RunLoad(generation, std::move(*owned)); },
        [this, generation](const decoding::JobEnd& end) {
            if (end.failed) {
                LoadFailed(generation, end.reason);
            }
        });
    return true;
}

bool CaptureLoader::Continue(const QString& name, const QByteArray& bytes) {
    // Needs a decoder from an earlier Start and no job in flight. The bytes are decoded into that
    // decoder and store, after the records already there.
    if (busy_ || !decoder_) {
        return false;
    }
    WaitForJob();
    busy_ = true;
    const std::uint64_t generation = ++generation_;
    auto source = std::make_shared<ContinuedBytesSource>(name, bytes);
    job_ = worker_.SubmitReporting(
        [this, source] { source->DecodeInto(*decoder_, {}); },
        [this, generation, name](const decoding::JobEnd& end) {
            // The records decoded before a failure are kept and shown.
            Post(generation, [this, end, name] {
                busy_ = false;
                emit Continued();
                if (end.failed) {
                    emit ContinueFailed(QStringLiteral("%1: decoding stopped: %2")
                                            .arg(name, QString::fromStdString(end.reason)));
                }
            });
        });
    return true;
}

bool CaptureLoader::ContinueAfterBlock(const decoding::DecodeProgress& progress) {
    // Runs on the job's thread, also when the decoder goes on with a followed file.
    const bool stop = cancel_.load(std::memory_order_relaxed);
    const auto now = std::chrono::steady_clock::now();
    const std::chrono::milliseconds interval(progressIntervalMs_.load(std::memory_order_relaxed));
    // Progress is posted at most once per interval, and a stop is only returned, not reported.
    // Example: 600,000 of 1,200,001 done gives 49 % by integer division.
    if (!stop && now - lastReport_ >= interval) {
        lastReport_ = now;
        if (progress.bytesTotal > 0) {
            where_.percent = static_cast<int>(progress.bytesDone * 100 / progress.bytesTotal);
        }
        // Posted under the generation RunLoad set, with the decoder's time stamp as it stands now.
        Post(jobGeneration_,
             [this, where = where_, stamp = QString::fromLatin1(decoder_->CurrentTimeStamp())] {
                 emit Progress(where, stamp);
             });
    }
    return !stop;
}

void CaptureLoader::LoadFailed(std::uint64_t generation, const std::string& reason) {
    LoadResult result;
    result.cancelled = cancel_.load(std::memory_order_relaxed);
    // where_.path names the source that was being read when the job failed.
    result.message = QStringLiteral("%1: loading stopped after %2 records: %3")
                         .arg(where_.path)
                         .arg(store_->RecordCount())
                         .arg(QString::fromStdString(reason));
    result.totals = decoder_->Totals();
    Post(generation, [this, result = std::move(result)] {
        running_ = false;
        busy_ = false;
        emit Finished(result);
    });
}

void CaptureLoader::RunLoad(std::uint64_t generation,
                            std::vector<std::unique_ptr<CaptureSource>> sources) {
    // Kept for ContinueAfterBlock, which is given no generation to post under.
    jobGeneration_ = generation;
    LoadResult result;
    where_ = LoadProgress{};
    where_.fileCount = static_cast<int>(sources.size());
    lastReport_ = {};  // the first file of a load is announced at once
    decoding::CaptureDecoder& decoder = *decoder_;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        // Checked before each source, so a cancel skips every source not yet begun.
        if (cancel_.load(std::memory_order_relaxed)) {
            break;
        }
        CaptureSource& source = *sources[i];
        where_.fileIndex = static_cast<int>(i);
        where_.path = source.Name();
        where_.percent = 0;
        // True when an earlier source left the decoder a time stamp that this one begins under.
        where_.timeStampCarriedOver = !decoder.CurrentTimeStamp().empty();
        Post(generation, [this, where = where_] { emit FileStarting(where); });

        SourceResult read;
        try {
            read = source.DecodeInto(decoder, [this](const decoding::DecodeProgress& progress) {
                return ContinueAfterBlock(progress);
            });
        } catch (const std::bad_alloc&) {
            // The store refused a record and is unchanged since the one before.
            result.message = QStringLiteral("Not enough memory: loading stopped after %1 records")
                                 .arg(store_->RecordCount());
            Post(generation, [this, where = where_] { emit FileDone(where); });
            // The sources after this one are not read, and this one is not listed among the
            // failures.
            result.lastRead = false;
            break;
        }
        // A cancelled source that opened without error still counts as read.
        const bool wasRead = read.file.opened && read.error.isEmpty();
        if (wasRead) {
            ++result.filesRead;
        } else {
            result.failures.append(QStringLiteral("%1: %2").arg(source.Name(), read.error));
        }
        // Overwritten for each source, so it ends as the last one's byte count. lastRead holds
        // only for the last source, read without error and not cancelled.
        result.lastFileBytes = read.file.counters.bytes;
        result.lastRead = wasRead && !read.file.cancelled && i + 1 == sources.size();
        // A cancelled source keeps the percentage it had reached.
        where_.percent = read.file.cancelled ? where_.percent : 100;
        Post(generation, [this, where = where_] { emit FileDone(where); });
    }
    result.cancelled = cancel_.load(std::memory_order_relaxed);
    // A cancel seen here clears lastRead even when it came after the last source was read.
    if (result.cancelled) {
        result.lastRead = false;
    }
    result.totals = decoder.Totals();
    Post(generation, [this, result = std::move(result)] {
        running_ = false;
        busy_ = false;
        emit Finished(result);
    });
}

}  // namespace veltara::loading
