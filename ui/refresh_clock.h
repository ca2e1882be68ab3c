// The one clock that decides when the window's parts are redrawn. A part registers its redraw
// once, then marks it due whenever there is something new to show; each tick runs every due
// redraw once, as far as its own minimum interval allows. The clock's timer runs only while
// something is due, so an idle window wakes no one.
#pragma once

#include <QObject>
#include <QTimer>
#include <cstddef>
#include <functional>
#include <vector>

namespace veltara::ui {

class RefreshClock final : public QObject {
  public:
    using Id = std::size_t;
    // Fast enough for the growing view of a live pass (a modem may deliver a thousand frames a
    // second), and slow enough that a burst of them is shown in one redraw.
    static constexpr int kPeriodMs = 20;

    // now: milliseconds on a steady clock; a test passes its own.
    explicit RefreshClock(QObject* parent = nullptr, std::function<qint64()> now = {});

    // redraw runs at most once every minIntervalMs (counted from its last run).
    Id Register(std::function<void()> redraw, qint64 minIntervalMs = 0);
    // The redraw runs at the next tick its minimum interval allows.
    void MarkDue(Id id);
    // The same, but not before delayMs from now (unless it was due earlier already).
    void MarkDueIn(Id id, qint64 delayMs);
    // Due again after every run, until Cancel: a text that goes on changing by itself.
    void KeepDue(Id id);
    // Not due any more (also ends KeepDue).
    void Cancel(Id id);
    bool IsDue(Id id) const;
    // Whether the clock's timer runs (something is due).
    bool Ticking() const { return timer_.isActive(); }
    // One tick: runs each due redraw whose time has come, once; stops the timer when nothing
    // is due any more.
    void Tick();

  private:
    struct Part {
        std::function<void()> redraw;
        qint64 minInterval = 0;
        qint64 lastRun = -1;  // never
        qint64 notBefore = 0;
        bool due = false;
        bool keepDue = false;
    };

    void Start();

    std::function<qint64()> now_;
    QTimer timer_;
    std::vector<Part> parts_;
};

}  // namespace veltara::ui
