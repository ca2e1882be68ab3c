/*
 * Keeps in memory the time and the values of every timed record for a set of fields, sorted by
 * time, and cuts a requested range into buckets holding the minimum and maximum of each field.
 * Read holds the lock for the whole call. When the request names a field not yet cached, Read
 * reloads everything through Load; otherwise TakeNew fetches only what was imported since. The
 * newest reception and frame ids mark how far the cache has read: an unchanged reception id means
 * nothing new, a retimed frame forces a full reload, and later rows are appended or merged into
 * place by time.
 */
#include "serve/series_cache.h"

#include <algorithm>
#include <numeric>

namespace veltara::serve {

Series SeriesCache::Read(ArchiveReader& reader, const std::vector<int>& fields,
                         std::optional<std::int64_t> from, std::optional<std::int64_t> to,
                         std::int64_t points) {
    const std::lock_guard lock(mutex_);
    // The cached fields only grow, and new ones go at the end, so the cached columns keep their
    // indexes.
    std::vector<int> wanted = fields_;
    for (const int f : fields) {
        if (std::find(wanted.begin(), wanted.end(), f) == wanted.end()) {
            wanted.push_back(f);
        }
    }
    // The size differs only when some field was added.
    if (!loaded_ || wanted.size() != fields_.size()) {
        Load(reader, wanted);
    } else {
        TakeNew(reader);
    }
    Series series;
    series.from = from.value_or(times_.empty() ? 0 : times_.front());
    // The end is exclusive, so the last record's time plus 1 includes that record; an empty cache
    // gives [0, 1).
    series.to = to.value_or(times_.empty() ? series.from + 1 : times_.back() + 1);
    // Keeps span above 0 for the division below.
    if (series.to <= series.from) {
        series.to = series.from + 1;
    }
    std::vector<std::size_t> columns;
    for (const int f : fields) {
        // After the load every requested field is in fields_, so each find hits.
        columns.push_back(static_cast<std::size_t>(std::find(fields_.begin(), fields_.end(), f) -
                                                   fields_.begin()));
    }
    const auto first = std::lower_bound(times_.begin(), times_.end(), series.from);
    const auto last = std::lower_bound(first, times_.end(), series.to);
    const std::int64_t span = series.to - series.from;
    Bucket* bucket = nullptr;
    std::int64_t current = -1;
    for (auto it = first; it != last; ++it) {
        // Example: from 0, to 1000, 10 points: t = 250 gives bucket 250 * 10 / 1000 = 2. Since t <
        // to, b stays below points.
        const std::int64_t b = (*it - series.from) * points / span;
        const auto row = static_cast<std::size_t>(it - times_.begin());
        // Rows come in time order, so a bucket's rows are adjacent. A bucket with no rows is never
        // emitted.
        if (b != current) {
            current = b;
            Bucket fresh;
            fresh.start = BucketStart(series.from, series.to, points, b);
            fresh.end = BucketStart(series.from, series.to, points, b + 1);
            for (const std::size_t c : columns) {
                fresh.min.push_back(columns_[c][row]);
                fresh.max.push_back(columns_[c][row]);
            }
            series.buckets.push_back(std::move(fresh));
            // Valid until the next push_back, which happens only together with taking a new
            // pointer.
            bucket = &series.buckets.back();
        }
        ++bucket->count;
        for (std::size_t k = 0; k < columns.size(); ++k) {
            const double v = columns_[columns[k]][row];
            bucket->min[k] = std::min(bucket->min[k], v);
            bucket->max[k] = std::max(bucket->max[k], v);
        }
    }
    return series;
}

void SeriesCache::Load(ArchiveReader& reader, const std::vector<int>& fields) {
    // Stays false if ReadColumns throws, so the next Read loads again.
    loaded_ = false;
    // The marks first: what is committed while the rows are read is read again next time.
    const std::int64_t reception = reader.NewestReceptionId();
    const std::int64_t newestFrame = reader.NewestFrameId();
    std::vector<std::int64_t> times;
    std::vector<std::vector<double>> columns(fields.size());
    std::int64_t newest = 0;
    reader.ReadColumns(fields, 0, [&](std::int64_t id, std::int64_t time, const double* values) {
        times.push_back(time);
        for (std::size_t k = 0; k < fields.size(); ++k) {
            columns[k].push_back(values[k]);
        }
        newest = std::max(newest, id);
    });
    // Frames without a time count too: they are not read again.
    newest = std::max(newest, newestFrame);
    times_ = std::move(times);
    columns_ = std::move(columns);
    fields_ = fields;
    newestId_ = newest;
    newestReception_ = reception;
    loaded_ = true;
}

void SeriesCache::TakeNew(ArchiveReader& reader) {
    const std::int64_t reception = reader.NewestReceptionId();
    if (reception == newestReception_) {
        return;  // no import since
    }
    // A frame already cached has a new time, and so a new place in the order: everything is read
    // again.
    if (reader.FramesRetimed(newestReception_, newestId_)) {
        const std::vector<int> fields = fields_;
        Load(reader, fields);
        return;
    }
    newestReception_ = reception;
    const std::int64_t newest = reader.NewestFrameId();
    if (newest <= newestId_) {
        return;
    }
    std::vector<std::int64_t> times;
    std::vector<std::vector<double>> columns(fields_.size());
    reader.ReadColumns(fields_, newestId_,
                       [&](std::int64_t, std::int64_t time, const double* values) {
                           times.push_back(time);
                           for (std::size_t k = 0; k < fields_.size(); ++k) {
                               columns[k].push_back(values[k]);
                           }
                       });
    newestId_ = newest;
    if (times.empty()) {
        return;
    }
    // ReadColumns returns rows in time order, so the first new time is the earliest; at or after
    // the last cached one, the new rows simply go at the end.
    if (times_.empty() || times.front() >= times_.back()) {
        times_.insert(times_.end(), times.begin(), times.end());
        for (std::size_t k = 0; k < fields_.size(); ++k) {
            columns_[k].insert(columns_[k].end(), columns[k].begin(), columns[k].end());
        }
        return;
    }
    // Records of an earlier time (a capture imported late): merged into their places.
    const std::size_t old = times_.size();
    std::vector<std::size_t> order(old + times.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const auto timeOf = [&](std::size_t k) { return k < old ? times_[k] : times[k - old]; };
    // Sorting the indexes stably keeps cached rows before new ones at equal times. Example: cached
    // [10, 30], new [20] give the order [0, 2, 1], and so the times [10, 20, 30].
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return timeOf(a) < timeOf(b); });
    std::vector<std::int64_t> mergedTimes(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        mergedTimes[k] = timeOf(order[k]);
    }
    for (std::size_t c = 0; c < fields_.size(); ++c) {
        std::vector<double> merged(order.size());
        for (std::size_t k = 0; k < order.size(); ++k) {
            merged[k] = order[k] < old ? columns_[c][order[k]] : columns[c][order[k] - old];
        }
        columns_[c] = std::move(merged);
    }
    times_ = std::move(mergedTimes);
}

}  // namespace veltara::serve
