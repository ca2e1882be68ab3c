// What the web view reads from the mission archive besides the records of a range (those go
// through archive::Archive and the CLI's record writer): the newest record, min/max buckets of
// quantities over time, the stations, the frames newer than a given one, and a wait for the
// next commit. Each engine has its own read-only connection; the statements are plain SQL over
// the archive's tables (archive/schema.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive.h"

namespace veltara::serve {

struct NewestRecord {
    std::int64_t frameId = 0;
    archive::StoredFrame frame;
    std::vector<std::string> stations;  // that heard it, in name order
};

// One bucket of a series: the records with start <= time < end.
struct Bucket {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::uint64_t count = 0;
    std::vector<double> min;  // per quantity asked for
    std::vector<double> max;
};

struct StationActivity {
    std::string name;
    std::uint64_t framesLastDay = 0;
    std::uint64_t frames = 0;
    std::optional<std::int64_t> firstHeard;
    std::optional<std::int64_t> lastHeard;
};

struct RecordFrame {
    std::int64_t id = 0;
    archive::StoredFrame frame;
};

// Not shared between threads. Every call throws archive::ArchiveError on failure.
class ArchiveReader {
  public:
    virtual ~ArchiveReader() = default;

    // The record received last (of those a station heard, when station is not empty).
    virtual std::optional<NewestRecord> Newest(const std::string& station) = 0;
    // The first and last reception time of any record.
    virtual std::optional<std::pair<std::int64_t, std::int64_t>> TimeExtent() = 0;
    // Buckets of (to - from) / points each over [from, to) of the fields asked for (indexes of
    // FieldTable); only buckets that hold records are given.
    virtual std::vector<Bucket> Series(const std::vector<int>& fields, std::int64_t from,
                                       std::int64_t to, std::int64_t points) = 0;
    virtual std::vector<StationActivity> Stations(std::int64_t nowMs) = 0;
    // The largest frame id, 0 in an empty archive.
    virtual std::int64_t NewestFrameId() = 0;
    // The telemetry frames with an id above `after`, in id order (the order of their commits),
    // at most `limit`.
    virtual std::vector<RecordFrame> RecordFramesAfter(std::int64_t after, std::size_t limit) = 0;
    // Returns once another connection may have committed something, or after `timeout`.
    virtual bool WaitForCommit(std::chrono::milliseconds timeout) = 0;
};

std::unique_ptr<ArchiveReader> OpenSqliteReader(const std::string& path);
std::unique_ptr<ArchiveReader> OpenPostgresReader(const std::string& conninfo);
std::unique_ptr<ArchiveReader> OpenReader(const archive::ArchiveLocation& location);

// The SQL text of bucket bounds, shared by both engines.
std::int64_t BucketStart(std::int64_t from, std::int64_t to, std::int64_t points, std::int64_t b);

}  // namespace veltara::serve
