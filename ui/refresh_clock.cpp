/*
 * Runs the window's redraws from one QTimer. Register appends a part and returns its index as its
 * Id, and no shown code removes a part, so Ids stay valid. MarkDue, MarkDueIn and KeepDue set a
 * part's due flag and earliest time, then start the timer. Tick runs each part whose time and
 * minimum interval allow, and stops the timer once nothing is due. All times come from now_.
 */
#include "ui/refresh_clock.h"

#include <QElapsedTimer>
#include <algorithm>
#include <memory>
#include <utility>

namespace veltara::ui {

RefreshClock::RefreshClock(QObject* parent, std::function<qint64()> now)
    : QObject(parent), now_(std::move(now)) {
    // Without a given clock, a QElapsedTimer started here counts from construction; the shared_ptr
    // keeps it alive inside the copyable std::function.
    if (!now_) {
        auto since = std::make_shared<QElapsedTimer>();
        since->start();
        now_ = [since] { return since->elapsed(); };
    }
    timer_.setInterval(kPeriodMs);
    connect(&timer_, &QTimer::timeout, this, &RefreshClock::Tick);
}

RefreshClock::Id RefreshClock::Register(std::function<void()> redraw, qint64 minIntervalMs) {
    Part part;
    part.redraw = std::move(redraw);
    part.minInterval = std::max<qint64>(minIntervalMs, 0);
    parts_.push_back(std::move(part));
    return parts_.size() - 1;
}

void RefreshClock::MarkDue(Id id) {
    MarkDueIn(id, 0);
}

void RefreshClock::MarkDueIn(Id id, qint64 delayMs) {
    Part& part = parts_.at(id);
    const qint64 at = now_() + std::max<qint64>(delayMs, 0);
    // An earlier pending time wins: due at 100, then marked for 150, it keeps 100. A part not yet
    // due takes the new time outright.
    part.notBefore = part.due ? std::min(part.notBefore, at) : at;
    part.due = true;
    Start();
}

void RefreshClock::KeepDue(Id id) {
    parts_.at(id).keepDue = true;
    MarkDue(id);
}

void RefreshClock::Cancel(Id id) {
    Part& part = parts_.at(id);
    part.due = false;
    part.keepDue = false;
}

bool RefreshClock::IsDue(Id id) const {
    return parts_.at(id).due;
}

void RefreshClock::Start() {
    if (!timer_.isActive()) {
        timer_.start();
    }
}

void RefreshClock::Tick() {
    const qint64 now = now_();
    // By index: a redraw may mark parts due (itself included) or register new ones; those wait
    // for the next tick.
    const std::size_t count = parts_.size();
    for (std::size_t i = 0; i < count; ++i) {
        Part& part = parts_[i];
        // The interval check is skipped before the first run, when lastRun is -1.
        if (!part.due || now < part.notBefore ||
            (part.lastRun >= 0 && now - part.lastRun < part.minInterval)) {
            continue;
        }
        // A KeepDue part stays due, so it runs again on a later tick once its interval has passed.
        part.due = part.keepDue;
        part.notBefore = 0;
        part.lastRun = now;
        const auto redraw = part.redraw;  // the vector may grow while it runs
        redraw();
    }
    // The check covers parts made due by the redraws just run, so their marks keep the timer
    // going.
    if (std::none_of(parts_.begin(), parts_.end(), [](const Part& part) { return part.due; })) {
        timer_.stop();
    }
}

}  // namespace veltara::ui
