#include "loading/capture_loader.h"

#include <QCoreApplication>
#include <QFile>
#include <utility>

namespace veltara::loading {

QString ProgressText(const LoadProgress& progress) {
    return QStringLiteral("%1  (file %2 of %3, %4%)")
        .arg(progress.path)
        .arg(progress.fileIndex + 1)
        .arg(progress.fileCount)
        .arg(progress.percent);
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
    cancelRequested_ = false;
    sinceYield_.invalidate();  // the first file of a load is announced at once
    store_.ResetStore();

    LoadProgress where;
    // The hook reads the decoder's current time stamp, so it needs the decoder it belongs to.
    const decoding::CaptureDecoder* current = nullptr;
    decoding::CaptureDecoder::Hooks hooks;
    hooks.ContinueAfterBlock = [&](const decoding::DecodeProgress& progress) {
        return YieldToUi(progress, where, *current, callbacks);
    };
    hooks.OnFrame = callbacks.Frame;
    decoding::CaptureDecoder loadDecoder(store_, std::move(hooks));
    current = &loadDecoder;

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

        const decoding::FileResult file =
            loadDecoder.DecodeCaptureFile(QFile::encodeName(paths[i]).toStdString());
        if (file.opened && file.error.empty()) {
            ++result.filesRead;
        } else {
            result.failures.append(
                QStringLiteral("%1: %2").arg(paths[i], QString::fromLocal8Bit(file.error.c_str())));
        }
        where.percent = file.cancelled ? where.percent : 100;
        if (callbacks.FileDone) {
            callbacks.FileDone(where, file);
        }
    }
    result.cancelled = cancelRequested_;
    running_ = false;
    return result;
}

}  // namespace veltara::loading
