#include "live/live_session.h"

#include <span>

#include <QFile>
#include <QFileInfo>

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
    syncTimer_.setInterval(1000);
    connect(&syncTimer_, &QTimer::timeout, this, [this] {
        AppendToLog({});  // says a failed sync of the last tick even when nothing arrives
        log_.SyncPending();
    });
}

LiveSession::~LiveSession() {
    // No signals from here: the receivers may be half destroyed.
    StopRunning(false);
}

decoding::CaptureDecoder::Hooks LiveSession::WrapHooks(decoding::CaptureDecoder::Hooks hooks) {
    auto onFrame = std::move(hooks.OnFrame);
    hooks.OnFrame = [this, onFrame = std::move(onFrame)](const decoding::FrameEvent& e) {
        ++frames_;
        if (e.outcome == decoding::FrameOutcome::Accepted) {
            ++records_;
        } else if (decoding::IsRejection(e.outcome)) {
            ++rejected_;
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
    running_ = true;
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
    const bool everConnected = link_->EverConnected();
    link_->Stop();
    syncTimer_.stop();
    const QString log = log_.IsOpen() ? log_.Path() : QString();
    QString error;
    if (!log_.Close(error) && !logFailed_) {
        logFailed_ = true;
        logError_ = error;
        if (report) {
            emit LogFailed(error);
        }
    }
    // A log that this session made for a modem it never reached is not left behind.
    if (!everConnected && createdLog_ && !log.isEmpty() && QFileInfo(log).size() == 0) {
        QFile::remove(log);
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
    decoder_.Feed(std::span(reinterpret_cast<const std::uint8_t*>(pending_.constData()),
                            static_cast<std::size_t>(pending_.size())));
    emit Decoded();
}

}  // namespace veltara::live
