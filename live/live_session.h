// A live pass: the KISS link to the modem, the capture log and the decoder, joined so that the
// bytes written to the log are exactly the bytes decoded. The records of a session are
// therefore the records that opening its log gives, time stamps included.
//
// The decoder decodes one stream that has not ended: the frames of every connection of the
// session, as the log holds them.
//
// Threads: the session is owned by and used on one thread, its own, where the link receives
// and the log is written. The decoding runs there too, unless DecodeOnWorker() moved it to a
// thread of the session's own (the window: its thread then only receives and logs). The bytes
// logged are handed to that thread in order, so the decoder still sees exactly the log; the
// sink and the hooks are then called on it, and whoever reads the sink on another thread reads
// only what the sink has published (a RecordStore's RecordCount()). The counters may be read
// on any thread; Decoded, like every signal, arrives on the session's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>

#include <QObject>
#include <QString>
#include <QTimer>

#include "decoding/capture_decoder.h"
#include "decoding/worker.h"
#include "live/capture_log.h"
#include "live/kiss_tcp_link.h"
#include "live/reception_framer.h"

namespace veltara::live {

class LiveSession : public QObject {
    Q_OBJECT

  public:
    // With a decoding thread, the bytes logged within this long go to it together: a modem's
    // thousand frames a second cost the session's thread a few hand-overs, not a thousand.
    static constexpr int kHandOverMs = 5;

    // sink and the hooks receive what the decoder finds; sink outlives the session.
    LiveSession(decoding::RecordSink& sink, decoding::CaptureDecoder::Hooks hooks,
                QObject* parent = nullptr);
    LiveSession(decoding::RecordSink& sink, decoding::CaptureDecoder::Hooks hooks,
                ReceptionFramer::Clock clock, QObject* parent = nullptr);
    // Waits for the decoding of everything received.
    ~LiveSession() override;

    // Decodes on a thread of the session's own from now on; before the first Receive.
    void DecodeOnWorker();

    // Opens the log (logPath empty: no log) and starts connecting; false with error when the
    // log cannot be written. A log that this session made is removed again when the session
    // ends and the log is still empty (no peer reached, or nothing received from it).
    bool Start(const QString& host, quint16 port, const QString& logPath, QString& error);
    // Ends the link and closes the log; what was received stays decoded and logged, and is
    // decoded when Stop returns. LogFailed when the last of the log could not be handed to the
    // disk.
    void Stop();

    bool IsRunning() const { return running_; }
    QString Peer() const { return link_->Peer(); }
    QString LogPath() const { return log_.IsOpen() ? log_.Path() : QString(); }
    // Why the log failed (it stays failed until the session ends), or empty. From then on
    // nothing more is decoded: the records of a session are those of its log.
    QString LogError() const { return logError_; }
    // The log that the last Stop removed because it held nothing, or empty.
    QString RemovedEmptyLog() const { return removedLog_; }
    // The counters of the decoder's side grow as it decodes: from any thread, each read is
    // a count the decoder has reached (the sink holds at least those records).
    // Frames decoded, the time stamps that the session put before frames included.
    std::uint64_t Frames() const { return frames_.load(std::memory_order_acquire); }
    // Frames that the modem sent (whole ones); on the session's thread.
    std::uint64_t ReceivedFrames() const { return received_; }
    std::uint64_t Records() const { return records_.load(std::memory_order_acquire); }
    // Frames decoded and not stored (not telemetry of the satellite, too short...).
    std::uint64_t RejectedFrames() const { return rejected_.load(std::memory_order_acquire); }
    // Frames longer than ReceptionFramer::kMaxFrameBytes, neither logged nor decoded; on the
    // session's thread.
    std::uint64_t DroppedFrames() const { return framer_.DroppedFrames(); }
    KissTcpLink& Link() { return *link_; }
    CaptureLog& Log() { return log_; }

    // Logs bytes as if the link had received them (the link's own path) and decodes them, or
    // hands them to the decoding thread.
    void Receive(QByteArrayView bytes);
    // Returns once everything received so far is decoded (at once without a decoding
    // thread); Decoded may still be on its way.
    void WaitForDecoding();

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
    // The sink had no memory for a record, or the decoding threw (error says which): nothing
    // more is decoded (the log goes on).
    void DecodingStopped(const QString& error);

  private:
    decoding::CaptureDecoder::Hooks WrapHooks(decoding::CaptureDecoder::Hooks hooks);
    void StopRunning(bool report);
    // Appends to the log; false and LogFailed (once) when this or an earlier write or sync
    // failed. True without a log.
    bool AppendToLog(QByteArrayView frames);
    void SetLogFailed(const QString& error);
    // Decodes logged bytes, or keeps them for the next hand-over to the decoding thread.
    void Decode(QByteArrayView logged);
    void HandOver();
    // The decoding thread's job: decodes what waits until nothing does.
    void DecodeWaiting();
    // Feeds the decoder; false (said once) when the sink ran out of memory.
    bool Feed(QByteArrayView logged);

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
    QString removedLog_;
    std::uint64_t received_ = 0;
    // Written by the decoder's side only.
    std::atomic<std::uint64_t> frames_ = 0;
    std::atomic<std::uint64_t> records_ = 0;
    std::atomic<std::uint64_t> rejected_ = 0;
    std::atomic<bool> outOfMemory_ = false;

    // With a decoding thread: the logged bytes that wait for it, and whether a job to decode
    // them is queued or running (both under waitingLock_); a Decoded is on its way.
    std::mutex waitingLock_;
    QByteArray waiting_;
    bool decodeQueued_ = false;
    QTimer handOver_;  // a hand-over to the decoding thread is due
    std::atomic<bool> decodedPosted_ = false;
    std::future<void> decoding_;  // the newest job, the session's thread's
    // Declared last: it ends (its job done) before what the job uses goes.
    std::unique_ptr<decoding::Worker> decoderThread_;
};

}  // namespace veltara::live
