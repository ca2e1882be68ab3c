// The columns that /api/series reads, kept in memory in time order: a series over a million
// records is then a walk over arrays (milliseconds) instead of a GROUP BY over a join of the
// archive's tables (seconds). New records are taken in by frame id at each request; the whole
// cache is read again when a quantity not held yet is asked for, and when a new reception
// moved an older frame's time (another station's import of the same frames), so that every
// record is found at its time.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "serve/archive_reader.h"

namespace veltara::serve {

struct Series {
    std::int64_t from = 0;
    std::int64_t to = 0;
    std::vector<Bucket> buckets;  // only those that hold records
};

// Shared by the request threads.
class SeriesCache {
  public:
    // The buckets of the fields over [from, to); an end not given is that of the records.
    // Throws archive::ArchiveError.
    Series Read(ArchiveReader& reader, const std::vector<int>& fields,
                std::optional<std::int64_t> from, std::optional<std::int64_t> to,
                std::int64_t points);

  private:
    void Load(ArchiveReader& reader, const std::vector<int>& fields);
    void TakeNew(ArchiveReader& reader);

    std::mutex mutex_;
    bool loaded_ = false;
    std::int64_t newestId_ = 0;
    std::int64_t newestReception_ = 0;
    std::vector<int> fields_;                   // the fields held, in the order of columns_
    std::vector<std::int64_t> times_;           // ascending
    std::vector<std::vector<double>> columns_;  // per field, parallel to times_
};

}  // namespace veltara::serve
