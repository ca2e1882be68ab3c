// A live pass: the KISS link to the modem, the capture log and the decoder, joined so that the
// bytes written to the log are exactly the bytes decoded. The records of a session are
// therefore the records that opening its log gives, time stamps included.
//
// The decoder decodes one stream that has not ended: the frames of every connection of the
// session, as the log holds them. Owned by and used on one thread.
#pragma once

#include <cstdint>
#include <memory>

#include <QObject>
#include <QString>
#include <QTimer>

#include "decoding/capture_decoder.h"
#include "live/capture_log.h"
#include "live/kiss_tcp_link.h"
#include "live/reception_framer.h"

namespace veltara::live {

class LiveSession : public QObject {
    Q_OBJECT

  public:
    // sink and the hooks receive what the decoder finds; sink outlives the session.
    LiveSession(decoding::RecordSink& sink, decoding::CaptureDecoder::Hooks hooks,
                QObject* parent = nullptr);
    LiveSession(decoding::RecordSink& sink, decoding::CaptureDecoder::Hooks hooks,
                ReceptionFramer::Clock clock, QObject* parent = nullptr);
    ~LiveSession() override;

    // Opens the log (logPath empty: no log) and starts connecting; false with error when the
    // log cannot be written. A log that this session made is removed again when the session
    // ends without ever having connected and the log is still empty.
    bool Start(const QString& host, quint16 port, const QString& logPath, QString& error);
    // Ends the link and closes the log; what was received stays decoded and logged.
    // LogFailed when the last of the log could not be handed to the disk.
    void Stop();

    bool IsRunning() const { return running_; }
    QString Peer() const { return link_->Peer(); }
    QString LogPath() const { return log_.IsOpen() ? log_.Path() : QString(); }
    // Why the log failed (it stays failed until the session ends), or empty. From then on
    // nothing more is decoded: the records of a session are those of its log.
    QString LogError() const { return logError_; }
    // Frames decoded, the time stamps that the session put before frames included.
    std::uint64_t Frames() const { return frames_; }
    // Frames that the modem sent (whole ones).
    std::uint64_t ReceivedFrames() const { return received_; }
    std::uint64_t Records() const { return records_; }
    // Frames decoded and not stored (not telemetry of the satellite, too short...).
    std::uint64_t RejectedFrames() const { return rejected_; }
    // Frames longer than ReceptionFramer::kMaxFrameBytes, neither logged nor decoded.
    std::uint64_t DroppedFrames() const { return framer_.DroppedFrames(); }
    const decoding::CaptureDecoder& Decoder() const { return decoder_; }
    KissTcpLink& Link() { return *link_; }
    CaptureLog& Log() { return log_; }

    // Decodes and logs bytes as if the link had received them (the link's own path).
    void Receive(QByteArrayView bytes);

  signals:
    void Connected();
    void ConnectionLost(int retrySeconds, const QString& reason);
    void ConnectFailed(const QString& error);
    // Bytes were decoded; counters and the sink have grown.
    void Decoded();
    // A frame too long to be one was dropped (total: all of the session so far).
    void FramesDropped(quint64 total);
    // The log could not be written (once a session); what it misses is not decoded either.
    void LogFailed(const QString& error);

  private:
    decoding::CaptureDecoder::Hooks WrapHooks(decoding::CaptureDecoder::Hooks hooks);
    void StopRunning(bool report);
    // Appends to the log; false and LogFailed (once) when this or an earlier write or sync
    // failed. True without a log.
    bool AppendToLog(QByteArrayView frames);
    void SetLogFailed(const QString& error);

    KissTcpLink* link_;
    ReceptionFramer framer_;
    CaptureLog log_;
    decoding::CaptureDecoder decoder_;
    QByteArray pending_;
    QTimer syncTimer_;
    bool running_ = false;
    bool logFailed_ = false;
    QString logError_;
    bool createdLog_ = false;
    std::uint64_t frames_ = 0;
    std::uint64_t received_ = 0;
    std::uint64_t records_ = 0;
    std::uint64_t rejected_ = 0;
};

}  // namespace veltara::live
