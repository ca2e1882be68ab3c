// Limit events: when a quantity left the range that limits.ini gives it, and how far.
//
// An event is a run of consecutive records in which one field stays in one limit state
// (yellow-low, red-low, yellow-high or red-high). A value that worsens from yellow to red, or
// eases from red back to yellow, ends one event and starts the next, so the list reads as the
// field's history and the newest event of a field always names the state it is in now: "Batt
// Volt red-low since 08:31:02 UTC" means red since that moment, not yellow since some earlier
// one. A value beyond both a yellow and a red threshold is red (StateOf). Events also end
// where a pass ends: a quantity not heard for hours is not known to have stayed beyond.
//
// Events are listed in the order they started; events that start at the same record in field
// order. The list grows record by record, so a live session sees each event as it starts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "decoding/field_table.h"
#include "decoding/limits.h"
#include "decoding/passes.h"
#include "decoding/record_store.h"
#include "decoding/time_stamp.h"

namespace veltara::decoding {

struct LimitEvent {
    int field = 0;  // index into FieldTable
    LimitState state = LimitState::None;
    std::size_t firstRecord = 0;  // 1-based, inclusive
    std::size_t lastRecord = 0;
    // Reception times of the first and last record (milliseconds since 1970 UTC), empty for a
    // record without one.
    std::optional<std::int64_t> firstTime;
    std::optional<std::int64_t> lastTime;
    // The value furthest beyond the threshold: the lowest of a low state, the highest of a
    // high one; the first record that had it.
    double worst = 0;
    std::size_t worstRecord = 0;
    // The last record added is still in this event: during a live pass it is going on, at the
    // end of a load the records ended before it did.
    bool open = false;

    std::size_t Records() const { return lastRecord - firstRecord + 1; }
};

// "Batt Volt red-low since 08:31:02 UTC"; "since record 1234" for a first record without a
// reception time.
std::string SinceText(const LimitEvent& event);

// Used from one thread: its owner's. Keeps its own copy of the limits.
class LimitEventScanner {
  public:
    explicit LimitEventScanner(const LimitTable& limits);

    // Adds the next record (number RecordCount() + 1) from its kept frame bytes (position 18
    // onward) and reception time; startsPass ends every event before it. Returns how many
    // events it started: they are the last ones of Events().
    std::size_t AddRecord(std::span<const std::uint8_t> logBytes,
                          std::optional<std::int64_t> receptionTime, bool startsPass);

    // Adds the store's records after RecordCount(), up to those that passes has seen when
    // given (bring the split up to date first). Returns the index of the first event that it
    // started; Events().size() when none.
    std::size_t CatchUp(const RecordStore& store, const PassSplitter* passes);

    std::size_t RecordCount() const { return count_; }
    const std::vector<LimitEvent>& Events() const { return events_; }
    // The event that started last and is still open; null when none is.
    const LimitEvent* NewestOpen() const;

    // Forgets every record and event; the limits stay.
    void Clear();

  private:
    static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

    void CloseAll();
    // TimeOf() gives the record's reception time; it is asked at most once, and only when the
    // record starts or extends an event: most records are in range and need no time at all.
    template <class TimeOf>
    std::size_t Add(std::span<const std::uint8_t> logBytes, TimeOf&& timeOf, bool startsPass);

    LimitTable limits_;
    std::vector<int> watched_;  // the fields with any threshold
    std::vector<LimitEvent> events_;
    std::array<std::size_t, kFieldCount> open_{};  // index into events_ per field, or kNone
    std::size_t count_ = 0;
    ReceptionTimeReader times_;
    // While CatchUp runs: the events that ended, whose last time is still to be read.
    bool deferLastTimes_ = false;
    std::vector<std::size_t> stale_;
};

}  // namespace veltara::decoding
