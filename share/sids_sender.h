// Sends received frames to a SiDS server, one POST per frame (sids_form.h), in the order they
// were heard, on a worker of its own: whoever queues a frame never waits for the network. The
// network's replies arrive as events, so the worker's one job runs an event loop of that
// thread's own (not the caller's) for as long as the sender lives.
//
// A 2xx answer is a frame shared. A 3xx or 4xx answer is a frame the server refuses: it is not
// sent again, and the refusal stays in the status until the sender goes. A 5xx answer, a
// timeout or a network failure is tried again after 1, 2, 4 ... 30 s, the frames behind it
// waiting, so that the server gets them in order. The queue holds at most queueLimit frames;
// beyond it the oldest frame not yet sent is dropped and counted.
//
// A server is not trusted: of an answer's body only the first kAnswerBodyKept bytes are read
// (the request is then ended), its texts reach the status without control and format
// characters and cut to one line, and only the first few kinds of refusal are kept.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "decoding/worker.h"
#include "share/sids_settings.h"

namespace veltara::share {

struct SenderOptions {
    int firstRetryMs = 1000;
    int longestRetryMs = 30000;
    int timeoutMs = 30000;  // without an answer, a request counts as lost
    // Tries of one frame before it counts as failed; 0: until it goes through (a live pass,
    // where the bounded queue keeps the waiting in check).
    int maxAttempts = 0;
    // A failed frame fails every queued one with it: a server that stays away for the tries of
    // one frame would take hours to try each of a pass's frames in turn.
    bool failRestWithFrame = false;
    std::size_t queueLimit = 10000;
};

struct SenderCounts {
    std::uint64_t sent = 0;
    std::uint64_t refused = 0;
    std::uint64_t failed = 0;
    std::uint64_t dropped = 0;  // queue full
    std::uint64_t pending = 0;  // queued or on the way
};

// Bytes of an answer's body that are read; the rest is never taken off the connection.
inline constexpr qsizetype kAnswerBodyKept = 4096;
// Kinds of refusal (status and text) that are kept and said; others are only counted.
inline constexpr std::size_t kRefusalKindsKept = 4;

struct RefusalKind {
    int status = 0;
    QString text;  // the server's, fit for one status line
    std::uint64_t frames = 0;
};

// What became of the frames so far and what is wrong now; a copy, taken under the sender's lock.
struct SenderState {
    QString server;  // as ServerName() gives it
    SenderCounts counts;
    std::vector<RefusalKind> refusals;  // at most kRefusalKindsKept, in the order first met
    QString lastRefusal;                // the text of the latest refusal, of any kind
    // The last try of the frame on the way went wrong, said as what the server did ("answered
    // 503 busy", "refused the connection", "did not answer within 30 s"...), and what follows
    // ("retrying in 4 s", "gave up 3 frames"); both empty once the server answers again.
    QString trouble;
    QString troubleThen;
};

// The status line's text: "Shared 74 frames with HOST", then what went wrong, which stays
// until it is over ("; refused 3 frames: TEXT" for the session, "; answered 503 busy -
// retrying in 4 s" until an answer comes), then "(N frames dropped: queue full)". Before any
// frame is shared it opens with "SiDS server HOST" instead; empty before anything happened.
QString StatusText(const SenderState& state);
// True when the text says something went wrong (a refusal, a trouble, dropped frames).
bool HasProblem(const SenderState& state);

// A server's text made fit for a terminal or a status line: control and format characters
// (bidirectional overrides, zero-width characters) removed, white space made single spaces, at
// most maxLength characters ("..." after a cut).
QString OneLineText(const QString& text, qsizetype maxLength = 200);

class SidsWorker;
struct SidsQueue;

class SidsSender : public QObject {
    Q_OBJECT

  public:
    explicit SidsSender(const SidsSettings& settings, const SenderOptions& options = {},
                        QObject* parent = nullptr);
    // Ends the worker's loop and joins it; frames not yet sent are not sent.
    ~SidsSender() override;

    // From any thread: queues an AX.25 frame (no KISS) received at millisecondsUtc.
    void Enqueue(std::span<const std::uint8_t> ax25, qint64 millisecondsUtc);
    // From any thread.
    SenderCounts Counts() const;
    SenderState State() const;
    QString StatusText() const { return share::StatusText(State()); }
    const SidsSettings& Settings() const { return settings_; }
    QString Server() const { return ServerName(settings_.url); }

  signals:
    // StatusText() changed; text is it.
    void StatusChanged(const QString& text);
    // A line worth saying once, as it happens: "SiDS server HOST refused a frame: TEXT" (the
    // first of each kind kept), "SiDS server HOST answered 503 busy - retrying in 2 s" (a new
    // trouble, or the first after an answer), "SiDS server HOST answers again".
    void Said(const QString& line);
    // Counts changed.
    void Progress();
    // Everything queued has been answered or given up.
    void Idle();

  private:
    // The worker's job: makes the SidsWorker on the worker's thread and runs its events there.
    static void Serve(SidsSender* sender, const SidsSettings& settings,
                      const SenderOptions& options, const std::shared_ptr<SidsQueue>& queue);

    SidsSettings settings_;
    std::shared_ptr<SidsQueue> queue_;
    // Owned by the sender and declared last: joined before the queue and the signals' receiver
    // go. Its one job (Serve) lasts as long as the sender.
    decoding::Worker worker_{1, 1};
};

}  // namespace veltara::share
