// The web view's reads of a SQLite archive, on a read-only connection of their own. Another
// process's commit shows in PRAGMA data_version, which is what the wait for a commit polls.
#include <sqlite3.h>

#include <thread>

#include "archive/schema.h"
#include "serve/archive_reader.h"

namespace veltara::serve {

namespace {

struct StatementDeleter {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// How often WaitForCommit reads data_version, and so the longest delay before another process's
// commit is seen.
constexpr std::chrono::milliseconds kPollInterval{200};

// One read-only connection opened without SQLite's own mutex, so a reader is for one thread at a
// time. Each query is prepared when asked for and finalized on return, and every SQLite error
// becomes an ArchiveError naming the path.
class SqliteReader final : public ArchiveReader {
  public:
    explicit SqliteReader(std::string path) : path_(std::move(path)) {
        try {
            if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                                nullptr) != SQLITE_OK) {
                Fail("cannot open");
            }
            // Waits up to 5 s on a lock held by a writing process before a read fails with
            // SQLITE_BUSY.
            sqlite3_busy_timeout(db_, 5000);
            // A file without the schema_version table fails here in Prepare, and one whose table
            // has no row fails just below; either way the handle is closed before the throw.
            Statement s = Prepare("SELECT version FROM schema_version");
            if (!Step(s.get())) {
                throw archive::ArchiveError(path_ + " is not an archive");
            }
        } catch (...) {
            // A constructor that throws has no destructor run: the handle, which SQLite gives
            // even when the open fails, is closed here.
            sqlite3_close_v2(db_);
            db_ = nullptr;
            throw;
        }
    }
    ~SqliteReader() override { sqlite3_close_v2(db_); }

    // Finds the newest frame that has a record, limited to frames the named station heard when
    // station is not empty. It then lists, sorted and without repeats, every station that received
    // that frame; nullopt when no such frame has a time.
    std::optional<NewestRecord> Newest(const std::string& station) override {
        // The generated query uses ?1 only when filtering by station, so the value is bound only
        // then.
        Statement s = Prepare(NewestRecordSql(!station.empty(), "?1"));
        if (!station.empty()) {
            sqlite3_bind_text(s.get(), 1, station.data(), static_cast<int>(station.size()),
                              SQLITE_TRANSIENT);
        }
        if (!Step(s.get())) {
            return std::nullopt;
        }
        NewestRecord newest;
        newest.frameId = sqlite3_column_int64(s.get(), 0);
        newest.frame = FrameOf(s.get(), 1);
        Statement names = Prepare(
            "SELECT DISTINCT st.name FROM receptions e JOIN stations st ON st.id = e.station_id "
            "WHERE e.frame_id = ?1 ORDER BY st.name");
        sqlite3_bind_int64(names.get(), 1, newest.frameId);
        while (Step(names.get())) {
            newest.stations.push_back(Text(names.get(), 0));
        }
        return newest;
    }

    // Calls row once per frame that has a time and a record, oldest time first with the id
    // breaking ties. Each call gets the frame id, its time in ms and the chosen record columns in
    // the order of fields. values is reused, so the pointer holds only for that call, and a NULL
    // column reads as 0.0.
    void ReadColumns(
        const std::vector<int>& fields, std::int64_t afterId,
        const std::function<void(std::int64_t, std::int64_t, const double*)>& row) override {
        std::string sql = "SELECT f.id, f.time_ms";
        for (const int n : fields) {
            // Each n indexes archive::RecordColumns(); the values follow id and time, from column
            // 2 on.
            sql += ", r." + archive::RecordColumns()[static_cast<std::size_t>(n)];
        }
        sql +=
            " FROM frames f JOIN records r ON r.frame_id = f.id WHERE f.time_ms IS NOT NULL AND "
            "f.id > ?1 AND r.frame_id > ?1 ORDER BY f.time_ms, f.id";
        Statement s = Prepare(sql);
        sqlite3_bind_int64(s.get(), 1, afterId);
        std::vector<double> values(fields.size());
        while (Step(s.get())) {
            for (std::size_t k = 0; k < fields.size(); ++k) {
                values[k] = sqlite3_column_double(s.get(), static_cast<int>(2 + k));
            }
            row(sqlite3_column_int64(s.get(), 0), sqlite3_column_int64(s.get(), 1), values.data());
        }
    }

    // Gives one entry per known station, by name, with its count of distinct frames received in
    // all and since 24 h before nowMs. Through the LEFT JOIN, a station with no receptions still
    // appears, with zero counts and no first or last time.
    std::vector<StationActivity> Stations(std::int64_t nowMs) override {
        Statement s = Prepare(
            "SELECT st.name, COUNT(DISTINCT e.frame_id), COUNT(DISTINCT CASE WHEN e.time_ms >= "
            "?1 THEN e.frame_id END), MIN(e.time_ms), MAX(e.time_ms) FROM stations st LEFT JOIN "
            "receptions e ON e.station_id = st.id GROUP BY st.id, st.name ORDER BY st.name");
        // 24 * 3600 * 1000 ms is one day; for example, nowMs 90000000 gives a cutoff of 3600000.
        sqlite3_bind_int64(s.get(), 1, nowMs - 24 * 3600 * 1000);
        std::vector<StationActivity> stations;
        while (Step(s.get())) {
            StationActivity a;
            a.name = Text(s.get(), 0);
            a.frames = static_cast<std::uint64_t>(sqlite3_column_int64(s.get(), 1));
            a.framesLastDay = static_cast<std::uint64_t>(sqlite3_column_int64(s.get(), 2));
            if (sqlite3_column_type(s.get(), 3) != SQLITE_NULL) {
                a.firstHeard = sqlite3_column_int64(s.get(), 3);
                a.lastHeard = sqlite3_column_int64(s.get(), 4);
            }
            stations.push_back(std::move(a));
        }
        return stations;
    }

    // COALESCE gives 0 on an empty table, so 0 means there is no frame yet.
    std::int64_t NewestFrameId() override {
        Statement s = Prepare("SELECT COALESCE(MAX(id), 0) FROM frames");
        return Step(s.get()) ? sqlite3_column_int64(s.get(), 0) : 0;
    }

    std::int64_t NewestReceptionId() override {
        Statement s = Prepare("SELECT COALESCE(MAX(id), 0) FROM receptions");
        return Step(s.get()) ? sqlite3_column_int64(s.get(), 0) : 0;
    }

    // True when kRetimedSql, with ?1 bound to afterReception and ?2 to upToFrame, yields at least
    // one row; only the first row is read.
    bool FramesRetimed(std::int64_t afterReception, std::int64_t upToFrame) override {
        Statement s = Prepare(kRetimedSql);
        sqlite3_bind_int64(s.get(), 1, afterReception);
        sqlite3_bind_int64(s.get(), 2, upToFrame);
        return Step(s.get());
    }

    // Returns up to limit frames that have a record and an id above after, in rising id order;
    // passing the last id returned reads the next page.
    std::vector<RecordFrame> RecordFramesAfter(std::int64_t after, std::size_t limit) override {
        Statement s = Prepare(
            "SELECT f.id, f.time_ms, f.precise, f.stamp_text, f.bytes FROM frames f JOIN records "
            "r ON r.frame_id = f.id WHERE f.id > ?1 AND r.frame_id > ?1 ORDER BY f.id LIMIT ?2");
        sqlite3_bind_int64(s.get(), 1, after);
        sqlite3_bind_int64(s.get(), 2, static_cast<std::int64_t>(limit));
        std::vector<RecordFrame> frames;
        while (Step(s.get())) {
            frames.push_back({sqlite3_column_int64(s.get(), 0), FrameOf(s.get(), 1)});
        }
        return frames;
    }

    // Polls every 200 ms, trimming the last sleep to what is left of timeout. It returns true as
    // soon as data_version differs from its value on entry, and false when time runs out; a
    // timeout of zero or less returns false without sleeping.
    bool WaitForCommit(std::chrono::milliseconds timeout) override {
        const auto end = std::chrono::steady_clock::now() + timeout;
        // SQLite changes this connection's data_version only when another connection commits, so a
        // change means another process wrote.
        const std::int64_t before = DataVersion();
        while (std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                kPollInterval, end - std::chrono::steady_clock::now()));
            if (DataVersion() != before) {
                return true;
            }
        }
        return false;
    }

  private:
    // db_ is null only when the open could not even allocate a handle, hence the fixed message.
    [[noreturn]] void Fail(const std::string& what) const {
        throw archive::ArchiveError(path_ + ": " + what + ": " +
                                    (db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory"));
    }

    Statement Prepare(const std::string& sql) const {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) !=
            SQLITE_OK) {
            // Finalizing a null or half-made statement is harmless, so it is done before the
            // throw, whatever prepare left behind.
            sqlite3_finalize(raw);
            Fail("cannot read");
        }
        return Statement(raw);
    }

    // true for a row and false when the statement is done; any other code, SQLITE_BUSY after the
    // busy timeout included, throws.
    bool Step(sqlite3_stmt* s) const {
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc != SQLITE_DONE) {
            Fail("cannot read");
        }
        return false;
    }

    static std::string Text(sqlite3_stmt* s, int column) {
        // Read as a blob so the bytes come whole and a NULL gives an empty string;
        // sqlite3_column_bytes is called after the pointer, the order SQLite documents.
        const auto* p = static_cast<const char*>(sqlite3_column_blob(s, column));
        return p == nullptr
                   ? std::string()
                   : std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s, column)));
    }

    // time_ms, precise, stamp_text, bytes from `first` on.
    static archive::StoredFrame FrameOf(sqlite3_stmt* s, int first) {
        archive::StoredFrame f;
        if (sqlite3_column_type(s, first) != SQLITE_NULL) {
            f.time.ms = sqlite3_column_int64(s, first);
        }
        f.time.precise = sqlite3_column_int(s, first + 1) != 0;
        f.time.stampText = Text(s, first + 2);
        const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, first + 3));
        f.bytes.assign(bytes, bytes + sqlite3_column_bytes(s, first + 3));
        return f;
    }

    std::int64_t DataVersion() {
        Statement s = Prepare("PRAGMA data_version");
        return Step(s.get()) ? sqlite3_column_int64(s.get(), 0) : 0;
    }

    std::string path_;
    sqlite3* db_ = nullptr;
};

}  // namespace

std::unique_ptr<ArchiveReader> OpenSqliteReader(const std::string& path) {
    return std::make_unique<SqliteReader>(path);
}

// A Postgres location goes to the Postgres reader and every other engine to SQLite, with target
// passed as it stands.
std::unique_ptr<ArchiveReader> OpenReader(const archive::ArchiveLocation& location) {
    if (location.engine == archive::ArchiveLocation::Engine::Postgres) {
        return OpenPostgresReader(location.target);
    }
    return OpenSqliteReader(location.target);
}

// station is placed into the SQL as given, so a parameter name such as ?1 makes the inner and
// outer clauses test the same bound value.
std::string NewestRecordSql(bool byStation, std::string_view station) {
    // The newest time first, then the largest id at that time: each step one walk down an
    // index, where ORDER BY time_ms, id would sort every frame.
    const std::string heard =
        byStation ? " AND EXISTS (SELECT 1 FROM receptions e JOIN stations st ON st.id = "
                    "e.station_id WHERE e.frame_id = %.id AND st.name = " +
                        std::string(station) + ")"
                  : std::string();
    const auto of = [&heard](const char* alias) {
        std::string text =
            " AND EXISTS (SELECT 1 FROM records r WHERE r.frame_id = " + std::string(alias) +
            ".id)" + heard;
        // Replaces the "%" of each "%." with alias and keeps the dot, so "%.id" in the station
        // clause becomes "g.id" in the inner query and "f.id" in the outer one.
        for (std::size_t at; (at = text.find("%.")) != std::string::npos;) {
            text.replace(at, 1, alias);
        }
        return text;
    };
    return "SELECT f.id, f.time_ms, f.precise, f.stamp_text, f.bytes FROM frames f WHERE "
           "f.time_ms = (SELECT g.time_ms FROM frames g WHERE g.time_ms IS NOT NULL" +
           of("g") + " ORDER BY g.time_ms DESC LIMIT 1)" + of("f") + " ORDER BY f.id DESC LIMIT 1";
}

// This is a ceiling division; for example, from 0, to 1000, points 3 and b 1 give (1000 + 2) / 3 =
// 334, where 334 * 3 / 1000 is 1 but 333 * 3 / 1000 is 0. Bucket 0 starts at from.
std::int64_t BucketStart(std::int64_t from, std::int64_t to, std::int64_t points, std::int64_t b) {
    // The first whole millisecond t with (t - from) * points / (to - from) >= b.
    const std::int64_t span = to - from;
    return from + (b * span + points - 1) / points;
}

}  // namespace veltara::serve
