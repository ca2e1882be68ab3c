#include "live/archive_writer.h"

#include <chrono>
#include <memory>

#include "archive/archive.h"
#include "archive/importer.h"
#include "decoding/kiss_encoder.h"

namespace veltara::live {

struct ArchiveWriter::State {
    std::unique_ptr<archive::Archive> archive;
    std::unique_ptr<archive::Importer> importer;
    std::uint64_t offset = 0;  // of the next bytes in the stream of the session's frames
};

ArchiveWriter::ArchiveWriter(std::string archive, std::string station, std::string source,
                             QObject* parent)
    : QObject(parent),
      archive_(std::move(archive)),
      station_(std::move(station)),
      source_(std::move(source)),
      state_(std::make_unique<State>()) {
    thread_ = std::thread([this] { Run(); });
}

ArchiveWriter::~ArchiveWriter() {
    {
        const std::lock_guard guard(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void ArchiveWriter::Add(std::span<const std::uint8_t> frame) {
    if (frame.empty()) {
        return;
    }
    const bool stamp = frame[0] == decoding::kTimeStampCommand;
    bool dropped = false;
    {
        const std::lock_guard guard(lock_);
        if (waiting_.empty()) {
            // A writer that starts again (after a failure) begins with the time stamp that
            // was current before these frames.
            batchStamp_ = currentStamp_;
        }
        if (stamp) {
            currentStamp_.clear();
            decoding::AppendKissFrame(currentStamp_, frame);
        }
        if (waiting_.size() > kMaxWaitingBytes && !stamp) {
            dropped = !dropping_;
            dropping_ = true;
        } else {
            decoding::AppendKissFrame(waiting_, frame);
        }
    }
    if (dropped) {
        emit Failed(
            QStringLiteral("The archive falls behind: frames are left out of it (the "
                           "capture log keeps them)"));
    }
}

void ArchiveWriter::Flush() {
    std::unique_lock guard(lock_);
    const std::uint64_t asked = ++flushAsked_;
    wake_.notify_all();
    flushed_.wait(guard, [&] { return flushDone_ >= asked; });
}

QString ArchiveWriter::Error() const {
    const std::lock_guard guard(lock_);
    return error_;
}

std::uint64_t ArchiveWriter::FramesWritten() const {
    const std::lock_guard guard(lock_);
    return framesWritten_;
}

std::uint64_t ArchiveWriter::Commits() const {
    const std::lock_guard guard(lock_);
    return commits_;
}

void ArchiveWriter::Run() {
    std::unique_lock guard(lock_);
    for (;;) {
        wake_.wait_for(guard, std::chrono::milliseconds(kCommitIntervalMs),
                       [this] { return stop_ || flushAsked_ != flushDone_; });
        const std::uint64_t asked = flushAsked_;
        const bool stopping = stop_;
        std::vector<std::uint8_t> bytes;
        bytes.swap(waiting_);
        std::vector<std::uint8_t> stamp = batchStamp_;
        dropping_ = false;
        guard.unlock();
        if (!bytes.empty()) {
            Write(bytes, stamp);
        }
        guard.lock();
        flushDone_ = asked;
        flushed_.notify_all();
        if (stopping) {
            return;
        }
    }
}

void ArchiveWriter::Write(std::vector<std::uint8_t>& bytes,
                          const std::vector<std::uint8_t>& stamp) {
    State& s = *state_;
    const std::uint64_t offset = s.offset;
    s.offset += bytes.size();
    archive::FileImport result;
    try {
        if (!s.importer) {
            s.archive = archive::OpenArchive(archive_);
            archive::ImportOptions options;
            options.station = station_;
            s.importer = std::make_unique<archive::Importer>(*s.archive, options);
            if (!stamp.empty()) {
                bytes.insert(bytes.begin(), stamp.begin(), stamp.end());
            }
        }
        result = s.importer->ImportStream(source_, offset, bytes);
    } catch (const archive::ArchiveError& e) {
        result.outcome = archive::FileOutcome::Failed;
        result.error = e.what();
    }
    if (result.outcome == archive::FileOutcome::Failed) {
        // Opened afresh next time: a lost connection is not taken up again by itself.
        s.importer.reset();
        s.archive.reset();
        const QString text =
            QStringLiteral("The archive could not be written: %1 (the capture log goes on)")
                .arg(QString::fromUtf8(result.error.data(),
                                       static_cast<qsizetype>(result.error.size())));
        bool changed = false;
        {
            const std::lock_guard guard(lock_);
            changed = error_ != text;
            error_ = text;
        }
        if (changed) {
            emit Failed(text);
        }
        return;
    }
    bool recovered = false;
    {
        const std::lock_guard guard(lock_);
        framesWritten_ += result.frames;
        ++commits_;
        recovered = !error_.isEmpty();
        error_.clear();
    }
    if (recovered) {
        emit Recovered();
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
