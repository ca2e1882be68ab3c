// What the web view reads from the mission archive besides the records of a range (those go
// through archive::Archive and the CLI's record writer): the newest record, min/max buckets of
// quantities over time, the stations, the frames newer than a given one, and a wait for the
// next commit. Each engine has its own read-only connection; the statements are plain SQL over
// the archive's tables (archive/schema.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
    // The records with a reception time and a frame id above afterId, in the order of their
    // time (then id): each record's frame id, time and the values of the fields asked for
    // (indexes of FieldTable), in that order.
    virtual void ReadColumns(const std::vector<int>& fields, std::int64_t afterId,
                             const std::function<void(std::int64_t id, std::int64_t time,
                                                      const double* values)>& row) = 0;
    virtual std::vector<StationActivity> Stations(std::int64_t nowMs) = 0;
    // The largest frame id and reception id, 0 in an empty archive.
    virtual std::int64_t NewestFrameId() = 0;
    virtual std::int64_t NewestReceptionId() = 0;
    // Whether a reception with an id above afterReception gave a telemetry frame with an id up
    // to upToFrame its time: a frame heard again, earlier or more precisely, by another import.
    virtual bool FramesRetimed(std::int64_t afterReception, std::int64_t upToFrame) = 0;
    // The telemetry frames with an id above `after`, in id order (the order of their commits),
    // at most `limit`.
    virtual std::vector<RecordFrame> RecordFramesAfter(std::int64_t after, std::size_t limit) = 0;
    // Returns once another connection may have committed something, or after `timeout`.
    virtual bool WaitForCommit(std::chrono::milliseconds timeout) = 0;
};

std::unique_ptr<ArchiveReader> OpenSqliteReader(const std::string& path);
std::unique_ptr<ArchiveReader> OpenPostgresReader(const std::string& conninfo);
std::unique_ptr<ArchiveReader> OpenReader(const archive::ArchiveLocation& location);

// The statement of FramesRetimed, with ?1 and ?2.
inline constexpr const char* kRetimedSql =
    "SELECT 1 FROM receptions e JOIN frames f ON f.id = e.frame_id WHERE e.id > ?1 AND "
    "f.id <= ?2 AND f.time_ms = e.time_ms AND EXISTS (SELECT 1 FROM records r WHERE "
    "r.frame_id = f.id) LIMIT 1";

// The statement of Newest, for both engines; station is the parameter that names the station.
std::string NewestRecordSql(bool byStation, std::string_view station);

// The first millisecond of bucket b of `points` over [from, to): a record at time t is in
// bucket (t - from) * points / (to - from).
std::int64_t BucketStart(std::int64_t from, std::int64_t to, std::int64_t points, std::int64_t b);

}  // namespace veltara::serve
