/*
 * Splits records into passes and answers queries over a split. PassSplitter holds the passes found
 * so far, the file starts announced by BeginFile but not yet reached, the record count and the
 * last reception time. AddRecord uses up the pending file starts up to the new record and then
 * either opens a pass or extends the last one. CatchUp feeds stored records to AddRecord through a
 * ReceptionTimeReader. FirstRecordAtOrAfter and ExtremesOfPasses take a split and read the store
 * only where they need to.
 */
#include "decoding/passes.h"

#include <algorithm>
#include <cmath>

namespace veltara::decoding {

std::optional<std::int64_t> Pass::DurationMilliseconds() const {
    if (!start || !end) {
        return std::nullopt;
    }
    return *end - *start;
}

void PassSplitter::BeginFile(std::size_t firstRecord, bool timeStampCarriedOver) {
    if (firstRecord <= count_) {
        return;  // its records are in already: too late to split before them
    }
    // A file without records before this one: the newest word on a record counts.
    while (!pendingFiles_.empty() && pendingFiles_.back().firstRecord >= firstRecord) {
        pendingFiles_.pop_back();
    }
    pendingFiles_.push_back({firstRecord, timeStampCarriedOver});
}

bool PassSplitter::AddRecord(std::optional<std::int64_t> receptionTime) {
    const std::size_t record = ++count_;
    bool fileBreak = false;
    std::size_t reached = 0;
    // Every pending start at or before the new record is used up. fileBreak ends up describing the
    // last one reached, and it is true only when that start is exactly this record and carried no
    // time stamp over.
    while (reached < pendingFiles_.size() && pendingFiles_[reached].firstRecord <= record) {
        fileBreak = pendingFiles_[reached].firstRecord == record && !pendingFiles_[reached].carried;
        ++reached;
    }
    if (reached > 0) {
        pendingFiles_.erase(pendingFiles_.begin(),
                            pendingFiles_.begin() + static_cast<std::ptrdiff_t>(reached));
    }
    // The gap is measured in both directions, so a file whose times lie more than ten minutes
    // earlier also starts a pass.
    const bool jump = receptionTime && lastTime_ &&
                      (*receptionTime - *lastTime_ > kPassGapMilliseconds ||
                       *lastTime_ - *receptionTime > kPassGapMilliseconds);
    if (passes_.empty() || fileBreak || jump) {
        passes_.push_back(Pass{record, record, receptionTime, receptionTime});
        // The comparison restarts from the new pass's first record. If that record has no time,
        // the next record with a time cannot count as a jump.
        lastTime_ = receptionTime;
        return true;
    }
    Pass& pass = passes_.back();
    pass.lastRecord = record;
    if (receptionTime) {
        // The pass keeps the minimum and maximum time rather than the first and last, because
        // times may step back within the gap.
        if (!pass.start || *receptionTime < *pass.start) {
            pass.start = receptionTime;
        }
        if (!pass.end || *receptionTime > *pass.end) {
            pass.end = receptionTime;
        }
        lastTime_ = receptionTime;
    }
    return false;
}

std::size_t PassSplitter::CatchUp(const RecordStore& store) {
    return CatchUp(store, store.RecordCount());
}

std::size_t PassSplitter::CatchUp(const RecordStore& store, std::size_t upTo) {
    const std::size_t count = std::min(upTo, store.RecordCount());
    if (count <= count_) {
        return passes_.size();
    }
    const std::size_t before = passes_.size();
    // The first new record is added on its own so that its result decides which index is returned.
    // If it started a pass, that new pass is at index before; otherwise the previous last pass
    // grew and is at index before − 1. The loop then begins at the second new record, because
    // count_ has already advanced.
    const bool startedOne = AddRecord(times_.Read(store.TimeStamp(count_ + 1)));
    for (std::size_t i = count_ + 1; i <= count; ++i) {
        AddRecord(times_.Read(store.TimeStamp(i)));
    }
    return startedOne ? before : before - 1;
}

std::size_t PassSplitter::PassOf(std::size_t record) const {
    if (record < 1 || record > count_) {
        return passes_.size();
    }
    // Passes follow each other without gaps, so the first pass starting after the record, minus
    // one, is the pass that holds it. With passes starting at 1, 50 and 120, record 60 yields
    // index 2 − 1 = 1.
    const auto after =
        std::upper_bound(passes_.begin(), passes_.end(), record,
                         [](std::size_t r, const Pass& pass) { return r < pass.firstRecord; });
    return static_cast<std::size_t>(after - passes_.begin()) - 1;
}

void PassSplitter::Clear() {
    passes_.clear();
    pendingFiles_.clear();
    count_ = 0;
    lastTime_.reset();
    // Also empties the reader's cached stamp, so the next load starts without it.
    times_ = {};
}

std::size_t FirstRecordAtOrAfter(const RecordStore& store, std::span<const Pass> passes,
                                 std::int64_t time) {
    ReceptionTimeReader times;
    // The first record of pass that has a time at or after `from` and at or before `upTo`,
    // the earliest such time.
    struct Found {
        std::int64_t time;
        std::size_t record;
    };
    const auto earliestIn = [&](const Pass& pass) -> std::optional<Found> {
        std::optional<Found> found;
        const std::size_t last = std::min(pass.lastRecord, store.RecordCount());
        for (std::size_t i = pass.firstRecord; i <= last; ++i) {
            const auto t = times.Read(store.TimeStamp(i));
            // The strict < keeps the earliest record in record order among those with the same
            // time. The loop stops early once nothing later in the pass could have an earlier
            // time.
            if (t && *t >= time && (!found || *t < found->time)) {
                found = Found{*t, i};
                if (*t == time || (pass.start && *t == *pass.start)) {
                    break;  // nothing in the pass can come earlier
                }
            }
        }
        return found;
    };
    std::optional<Found> best;
    const Pass* bestPass = nullptr;  // holds a record at best->time that is still to be found
    for (const Pass& pass : passes) {
        // A pass is skipped if it ends before the time, or if it starts no earlier than the best
        // time found so far. Because passes come in record order, an earlier pass wins a tie.
        if (!pass.end || *pass.end < time || (best && *pass.start >= best->time)) {
            continue;  // nothing late enough, or nothing earlier than what was found
        }
        // If the whole pass lies at or after the time, its earliest time is its start, and the
        // scan for which record holds that time is put off until the pass has won.
        if (*pass.start >= time) {
            // Its earliest time is its start; which record has it is read only if it wins.
            best = Found{*pass.start, 0};
            bestPass = &pass;
        } else if (const auto found = earliestIn(pass);
                   found && (!best || found->time < best->time)) {
            best = found;
            bestPass = nullptr;
        }
    }
    if (!best) {
        return 0;
    }
    if (bestPass != nullptr) {
        return earliestIn(*bestPass).value_or(Found{0, 0}).record;
    }
    return best->record;
}

namespace {

void Take(Extremes& e, bool& any, double value, std::size_t record) {
    if (std::isnan(value)) {
        return;
    }
    if (!any) {
        e = {value, value, record, record};
        any = true;
        return;
    }
    if (value < e.min) {
        e.min = value;
        e.minRecord = record;
    }
    if (value > e.max) {
        e.max = value;
        e.maxRecord = record;
    }
}

}  // namespace

Extremes ExtremesOf(std::span<const double> column, std::size_t first, std::size_t last) {
    Extremes e;
    bool any = false;
    last = std::min(last, column.size());
    // Records are 1-based while the column is 0-based, so record i is column[i − 1]. A first of 0
    // is treated as 1.
    for (std::size_t i = std::max<std::size_t>(first, 1); i <= last; ++i) {
        Take(e, any, column[i - 1], i);
    }
    return e;
}

std::vector<Extremes> ExtremesOfPasses(const RecordStore& store, int n,
                                       std::span<const Pass> passes) {
    // Small enough to stay in the cache, large enough that a block costs nothing to start.
    constexpr std::size_t kBlock = 1 << 14;
    std::vector<Extremes> out(passes.size());
    std::vector<double> values;
    values.reserve(kBlock);
    const std::size_t count = store.RecordCount();
    for (std::size_t k = 0; k < passes.size(); ++k) {
        bool any = false;
        const std::size_t last = std::min(passes[k].lastRecord, count);
        for (std::size_t from = std::max<std::size_t>(passes[k].firstRecord, 1); from <= last;
             from += kBlock) {
            // Each block covers at most kBlock records (16384). AppendColumn appends them in
            // order, so values[j] belongs to record from + j.
            const std::size_t to = std::min(last, from + kBlock - 1);
            values.clear();
            store.AppendColumn(n, from, to, values);
            for (std::size_t j = 0; j < values.size(); ++j) {
                Take(out[k], any, values[j], from + j);
            }
        }
    }
    return out;
}

}  // namespace veltara::decoding
