// Passes: the stretches of a load that one contact with the satellite gave. The ground station
// hears the satellite for some minutes at a time, hours apart, and a load often holds several
// such contacts in one file or one per file. A new pass starts
// - where the reception time jumps by more than ten minutes from the record before that had a
//   time (forward or back: files given out of order are contacts apart as well), and
// - at the first record of every file that starts without a time stamp carried over from the
//   file before: nothing then says that its records follow on from the earlier ones.
// Records without a reception time stay in the pass they come in; a pass of such records only
// has no start or end time.
//
// The split grows record by record, so the window can keep it up to date during a live pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "decoding/record_store.h"
#include "decoding/time_stamp.h"

namespace veltara::decoding {

inline constexpr std::int64_t kPassGapMilliseconds = 10 * 60 * 1000;

struct Pass {
    std::size_t firstRecord = 0;  // record numbers, 1-based, inclusive
    std::size_t lastRecord = 0;
    // The earliest and the latest reception time of its records (milliseconds since 1970 UTC);
    // empty when none of them has a time.
    std::optional<std::int64_t> start;
    std::optional<std::int64_t> end;

    std::size_t Records() const { return lastRecord - firstRecord + 1; }
    std::optional<std::int64_t> DurationMilliseconds() const;
};

// Used from one thread: its owner's.
class PassSplitter {
  public:
    // Says that the records from firstRecord on come from a new file. timeStampCarriedOver:
    // the decoder held a reception time when the file began (CaptureDecoder::CurrentTimeStamp()
    // not empty before its first byte). Call before that record is added; a later call for the
    // same record (a file without records before it) replaces the earlier one.
    void BeginFile(std::size_t firstRecord, bool timeStampCarriedOver);

    // Adds the next record (number RecordCount() + 1) with its reception time; returns
    // whether it starts a new pass.
    bool AddRecord(std::optional<std::int64_t> receptionTime);
    bool AddRecord(std::string_view timeStamp) { return AddRecord(times_.Read(timeStamp)); }

    // Adds the store's records after RecordCount(). Returns the index of the first pass that
    // changed: the last one before when it grew, else the first new one; Passes().size() when
    // the store had nothing new.
    std::size_t CatchUp(const RecordStore& store);
    // The same up to record upTo at most: what a window may read while a load goes on (the
    // files the load has not yet announced must not be taken in before their BeginFile).
    std::size_t CatchUp(const RecordStore& store, std::size_t upTo);

    // The records added so far.
    std::size_t RecordCount() const { return count_; }
    const std::vector<Pass>& Passes() const { return passes_; }
    // The 0-based index of the pass that holds a record that was added; passes.size() for
    // any other number.
    std::size_t PassOf(std::size_t record) const;

    // Forgets every record and file (a new load).
    void Clear();

  private:
    struct FileStart {
        std::size_t firstRecord;
        bool carried;
    };

    std::vector<Pass> passes_;
    std::vector<FileStart> pendingFiles_;  // in record order, not yet reached
    std::size_t count_ = 0;
    std::optional<std::int64_t> lastTime_;  // of the last record of the last pass with one
    ReceptionTimeReader times_;
};

// "Go to time": the record received first at or after time (milliseconds since 1970 UTC), the
// first in record order of those that share that reception time; 0 when no record is that
// late. In a load whose files were given out of order this is the record nearest after the
// time, not a later one that merely comes first. Only the passes that the time falls into are
// read record by record.
std::size_t FirstRecordAtOrAfter(const RecordStore& store, std::span<const Pass> passes,
                                 std::int64_t time);

// The smallest and largest value of a quantity over a pass, and where they are.
struct Extremes {
    double min = 0;
    double max = 0;
    std::size_t minRecord = 0;  // the first record with that value; 0 for an empty range
    std::size_t maxRecord = 0;
};

// Over a column of values that the caller already holds (column[k] is record k + 1, as the
// chart's column), records first..last; records beyond the column are left out. NaN values
// are passed over.
Extremes ExtremesOf(std::span<const double> column, std::size_t first, std::size_t last);

// Field n over each pass, read from the store in one walk over its records (in blocks, so the
// memory taken stays small at a million records).
std::vector<Extremes> ExtremesOfPasses(const RecordStore& store, int n,
                                       std::span<const Pass> passes);

}  // namespace veltara::decoding
