#include "live/live_session.h"

#include <exception>
#include <new>
#include <span>
#include <utility>

#include <QFile>
#include <QFileInfo>

#include "decoding/worker.h"

namespace veltara::live {

LiveSession::LiveSession(decoding::RecordSink& sink, decoding::CaptureDecoder::Hooks hooks,
                         QObject* parent)
    : LiveSession(sink, std::move(hooks), nullptr, parent) {}

LiveSession::LiveSession(decoding::RecordSink& sink, decoding::CaptureDecoder::Hooks hooks,
                         ReceptionFramer::Clock clock, QObject* parent)
    : QObject(parent),
      link_(new KissTcpLink(this)),
      framer_(clock ? ReceptionFramer(std::move(clock)) : ReceptionFramer()),
      decoder_(sink, WrapHooks(std::move(hooks))) {
    // Frames are heard whole, as the log holds them: the archive and sharing get what an
    // import of the log would give them, not the first positions that the records need.
    decoder_.KeepFramesUpTo(ReceptionFramer::kMaxFrameBytes);
    connect(link_, &KissTcpLink::Connected, this, [this] {
        framer_.StartConnection();
        emit Connected();
    });
    connect(link_, &KissTcpLink::ConnectionLost, this, &LiveSession::ConnectionLost);
    connect(link_, &KissTcpLink::ConnectFailed, this, [this](const QString& error) {
        Stop();
        emit ConnectFailed(error);
    });
    connect(link_, &KissTcpLink::Received, this,
            [this](const QByteArray& bytes) { Receive(bytes); });
    handOver_.setSingleShot(true);
    handOver_.setInterval(kHandOverMs);
    connect(&handOver_, &QTimer::timeout, this, &LiveSession::HandOver);
    syncTimer_.setInterval(1000);
    connect(&syncTimer_, &QTimer::timeout, this, [this] {
        AppendToLog({});  // says a failed sync of the last tick even when nothing arrives
        log_.SyncPending();
    });
}

LiveSession::~LiveSession() {
    // No signals from here: the receivers may be half destroyed.
    StopRunning(false);
    WaitForDecoding();
}

void LiveSession::DecodeOnWorker() {
    if (!decoderThread_) {
        decoderThread_ = std::make_unique<decoding::Worker>(1, 2);
    }
}

decoding::CaptureDecoder::Hooks LiveSession::WrapHooks(decoding::CaptureDecoder::Hooks hooks) {
    auto onFrame = std::move(hooks.OnFrame);
    hooks.OnFrame = [this, onFrame = std::move(onFrame)](const decoding::FrameEvent& e) {
        // Released after the sink stored the frame's record: a reader of the count finds it.
        frames_.fetch_add(1, std::memory_order_release);
        if (e.outcome == decoding::FrameOutcome::Accepted) {
            records_.fetch_add(1, std::memory_order_release);
        } else if (decoding::IsRejection(e.outcome)) {
            rejected_.fetch_add(1, std::memory_order_release);
        }
        if (onFrame) {
            onFrame(e);
        }
    };
    return hooks;
}

bool LiveSession::Start(const QString& host, quint16 port, const QString& logPath, QString& error) {
    Stop();
    createdLog_ = !logPath.isEmpty() && !QFileInfo::exists(logPath);
    if (!logPath.isEmpty() && !log_.Open(logPath, error)) {
        return false;
    }
    logFailed_ = false;
    logError_.clear();
    removedLog_.clear();
    running_ = true;
    decoder_.SetSource(QStringLiteral("live %1:%2").arg(host).arg(port).toStdString());
    decoder_.BeginFile();
    syncTimer_.start();
    link_->Start(host, port);
    return true;
}

void LiveSession::Stop() {
    StopRunning(true);
}

void LiveSession::StopRunning(bool report) {
    if (!running_) {
        return;
    }
    running_ = false;
    link_->Stop();
    syncTimer_.stop();
    WaitForDecoding();
    const QString log = log_.IsOpen() ? log_.Path() : QString();
    QString error;
    if (!log_.Close(error) && !logFailed_) {
        logFailed_ = true;
        logError_ = error;
        if (report) {
            emit LogFailed(error);
        }
    }
    // A log that this session made and that holds nothing (a modem never reached, or one that
    // sent nothing) is not left behind: each try of an operator would leave an empty file.
    if (createdLog_ && !log.isEmpty() && QFileInfo(log).size() == 0 && QFile::remove(log)) {
        removedLog_ = log;
    }
}

void LiveSession::SetLogFailed(const QString& error) {
    if (!logFailed_) {
        logFailed_ = true;
        logError_ = error;
        emit LogFailed(error);
    }
}

bool LiveSession::AppendToLog(QByteArrayView frames) {
    if (logFailed_) {
        return false;
    }
    if (!log_.IsOpen()) {
        return true;
    }
    QString error;
    if (!log_.Append(frames, error)) {
        SetLogFailed(error);
        return false;
    }
    return true;
}

void LiveSession::Receive(QByteArrayView bytes) {
    pending_.clear();
    const std::uint64_t dropped = framer_.DroppedFrames();
    const std::size_t completed = framer_.Feed(bytes, pending_);
    received_ += completed;
    if (completed > 0) {
        link_->FramesArrived();
    }
    if (framer_.DroppedFrames() != dropped) {
        emit FramesDropped(framer_.DroppedFrames());
    }
    if (pending_.isEmpty()) {
        return;
    }
    if (!AppendToLog(pending_)) {
        return;  // shown only what the log holds
    }
    Decode(pending_);
}

bool LiveSession::Feed(QByteArrayView logged) {
    if (outOfMemory_.load(std::memory_order_relaxed)) {
        return false;
    }
    try {
        decoder_.Feed(std::span(reinterpret_cast<const std::uint8_t*>(logged.data()),
                                static_cast<std::size_t>(logged.size())));
        return true;
    } catch (const std::bad_alloc&) {
        // The sink still holds every record before the one it refused.
        outOfMemory_.store(true, std::memory_order_relaxed);
        const QString error =
            QStringLiteral("Not enough memory: decoding stopped after %1 records").arg(Records());
        QMetaObject::invokeMethod(
            this, [this, error] { emit DecodingStopped(error); }, Qt::QueuedConnection);
        return false;
    } catch (...) {
        // Anything else the sink or the decoder threw: said the same way, or the pass would
        // go on logging with nothing decoded and nobody told.
        outOfMemory_.store(true, std::memory_order_relaxed);
        const QString error =
            QStringLiteral("Decoding stopped after %1 records: %2")
                .arg(Records())
                .arg(QString::fromStdString(decoding::ReasonOf(std::current_exception())));
        QMetaObject::invokeMethod(
            this, [this, error] { emit DecodingStopped(error); }, Qt::QueuedConnection);
        return false;
    }
}

void LiveSession::Decode(QByteArrayView logged) {
    if (!decoderThread_) {
        if (Feed(logged)) {
            emit Decoded();
        }
        return;
    }
    {
        const std::lock_guard lock(waitingLock_);
        waiting_.append(logged);
    }
    if (!handOver_.isActive()) {
        handOver_.start();
    }
}

void LiveSession::HandOver() {
    handOver_.stop();
    bool queue = false;
    {
        const std::lock_guard lock(waitingLock_);
        queue = !decodeQueued_ && !waiting_.isEmpty();
        decodeQueued_ = decodeQueued_ || queue;
    }
    if (queue) {
        // Jobs run one after another in their order: the newest ends after every one before.
        decoding_ = decoderThread_->Submit([this] { DecodeWaiting(); });
    }
}

void LiveSession::DecodeWaiting() {
    QByteArray bytes;
    bool decoded = false;
    for (;;) {
        bytes.clear();
        {
            const std::lock_guard lock(waitingLock_);
            if (waiting_.isEmpty()) {
                decodeQueued_ = false;
                break;
            }
            std::swap(bytes, waiting_);
        }
        decoded = Feed(bytes) || decoded;
    }
    // One Decoded at a time on its way: a busy modem does not flood the session's thread.
    if (decoded && !decodedPosted_.exchange(true)) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Taken back before the counts are read: what the decoder did before it
                // answered "already on its way" is seen here.
                decodedPosted_.exchange(false);
                emit Decoded();
            },
            Qt::QueuedConnection);
    }
}

void LiveSession::WaitForDecoding() {
    if (decoderThread_) {
        HandOver();
    }
    if (decoding_.valid()) {
        decoding_.wait();
    }
}

}  // namespace veltara::live
