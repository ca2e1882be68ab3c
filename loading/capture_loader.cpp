#include "loading/capture_loader.h"

#include <QCoreApplication>
#include <new>
#include <utility>

#include "loading/path_list.h"

namespace veltara::loading {

QString ProgressText(const LoadProgress& progress) {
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
    if (const auto n = totals.Count(FrameOutcome::BadLine); n > 0) {
        why << count(n, "bad line", "bad lines");
    }
    if (totals.cutOffFrames > 0) {
        why << count(totals.cutOffFrames, "frame cut off at the end", "frames cut off at the end");
    }
    if (why.isEmpty()) {
        if (totals.bytes == 0) {
            why << QStringLiteral("empty");
        } else if (totals.Frames() == 0) {
            why << QStringLiteral("no KISS frames");
        } else {
            why << QStringLiteral("only time stamps");
        }
    }
    const QString what = paths.size() == 1 ? paths.front()
                                           : QStringLiteral("%1 and %2 other files")
                                                 .arg(paths.isEmpty() ? QString() : paths.back())
                                                 .arg(paths.size() - 1);
    return QStringLiteral("%1: no VeltaraSat-1 telemetry (%2)").arg(what, why.join(u", "));
}

bool CaptureLoader::YieldToUi(const decoding::DecodeProgress& progress, LoadProgress& where,
                              const decoding::CaptureDecoder& decoder, const Callbacks& callbacks) {
    if (!YieldDue()) {
        return !cancelRequested_;
    }
    if (progress.bytesTotal > 0) {
        where.percent = static_cast<int>(progress.bytesDone * 100 / progress.bytesTotal);
    }
    if (callbacks.Progress) {
        callbacks.Progress(where, decoder.CurrentTimeStamp());
    }
    RunEvents();
    return !cancelRequested_;
}

bool CaptureLoader::YieldDue() const {
    return !sinceYield_.isValid() || sinceYield_.elapsed() >= yieldInterval_.count();
}

void CaptureLoader::RunEvents() {
    QCoreApplication::processEvents();
    sinceYield_.start();
}

LoadResult CaptureLoader::Load(const QStringList& paths, const Callbacks& callbacks) {
    LoadResult result;
    if (running_) {
        return result;
    }
    result.started = true;
    running_ = true;
    // Whatever ends the load, the next one may start.
    struct NotRunning {
        bool& running;
        ~NotRunning() { running = false; }
    } const clearRunning{running_};
    cancelRequested_ = false;
    sinceYield_.invalidate();  // the first file of a load is announced at once
    store_.ResetStore();

    LoadProgress where;
    // The decoder outlives the load (ContinuingDecoder); its hook reports only while one runs.
    decoding::CaptureDecoder::Hooks hooks;
    hooks.ContinueAfterBlock = [this](const decoding::DecodeProgress& progress) {
        return where_ == nullptr || YieldToUi(progress, *where_, *decoder_, *callbacks_);
    };
    hooks.OnFrame = callbacks.Frame;
    decoder_.reset();
    decoder_ = std::make_unique<decoding::CaptureDecoder>(store_, std::move(hooks));
    decoding::CaptureDecoder& loadDecoder = *decoder_;
    where_ = &where;
    callbacks_ = &callbacks;
    struct NotReporting {
        CaptureLoader& loader;
        ~NotReporting() {
            loader.where_ = nullptr;
            loader.callbacks_ = nullptr;
        }
    } const clearReporting{*this};

    where.fileCount = static_cast<int>(paths.size());
    for (int i = 0; i < paths.size() && !cancelRequested_; ++i) {
        where.fileIndex = i;
        where.path = paths[i];
        where.percent = 0;
        if (callbacks.FileStarting) {
            callbacks.FileStarting(where);
        }
        // Small files follow each other faster than the window needs repainting.
        if (YieldDue()) {
            RunEvents();
        }
        if (cancelRequested_) {
            break;
        }

        const std::string native = NativePath(paths[i]);
        const QString refused = NotACaptureReason(native);
        decoding::FileResult file;
        bool outOfMemory = false;
        if (refused.isEmpty()) {
            try {
                file = loadDecoder.DecodeCaptureFile(native);
            } catch (const std::bad_alloc&) {
                // The store refused a record and is unchanged since the one before.
                outOfMemory = true;
                file.opened = true;
                file.cancelled = true;
                file.error = "not enough memory";
                result.message =
                    QStringLiteral("Not enough memory: loading stopped after %1 records")
                        .arg(store_.RecordCount());
            }
        }
        if (outOfMemory) {
            if (callbacks.FileDone) {
                callbacks.FileDone(where, file);
            }
            break;
        }
        if (file.opened && file.error.empty()) {
            ++result.filesRead;
        } else {
            result.failures.append(QStringLiteral("%1: %2").arg(
                paths[i],
                refused.isEmpty() ? QString::fromLocal8Bit(file.error.c_str()) : refused));
        }
        result.lastFileBytes = file.counters.bytes;
        where.percent = file.cancelled ? where.percent : 100;
        if (callbacks.FileDone) {
            callbacks.FileDone(where, file);
        }
    }
    result.cancelled = cancelRequested_;
    result.totals = loadDecoder.Totals();
    return result;
}

}  // namespace veltara::loading
