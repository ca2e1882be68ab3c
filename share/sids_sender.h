// Sends received frames to a SiDS server, one POST per frame (sids_form.h), in the order they
// were heard, on a thread of its own: whoever queues a frame never waits for the network.
//
// A 2xx answer is a frame shared. A 3xx or 4xx answer is a frame the server refuses: it is not
// sent again, and each kind of refusal (status and text) is said once. A 5xx answer, a timeout
// or a lost connection is tried again after 1, 2, 4 ... 30 s, the frames behind it waiting, so
// that the server gets them in order. The queue holds at most queueLimit frames; beyond it the
// oldest frame not yet sent is dropped and counted.
#pragma once

#include <QObject>
#include <QString>
#include <QThread>
#include <cstdint>
#include <memory>
#include <span>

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

class SidsWorker;
struct SidsQueue;

class SidsSender : public QObject {
    Q_OBJECT

  public:
    explicit SidsSender(const SidsSettings& settings, const SenderOptions& options = {},
                        QObject* parent = nullptr);
    // Stops the thread; frames not yet sent are not sent.
    ~SidsSender() override;

    // From any thread: queues an AX.25 frame (no KISS) received at millisecondsUtc.
    void Enqueue(std::span<const std::uint8_t> ax25, qint64 millisecondsUtc);
    // From any thread.
    SenderCounts Counts() const;
    const SidsSettings& Settings() const { return settings_; }
    QString Server() const { return ServerName(settings_.url); }

  signals:
    // The status line's text: "Shared 12 frames with HOST", "SiDS server HOST refused 3
    // frames: TEXT", "SiDS server HOST unreachable - retrying"; a count of dropped frames
    // follows when there are any.
    void StatusChanged(const QString& text);
    // The first refusal of its kind, with the server's text.
    void Refused(const QString& text);
    // Counts changed.
    void Progress();
    // Everything queued has been answered or given up.
    void Idle();

  private:
    void Report(const QString& text);

    SidsSettings settings_;
    std::shared_ptr<SidsQueue> queue_;
    QThread thread_;
    SidsWorker* worker_;  // lives on thread_, deleted when it finishes
};

}  // namespace veltara::share
