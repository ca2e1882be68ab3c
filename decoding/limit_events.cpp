/*
 * Follows the limit states of the fields that have thresholds, one log record at a time, and keeps
 * as events the runs of records in which a field stays in one non-None state. open_ holds, for
 * each field, the index in events_ of its open event or kNone. A change of state closes the open
 * event and may open a new one, and a record that starts a pass closes them all. Records come one
 * by one through AddRecord or in bulk from a store through CatchUp, which defers reading last
 * times until its end, through stale_. Clear resets everything for a fresh scan.
 */
#include "decoding/limit_events.h"

#include <algorithm>

namespace veltara::decoding {

namespace {

// Chooses the direction of "worst": the lowest value for low states and the highest for high ones.
bool IsLow(LimitState state) {
    return state == LimitState::YellowLow || state == LimitState::RedLow;
}

}  // namespace

// Uses the time of day of the first record when it is known, and otherwise the record number, such
// as "... since record 17".
std::string SinceText(const LimitEvent& event) {
    std::string text(FieldTable[static_cast<std::size_t>(event.field)].caption);
    text.append(" ").append(LimitStateName(event.state)).append(" since ");
    if (event.firstTime) {
        text.append(TimeOfDayText(*event.firstTime)).append(" UTC");
    } else {
        text.append("record ").append(std::to_string(event.firstRecord));
    }
    return text;
}

LimitEventScanner::LimitEventScanner(const LimitTable& limits) : limits_(limits) {
    limits_.warnings.clear();
    for (int n = 0; n < kFieldCount; ++n) {
        // Only fields with at least one threshold are watched, so a field without limits never
        // opens an event.
        if (limits_.Of(n).Any()) {
            watched_.push_back(n);
        }
    }
    open_.fill(kNone);
}

void LimitEventScanner::CloseAll() {
    for (std::size_t& index : open_) {
        if (index != kNone) {
            events_[index].open = false;
            if (deferLastTimes_) {
                stale_.push_back(index);
            }
            index = kNone;
        }
    }
}

template <class TimeOf>
std::size_t LimitEventScanner::Add(std::span<const std::uint8_t> logBytes, TimeOf&& timeOf,
                                   bool startsPass) {
    // count_ is incremented first, so record numbers start at 1.
    const std::size_t record = ++count_;
    if (startsPass) {
        CloseAll();
    }
    // The reception time is read at most once per record, and only when an event needs it; the
    // outer optional tells "not yet read" apart from "read, but no time".
    std::optional<std::optional<std::int64_t>> time;
    const auto receptionTime = [&] {
        if (!time) {
            time = timeOf();
        }
        return *time;
    };
    std::size_t started = 0;
    for (const int n : watched_) {
        const double value = DecodeLogField(logBytes, n);
        const LimitState state = StateOf(limits_.Of(n), value);
        std::size_t& index = open_[static_cast<std::size_t>(n)];
        if (index != kNone) {
            LimitEvent& event = events_[index];
            if (event.state == state) {
                event.lastRecord = record;
                if (!deferLastTimes_) {
                    event.lastTime = receptionTime();
                }
                if (IsLow(state) ? value < event.worst : value > event.worst) {
                    event.worst = value;
                    event.worstRecord = record;
                }
                continue;
            }
            event.open = false;
            if (deferLastTimes_) {
                stale_.push_back(index);
            }
            index = kNone;
        }
        // A changed state opens its new event at the same record that closed the old one.
        if (state != LimitState::None) {
            index = events_.size();
            const auto at = receptionTime();
            events_.push_back(LimitEvent{n, state, record, record, at, at, value, record, true});
            ++started;
        }
    }
    // The count of events opened by this record.
    return started;
}

std::size_t LimitEventScanner::AddRecord(std::span<const std::uint8_t> logBytes,
                                         std::optional<std::int64_t> receptionTime,
                                         bool startsPass) {
    return Add(
        logBytes, [&] { return receptionTime; }, startsPass);
}

// Adds the store's records after the last one scanned, no further than the pass splitter knows of,
// and returns the index in events_ of the first event added. With count_ 10 and a pass that starts
// at record 8, PassOf(11) names that pass, so the next one is taken.
std::size_t LimitEventScanner::CatchUp(const RecordStore& store, const PassSplitter* passes) {
    const std::size_t firstNew = events_.size();
    std::size_t count = store.RecordCount();
    if (passes != nullptr) {
        count = std::min(count, passes->RecordCount());
    }
    if (count <= count_) {
        return firstNew;
    }
    // The next pass start at or after the first record added here.
    std::size_t nextPass = 0;
    if (passes != nullptr) {
        nextPass = passes->PassOf(count_ + 1);
        if (passes->Passes()[nextPass].firstRecord < count_ + 1) {
            ++nextPass;
        }
    }
    // A run of records in one state needs the time of its last record only: it is read once
    // the run ends, or at the end of this call for the runs still going on.
    deferLastTimes_ = true;
    for (std::size_t i = count_ + 1; i <= count; ++i) {
        bool startsPass = false;
        if (passes != nullptr && nextPass < passes->Passes().size() &&
            passes->Passes()[nextPass].firstRecord == i) {
            startsPass = true;
            ++nextPass;
        }
        Add(
            store.LogBytes(i), [&] { return times_.Read(store.TimeStamp(i)); }, startsPass);
    }
    for (const std::size_t index : open_) {
        if (index != kNone) {
            stale_.push_back(index);
        }
    }
    // Each event that closed or is still open during this call gets the time of its last record,
    // read once.
    for (const std::size_t index : stale_) {
        LimitEvent& event = events_[index];
        event.lastTime = times_.Read(store.TimeStamp(event.lastRecord));
    }
    stale_.clear();
    deferLastTimes_ = false;
    return firstNew;
}

// Searches from the back, so this returns the open event started most recently, or null when none
// is open.
const LimitEvent* LimitEventScanner::NewestOpen() const {
    for (auto it = events_.rbegin(); it != events_.rend(); ++it) {
        if (it->open) {
            return &*it;
        }
    }
    return nullptr;
}

void LimitEventScanner::Clear() {
    events_.clear();
    open_.fill(kNone);
    stale_.clear();
    count_ = 0;
    times_ = {};
}

}  // namespace veltara::decoding
