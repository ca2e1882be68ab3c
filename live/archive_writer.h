// What a live session receives, written into the mission archive as well as into its capture
// log: the frames the decoder hears (decoding/heard_frame.h), each with its own reception time,
// go to a worker of the writer's own, which stores them through the archive's import logic in
// one transaction at least every second.
//
// A failing archive (it cannot be opened, the disk is full, the server has gone) stops neither
// the session nor its log: Failed says what went wrong, the frames of that moment stay only in
// the log (an import of the log brings them in later), and the writer tries again with the next
// frames. Made on the session's thread, where Failed and Recovered arrive; Add comes from the
// thread that decodes the session (a thread of the session's own in the window).
#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "decoding/capture_decoder.h"
#include "decoding/heard_frame.h"
#include "decoding/worker.h"

namespace veltara::live {

class ArchiveWriter final : public QObject {
    Q_OBJECT

  public:
    // How long frames wait at most before they are committed.
    static constexpr int kCommitIntervalMs = 250;
    // Frames waiting beyond this many bytes (an archive far slower than the modem) are dropped
    // from the archive, not from the log, and said.
    static constexpr std::size_t kMaxWaitingBytes = std::size_t{64} << 20;
    // How long the end of a writer waits for its last write. A server that does not answer
    // (a connection that hangs) then has its wait ended, within kAbandonWait. The writer's
    // worker is joined in any case: no thread outlives the writer, so a wait that cannot be
    // ended (a name lookup of the system's) holds the end of the writer until the system's
    // resolver gives up.
    static constexpr std::chrono::milliseconds kEndWait{3000};
    static constexpr std::chrono::milliseconds kAbandonWait{1000};
    // The archive's own journal (SQLite's write-ahead log) is kept within about this many
    // bytes: the writer commits every second for as long as a station runs.
    static constexpr std::uint64_t kJournalBytes = std::uint64_t{4} << 20;

    // archive: the text OpenArchive takes; station: the name receptions are stored under;
    // source: what they came from ("live HOST:PORT").
    ArchiveWriter(std::string archive, std::string station, std::string source,
                  QObject* parent = nullptr);
    // Writes what is waiting, waiting for it at most kEndWait.
    ~ArchiveWriter() override;

    // One frame as the decoder heard it; its bytes are copied.
    void Add(const decoding::HeardFrame& frame);
    // Writes what is waiting now and returns when it is written (or failed), or after wait.
    // False when the wait ran out first.
    bool Flush(std::chrono::milliseconds wait = std::chrono::milliseconds::max());

    // Why the last write failed; empty when it succeeded (or none was made yet).
    QString Error() const;
    // Frames committed so far.
    std::uint64_t FramesWritten() const;
    // Frames given to Add so far: those that FramesWritten lacks
    // failed, were left out while the archive fell behind, or still wait.
    std::uint64_t FramesAdded() const;
    // How long the write under way has waited for the archive (a locked file, a server that
    // does not answer), or zero. Beyond kStallLimit it counts as failed for the user: its
    // frames, and those queued behind it, may never arrive.
    std::chrono::milliseconds Waiting() const;
    static constexpr std::chrono::milliseconds kStallLimit{10000};
    bool Stalled() const { return Waiting() >= stallLimit_; }
    // Tests shorten the limit.
    void SetStallLimit(std::chrono::milliseconds limit) { stallLimit_ = limit; }
    std::uint64_t Commits() const;

  signals:
    // The archive failed, or failed otherwise than before; text in words for the user.
    void Failed(const QString& text);
    // A write succeeded after a failure.
    void Recovered();

  private:
    // What the writer and its worker's job share.
    struct Shared;
    // A frame added and not yet written: the HeardFrame's parts, owned.
    struct QueuedFrame {
        std::vector<std::uint8_t> bytes;
        std::string stampText;
        decoding::KissType type;
        std::uint64_t offset = 0;
        std::uint64_t line = 0;
        bool record = false;
    };
    static void Run(const std::shared_ptr<Shared>& shared);
    static void Write(Shared& shared, const std::vector<QueuedFrame>& frames);
    static void Notify(Shared& shared, const QString* failure);

    std::shared_ptr<Shared> shared_;
    std::chrono::milliseconds stallLimit_ = kStallLimit;
    // Runs the one long job that writes (Run) until the writer ends; owned by the writer and
    // declared last, so that it is joined before anything the job reads goes.
    decoding::Worker worker_{1, 1};
};

// hooks, which still get everything they got, with every frame the decoder hears queued to
// writer as well (OnHeard: time stamps and frames spoilt by an escape are none).
decoding::CaptureDecoder::Hooks ArchiveLiveFrames(decoding::CaptureDecoder::Hooks hooks,
                                                  ArchiveWriter& writer);

}  // namespace veltara::live
