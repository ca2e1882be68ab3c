// What a live session receives, written into the mission archive as well as into its capture
// log: the decoder's frames (time stamps included) go to a thread of the writer's own, which
// stores them through the archive's import logic in one transaction at least every second.
//
// A failing archive (it cannot be opened, the disk is full, the server has gone) stops neither
// the session nor its log: Failed says what went wrong, the frames of that moment stay only in
// the log (an import of the log brings them in later), and the writer tries again with the next
// frames. Made and used on the session's thread; Failed arrives there too.
#pragma once

#include <QObject>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "decoding/capture_decoder.h"

namespace veltara::live {

class ArchiveWriter final : public QObject {
    Q_OBJECT

  public:
    // How long frames wait at most before they are committed.
    static constexpr int kCommitIntervalMs = 250;
    // Frames waiting beyond this many bytes (an archive far slower than the modem) are dropped
    // from the archive, not from the log, and said.
    static constexpr std::size_t kMaxWaitingBytes = std::size_t{64} << 20;

    // archive: the text OpenArchive takes; station: the name receptions are stored under;
    // source: what they came from ("live HOST:PORT").
    ArchiveWriter(std::string archive, std::string station, std::string source,
                  QObject* parent = nullptr);
    // Writes what is waiting, then ends its thread.
    ~ArchiveWriter() override;

    // One KISS frame as the decoder read it, command byte first.
    void Add(std::span<const std::uint8_t> frame);
    // Writes what is waiting now and returns when it is written (or failed).
    void Flush();

    // Why the last write failed; empty when it succeeded (or none was made yet).
    QString Error() const;
    // Frames committed so far (time stamps not counted).
    std::uint64_t FramesWritten() const;
    std::uint64_t Commits() const;

  signals:
    // The archive failed, or failed otherwise than before; text in words for the user.
    void Failed(const QString& text);
    // A write succeeded after a failure.
    void Recovered();

  private:
    void Run();
    // Writes bytes (whole KISS frames) on the writer's thread; stamp: the time-stamp frame
    // current before them, for an archive opened afresh.
    void Write(std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& stamp);

    const std::string archive_;
    const std::string station_;
    const std::string source_;

    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::vector<std::uint8_t> waiting_;
    std::vector<std::uint8_t> currentStamp_;  // the last time-stamp frame added
    std::vector<std::uint8_t> batchStamp_;    // the one current before waiting_
    bool stop_ = false;
    std::uint64_t flushAsked_ = 0;
    std::uint64_t flushDone_ = 0;
    std::condition_variable flushed_;
    bool dropping_ = false;
    QString error_;
    std::uint64_t framesWritten_ = 0;
    std::uint64_t commits_ = 0;

    // The thread's own.
    struct State;
    std::unique_ptr<State> state_;
    std::thread thread_;
};

// hooks, which still get everything they got, with every frame the decoder reads queued to
// writer as well (frames spoilt by an escape are left out, as an import leaves them out).
decoding::CaptureDecoder::Hooks ArchiveLiveFrames(decoding::CaptureDecoder::Hooks hooks,
                                                  ArchiveWriter& writer);

}  // namespace veltara::live
