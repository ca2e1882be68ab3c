// The embedded engine: one SQLite file in WAL mode, so that readers (a dashboard, a second
// veltara-tlm) never wait for an import. Statements are prepared once per archive.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <memory>
#include <thread>

#include "archive/engines.h"
#include "archive/schema.h"

namespace veltara::archive {

namespace {

// Used by InsertRows: a batch of 70 rows goes in as two statements of 32 rows each, then 6
// statements of one row each.
constexpr std::size_t kRowsPerInsert = 32;
// How long a write waits for another process's write to end before it gives up.
constexpr std::chrono::minutes kBusyTimeout{10};
// How often a statement looks at the stop request, in SQLite's virtual machine steps.
constexpr int kStopCheckSteps = 10000;

// The file name that SQLite opens as the path it is, never as a URI ("file:...") or as the
// in-memory database (":memory:"): a relative path gets "./" in front.
std::string PlainFileName(const std::string& path) {
    // PlainFileName("data/a.db") gives "./data/a.db", ":memory:" gives "./:memory:" and "file:x"
    // gives "./file:x". Absolute paths and paths starting with "./" or "../" are returned
    // unchanged.
    const std::filesystem::path p(path);
    return p.is_absolute() || path.starts_with("./") || path.starts_with("../") ? path
                                                                                : "./" + path;
}

// A URI of the file for sqlite3_open_v2, every byte but the unreserved ones and "/"
// percent-encoded.
std::string FileUri(const std::string& path, const char* query) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // If the absolute path cannot be found, the path is used as given and still percent-encoded.
    std::error_code ec;
    std::string absolute = std::filesystem::absolute(path, ec).generic_string();
    if (ec) {
        absolute = path;
    }
    std::string uri = "file:";
    // A POSIX absolute path already starts with "/", so it gives "file:/data/a.db"; only a path
    // without that slash gets one added.
    if (!absolute.starts_with("/")) {
        uri += "/";  // a drive letter: file:/C:/...
    }
    // Each byte is tested on its own, so a multi-byte UTF-8 character becomes several %HH groups.
    // "?" and "#" are encoded too, so the appended query is the only query in the URI: "/data/my
    // db" with "?immutable=1" gives "file:/data/my%20db?immutable=1".
    for (const char c : absolute) {
        const auto b = static_cast<unsigned char>(c);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            uri.push_back(c);
        } else {
            uri.push_back('%');
            uri.push_back(kHex[b >> 4]);
            uri.push_back(kHex[b & 15]);
        }
    }
    return uri + query;
}

// Lets a Statement own a prepared statement, so it is finalized when its owner is destroyed or
// replaced.
struct StatementDeleter {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// One connection (db_) shared by every method. Cached statements sit in statements_, indexed by
// Slot. The busy and progress callbacks set stopped_, which each error path turns into
// ArchiveStopped. Open must run before any other member is used.
class SqliteArchive final : public Archive {
  public:
    SqliteArchive(std::string path, OpenOptions options)
        : path_(std::move(path)), options_(std::move(options)) {}
    ~SqliteArchive() override {
        // The cached statements are finalized first. sqlite3_close_v2 on a connection that still
        // has live statements only marks it to close later.
        statements_.clear();
        if (db_ != nullptr) {
            sqlite3_close_v2(db_);
        }
    }

    void Open() {
        const std::filesystem::path p(path_);
        std::error_code ec;
        if (options_.readOnly) {
            OpenToRead();
        } else {
            // Directory-creation errors are ignored here. A folder that cannot be made shows up as
            // the open's own "cannot open" error.
            if (p.has_parent_path() && !std::filesystem::exists(p, ec)) {
                std::filesystem::create_directories(p.parent_path(), ec);
            }
            OpenFile(PlainFileName(path_), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
            // Large pages: an import writes hundreds of megabytes through the WAL, and each
            // page is a system call. Only a new file takes it; an existing one keeps its own.
            Exec("PRAGMA page_size = 65536");
            Exec("PRAGMA journal_mode = WAL");
            // In WAL mode, NORMAL does not sync the log on every commit. A power loss can drop the
            // last commits but leaves the file consistent.
            Exec("PRAGMA synchronous = NORMAL");
        }
        // A cache of 32 MB: an import appends, so what it needs again is the inner pages of the
        // tables and indexes; a larger cache only costs fresh memory to fill.
        Exec("PRAGMA cache_size = -32768");
        // Reads go through a mapping of the file (up to SQLite's limit of 2 GB): the first read
        // of a range then costs no copies into fresh cache memory, which took most of its time.
        Exec("PRAGMA mmap_size = 2147418112");
        // A newer version is refused in both modes, before anything is written. A file with no
        // tables reads as version 0.
        const long long version = Version();
        if (version > kSchemaVersion) {
            throw ArchiveError(NewerSchemaText(path_, version));
        }
        // A reader never changes the file. So it refuses an archive with no schema (version 0) and
        // one that would need an upgrade, instead of reading tables it does not know.
        if (options_.readOnly) {
            if (version == 0) {
                throw ArchiveError(EmptyArchiveText(path_));
            }
            if (version < kSchemaVersion) {
                throw ArchiveError("the archive " + path_ + " is of an older schema version (" +
                                   std::to_string(version) +
                                   "): an import into it upgrades it, a read does not");
            }
            return;
        }
        if (version < kSchemaVersion) {
            // IMMEDIATE takes the write lock at once, so two programs opening the same old archive
            // do not both run the upgrade. The second one waits, then rereads the version.
            Exec("BEGIN IMMEDIATE");
            try {
                long long v = Version();  // another process may have done it meanwhile
                // Each step goes from v to v + 1. An archive of version 1 runs
                // UpgradeStatements(Sqlite, 1) once. A new file, at version 0, starts from
                // UpgradeStatements(Sqlite, 0).
                for (; v < kSchemaVersion; ++v) {
                    for (const std::string& s :
                         UpgradeStatements(Dialect::Sqlite, static_cast<int>(v))) {
                        Exec(s);
                    }
                }
                Exec("UPDATE schema_version SET version = " + std::to_string(kSchemaVersion));
                Exec("COMMIT");
            } catch (...) {
                // This runs through sqlite3_exec directly rather than Exec, so a failing ROLLBACK
                // cannot throw over the error being rethrown.
                sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
                throw;
            }
        }
    }

    std::string Name() const override { return path_; }

    // IMMEDIATE waits for other writers here, through Busy, instead of at the first write. Write
    // relies on being the only writer when it numbers new frames from max(id).
    void Begin() override { Exec("BEGIN IMMEDIATE"); }
    void Commit() override { Exec("COMMIT"); }
    void Rollback() noexcept override {
        // A source row inserted in this transaction disappears with the rollback. Keeping its id
        // would point later receptions at a row that no longer exists.
        sourceId_ = 0;  // may have been made in the transaction
        // Autocommit is on when no transaction is open, for instance after SQLite has already
        // rolled back on its own. The ROLLBACK is then skipped.
        if (sqlite3_get_autocommit(db_) == 0) {
            // A stop request must not interrupt the rollback that it asked for.
            sqlite3_progress_handler(db_, 0, nullptr, nullptr);
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_progress_handler(db_, kStopCheckSteps, &SqliteArchive::Progress, this);
        }
    }

    // The write-ahead log is copied back into the file once it holds this many bytes, not at
    // SQLite's 1000 pages (64 MB with these pages), and cut back to them when it starts again:
    // a live session's small commits would otherwise grow it by a megabyte a second.
    void KeepJournalWithin(std::uint64_t bytes) override {
        Statement size = PrepareOnce("PRAGMA page_size");
        const long long page =
            std::max<long long>(Step(size.get()) ? sqlite3_column_int64(size.get(), 0) : 0, 512);
        const long long pages =
            std::clamp<long long>(static_cast<long long>(bytes) / page, 1, INT_MAX);
        sqlite3_wal_autocheckpoint(db_, static_cast<int>(pages));
        Exec("PRAGMA journal_size_limit = " + std::to_string(bytes));
    }

    std::int64_t StationId(const std::string& name) override {
        // A bad name throws before the database is touched, so it is neither looked up nor stored.
        CheckStationName(name);
        return NameId(kStationSelect, kStationInsert, "stations", name);
    }

    std::vector<ImportMark> FindImports(std::int64_t stationId, std::uint64_t headHash,
                                        const std::string& path) override {
        // A mark matches by head hash, or, for a recorded head shorter than kIdentityBytes, by the
        // same path. The largest and then the newest mark comes first.
        auto* s = Prepare(kFindImports,
                          "SELECT id, head_hash, head_length, tail_hash, size, resume_offset, "
                          "stamp_text, path FROM imports WHERE station_id = ?1 AND (head_hash = ?2 "
                          "OR (head_length < ?3 AND path = ?4)) ORDER BY size DESC, id DESC");
        sqlite3_bind_int64(s, 1, stationId);
        // The unsigned hashes are stored as signed 64-bit integers by casting. Casting back when
        // reading restores the same bits.
        sqlite3_bind_int64(s, 2, static_cast<std::int64_t>(headHash));
        sqlite3_bind_int64(s, 3, static_cast<std::int64_t>(kIdentityBytes));
        BindText(s, 4, path);
        std::vector<ImportMark> marks;
        while (Step(s)) {
            ImportMark m;
            m.id = sqlite3_column_int64(s, 0);
            m.stationId = stationId;
            m.headHash = static_cast<std::uint64_t>(sqlite3_column_int64(s, 1));
            m.headLength = static_cast<std::uint64_t>(sqlite3_column_int64(s, 2));
            m.tailHash = static_cast<std::uint64_t>(sqlite3_column_int64(s, 3));
            m.size = static_cast<std::uint64_t>(sqlite3_column_int64(s, 4));
            m.resumeOffset = static_cast<std::uint64_t>(sqlite3_column_int64(s, 5));
            m.stampText = BlobText(s, 6);
            m.path = BlobText(s, 7);
            marks.push_back(std::move(m));
        }
        return marks;
    }

    void SaveImport(ImportMark& m) override {
        // An id of 0 marks an import not yet stored. It is inserted, and its new id is written
        // back into m, so the next SaveImport of the same mark updates that row.
        auto* s = m.id == 0
                      ? Prepare(kInsertImport,
                                "INSERT INTO imports (station_id, head_hash, head_length, "
                                "tail_hash, size, resume_offset, stamp_text, path, imported_at) "
                                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
                                "strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))")
                      : Prepare(kUpdateImport,
                                "UPDATE imports SET station_id = ?1, head_hash = ?2, head_length "
                                "= ?3, tail_hash = ?4, size = ?5, resume_offset = ?6, stamp_text "
                                "= ?7, path = ?8, imported_at = strftime('%Y-%m-%dT%H:%M:%SZ', "
                                "'now') WHERE id = ?9");
        sqlite3_bind_int64(s, 1, m.stationId);
        sqlite3_bind_int64(s, 2, static_cast<std::int64_t>(m.headHash));
        sqlite3_bind_int64(s, 3, static_cast<std::int64_t>(m.headLength));
        sqlite3_bind_int64(s, 4, static_cast<std::int64_t>(m.tailHash));
        sqlite3_bind_int64(s, 5, static_cast<std::int64_t>(m.size));
        sqlite3_bind_int64(s, 6, static_cast<std::int64_t>(m.resumeOffset));
        // The stamp text is bound as a blob, so its bytes are stored as they are whether or not
        // they are UTF-8. The path is bound as text.
        sqlite3_bind_blob(s, 7, m.stampText.data(), static_cast<int>(m.stampText.size()),
                          SQLITE_TRANSIENT);
        BindText(s, 8, m.path);
        if (m.id != 0) {
            sqlite3_bind_int64(s, 9, m.id);
        }
        Step(s);
        if (m.id == 0) {
            m.id = sqlite3_last_insert_rowid(db_);
        }
    }

    void FramesBetween(std::int64_t fromMs, std::int64_t toMs,
                       std::vector<KnownFrame>& out) override {
        // BETWEEN includes both ends. Untimed frames (NULL time_ms) never match; UntimedFrames
        // finds those by hash.
        auto* s = Prepare(kFramesBetween,
                          "SELECT id, hash, time_ms, precise, stamp_text, bytes FROM frames "
                          "WHERE time_ms BETWEEN ? AND ?");
        sqlite3_bind_int64(s, 1, fromMs);
        sqlite3_bind_int64(s, 2, toMs);
        // Rows are appended to out; what it held before is kept.
        ReadKnown(s, out);
    }

    void UntimedFrames(std::uint64_t hash, std::vector<KnownFrame>& out) override {
        auto* s = Prepare(kUntimed,
                          "SELECT id, hash, time_ms, precise, stamp_text, bytes FROM frames "
                          "WHERE time_ms IS NULL AND hash = ?");
        sqlite3_bind_int64(s, 1, static_cast<std::int64_t>(hash));
        ReadKnown(s, out);
    }

    void ReceptionsBetween(std::int64_t stationId, std::int64_t fromMs, std::int64_t toMs,
                           std::vector<std::pair<std::int64_t, std::int64_t>>& out) override {
        // Both bounds at INT64_MIN ask for the untimed receptions of the station. A range whose
        // start is after its end gives nothing without a query.
        const bool untimed = fromMs == INT64_MIN && toMs == INT64_MIN;
        if (!untimed && fromMs > toMs) {
            return;
        }
        auto* s = untimed ? Prepare(kReceptionsUntimed,
                                    "SELECT frame_id, time_ms FROM receptions WHERE station_id = "
                                    "?1 AND time_ms IS NULL")
                          : Prepare(kReceptionsBetween,
                                    "SELECT frame_id, time_ms FROM receptions WHERE station_id = "
                                    "?1 AND time_ms BETWEEN ?2 AND ?3");
        sqlite3_bind_int64(s, 1, stationId);
        if (!untimed) {
            sqlite3_bind_int64(s, 2, fromMs);
            sqlite3_bind_int64(s, 3, toMs);
        }
        while (Step(s)) {
            // A NULL reception time is reported as INT64_MIN, the same value that asks for untimed
            // receptions.
            out.emplace_back(sqlite3_column_int64(s, 0), sqlite3_column_type(s, 1) == SQLITE_NULL
                                                             ? INT64_MIN
                                                             : sqlite3_column_int64(s, 1));
        }
    }

    void ReceptionsOf(std::span<const std::int64_t> frameIds,
                      std::vector<KnownReception>& out) override {
        auto* s = Prepare(kReceptionsOf,
                          "SELECT id, frame_id, station_id, time_ms, precise, stamp_text FROM "
                          "receptions WHERE frame_id = ?");
        // One statement serves every id. When Step reaches the end it resets the statement, so it
        // can be bound again for the next id.
        for (const std::int64_t id : frameIds) {
            sqlite3_bind_int64(s, 1, id);
            while (Step(s)) {
                KnownReception r;
                r.id = sqlite3_column_int64(s, 0);
                r.frameId = sqlite3_column_int64(s, 1);
                r.stationId = sqlite3_column_int64(s, 2);
                // ColumnTime reads columns 3, 4 and 5: time_ms, precise and stamp_text.
                r.time = ColumnTime(s, 3);
                out.push_back(std::move(r));
            }
        }
    }

    void Write(Batch& batch) override {
        // New frames get their ids here: the import transaction is the only writer, and the
        // rows of one batch then go in as statements of many rows each.
        std::int64_t nextId = 1;
        {
            auto* s = Prepare(kMaxFrameId, "SELECT max(id) FROM frames");
            if (Step(s)) {
                // max(id) of an empty table is NULL, which reads as 0, so the first frame gets id
                // 1. After max 41, the new frames are 42, 43 and so on.
                nextId = sqlite3_column_int64(s, 0) + 1;
                // The statement has returned its one row but is not done. Resetting it ends the
                // read.
                sqlite3_reset(s);
            }
        }
        // These are pointers into batch.frames. They are filled and used only within this call,
        // while that vector is not resized.
        recordFrames_.clear();
        for (NewFrame& f : batch.frames) {
            f.id = nextId++;
            if (f.record) {
                recordFrames_.push_back(&f);
            }
        }
        // Frames go in before records and receptions, which refer to the ids just given to them.
        InsertRows(
            kInsertFrame, kInsertFrames,
            "INSERT OR FAIL INTO frames (id, hash, time_ms, precise, stamp_text, bytes) VALUES ", 6,
            batch.frames.size(), [&](sqlite3_stmt* s, int at, std::size_t k) {
                const NewFrame& f = batch.frames[k];
                // The six parameters are id, hash, the three of BindTime (at + 2 to at + 4) and
                // the bytes at at + 5.
                sqlite3_bind_int64(s, at, f.id);
                sqlite3_bind_int64(s, at + 1, static_cast<std::int64_t>(f.hash));
                BindTime(s, at + 2, f.time);
                // SQLITE_STATIC does not copy the bytes, so the batch must not change them before
                // the statement has stepped.
                sqlite3_bind_blob(s, at + 5, f.bytes.data(), static_cast<int>(f.bytes.size()),
                                  SQLITE_STATIC);
            });
        const auto& real = RealFields();
        InsertRows(kInsertRecord, kInsertRecords, RecordInsertHead(), decoding::kFieldCount + 1,
                   recordFrames_.size(), [&](sqlite3_stmt* s, int at, std::size_t k) {
                       const NewFrame& f = *recordFrames_[k];
                       // Each record's values are decoded from the frame's stored bytes. Fields
                       // that are not real are cut to whole numbers by the cast.
                       const RecordValues values = RecordValuesOf(f.bytes);
                       sqlite3_bind_int64(s, at, f.id);
                       for (int n = 0; n < decoding::kFieldCount; ++n) {
                           const double v = values[static_cast<std::size_t>(n)];
                           if (real[static_cast<std::size_t>(n)]) {
                               sqlite3_bind_double(s, at + 1 + n, v);
                           } else {
                               sqlite3_bind_int64(s, at + 1 + n, static_cast<std::int64_t>(v));
                           }
                       }
                   });
        // The source id is looked up only when the batch's source differs from the last one, or
        // after a rollback has cleared it.
        if (sourceId_ == 0 || source_ != batch.source) {
            sourceId_ = NameId(kSourceSelect, kSourceInsert, "sources", batch.source);
            source_ = batch.source;
        }
        InsertRows(
            kInsertReception, kInsertReceptions,
            "INSERT OR FAIL INTO receptions (frame_id, station_id, time_ms, precise, stamp_text, "
            "source_id, source_offset) VALUES ",
            7, batch.receptions.size(), [&](sqlite3_stmt* s, int at, std::size_t k) {
                const NewReception& r = batch.receptions[k];
                // A frameId above 0 is a frame already in the archive. Otherwise newFrame indexes
                // a frame of this batch, whose id was set above.
                sqlite3_bind_int64(s, at, r.frameId > 0 ? r.frameId : batch.frames[r.newFrame].id);
                sqlite3_bind_int64(s, at + 1, batch.stationId);
                BindTime(s, at + 2, r.time);
                sqlite3_bind_int64(s, at + 5, sourceId_);
                // A reception without an offset into its source stores NULL.
                if (r.offset) {
                    sqlite3_bind_int64(s, at + 6, static_cast<std::int64_t>(*r.offset));
                } else {
                    sqlite3_bind_null(s, at + 6);
                }
            });
        auto* update = Prepare(kUpdateFrame,
                               "UPDATE frames SET time_ms = ?, precise = ?, stamp_text = ? "
                               "WHERE id = ?");
        for (const FrameTimeUpdate& u : batch.updates) {
            // BindTime fills parameters 1 to 3 (time, precise, stamp text), and the frame id is
            // number 4.
            BindTime(update, 1, u.time);
            sqlite3_bind_int64(update, 4, u.frameId);
            Step(update);
        }
        if (!batch.moves.empty()) {
            auto* move = Prepare(kMoveReception, "UPDATE receptions SET frame_id = ? WHERE id = ?");
            for (const ReceptionMove& m : batch.moves) {
                sqlite3_bind_int64(move, 1,
                                   m.frameId > 0 ? m.frameId : batch.frames[m.newFrame].id);
                sqlite3_bind_int64(move, 2, m.receptionId);
                Step(move);
            }
        }
        // The records row of a frame is deleted before the frame itself. Moves run before these
        // deletions.
        for (const std::int64_t id : batch.removedFrames) {
            // Prepare returns the cached statement, reset and cleared, on each pass of the loop.
            auto* record = Prepare(kRemoveRecord, "DELETE FROM records WHERE frame_id = ?");
            sqlite3_bind_int64(record, 1, id);
            Step(record);
            auto* frame = Prepare(kRemoveFrame, "DELETE FROM frames WHERE id = ?");
            sqlite3_bind_int64(frame, 1, id);
            Step(frame);
        }
    }

    void ReadFrames(const Range& range,
                    const std::function<bool(const StoredFrame&)>& frame) override {
        std::string sql;
        const bool station = !range.station.empty();
        if (station) {
            // For a station, each frame comes once, with its earliest reception there; equal times
            // go to the lower reception id. Without a station, frames come with their own stored
            // times.
            sql =
                "SELECT r.time_ms, r.precise, r.stamp_text, f.bytes FROM receptions r JOIN frames "
                "f ON f.id = r.frame_id WHERE r.station_id = (SELECT id FROM stations WHERE name "
                "= ?3) AND NOT EXISTS (SELECT 1 FROM receptions e WHERE e.frame_id = r.frame_id "
                "AND e.station_id = r.station_id AND (e.time_ms < r.time_ms OR (e.time_ms = "
                "r.time_ms AND e.id < r.id)))";
            // The station is bound as ?3 and the range as ?1 and ?2. So BindRange serves every
            // query here, whichever parts are present.
            sql += RangeSql("r.time_ms", range) + " ORDER BY r.time_ms, r.id";
        } else {
            sql = "SELECT time_ms, precise, stamp_text, bytes FROM frames WHERE 1" +
                  RangeSql("time_ms", range) + " ORDER BY time_ms, id";
        }
        Statement s = PrepareOnce(sql);
        BindRange(s.get(), range);
        // One StoredFrame is reused for every row, so its byte buffer keeps its capacity between
        // rows.
        StoredFrame f;
        while (Step(s.get())) {
            f.time = ColumnTime(s.get(), 0);
            const auto* b = static_cast<const std::uint8_t*>(sqlite3_column_blob(s.get(), 3));
            f.bytes.assign(b, b + sqlite3_column_bytes(s.get(), 3));
            // The callback returns false to stop the read early.
            if (!frame(f)) {
                break;
            }
        }
    }

    ArchiveCounts Counts(const Range& range) override {
        ArchiveCounts counts;
        // Every count below reuses this subquery, so each statement takes the same ?1 to ?3 and is
        // bound the same way.
        const std::string frames =
            "SELECT id FROM frames f WHERE 1" + RangeSql("f.time_ms", range) +
            (range.station.empty() ? std::string()
                                   : " AND f.id IN (SELECT frame_id FROM receptions WHERE "
                                     "station_id = (SELECT id FROM stations WHERE name = ?3))");
        {
            Statement s = PrepareOnce("SELECT COUNT(*) FROM (" + frames + ")");
            BindRange(s.get(), range);
            if (Step(s.get())) {
                counts.frames = static_cast<std::uint64_t>(sqlite3_column_int64(s.get(), 0));
            }
        }
        {
            // Shared frames are those of the range heard by more than one distinct station.
            Statement s = PrepareOnce(
                "SELECT COUNT(*) FROM (SELECT frame_id FROM receptions WHERE frame_id IN (" +
                frames + ") GROUP BY frame_id HAVING COUNT(DISTINCT station_id) > 1)");
            BindRange(s.get(), range);
            if (Step(s.get())) {
                counts.sharedFrames = static_cast<std::uint64_t>(sqlite3_column_int64(s.get(), 0));
            }
        }
        // For each station: its receptions of the range's frames and the distinct frames among
        // them, by name. With a station given, the frames are those that station heard, but every
        // station that also heard them is counted.
        Statement s = PrepareOnce(
            "SELECT s.name, COUNT(*), COUNT(DISTINCT r.frame_id) FROM receptions r JOIN stations s "
            "ON s.id = r.station_id WHERE r.frame_id IN (" +
            frames + ") GROUP BY s.name ORDER BY s.name");
        BindRange(s.get(), range);
        while (Step(s.get())) {
            StationCount c;
            c.name = BlobText(s.get(), 0);
            c.receptions = static_cast<std::uint64_t>(sqlite3_column_int64(s.get(), 1));
            c.frames = static_cast<std::uint64_t>(sqlite3_column_int64(s.get(), 2));
            counts.stations.push_back(std::move(c));
        }
        return counts;
    }

    std::optional<std::int64_t> NewestTime(const std::string& station) override {
        Statement s = PrepareOnce(
            station.empty() ? std::string("SELECT MAX(time_ms) FROM frames")
                            : std::string("SELECT MAX(time_ms) FROM receptions WHERE station_id = "
                                          "(SELECT id FROM stations WHERE name = ?3)"));
        // Only the station (?3) is bound, since the range is empty.
        BindRange(s.get(), Range{std::nullopt, std::nullopt, station});
        // MAX over no rows is NULL, as it is for an unknown station name, and both give nullopt.
        if (Step(s.get()) && sqlite3_column_type(s.get(), 0) != SQLITE_NULL) {
            return sqlite3_column_int64(s.get(), 0);
        }
        return std::nullopt;
    }

    std::vector<std::string> StationNames() override {
        std::vector<std::string> names;
        // SQLite's default collation orders names byte for byte.
        Statement s = PrepareOnce("SELECT name FROM stations ORDER BY name");
        while (Step(s.get())) {
            names.push_back(BlobText(s.get(), 0));
        }
        return names;
    }

  private:
    void OpenFile(const std::string& name, int flags) {
        // A second call, from OpenToRead, replaces the connection already made.
        if (db_ != nullptr) {
            sqlite3_close_v2(db_);
            db_ = nullptr;
        }
        // NOMUTEX leaves SQLite's per-connection locking out, so one archive must not be used by
        // two threads at once.
        const int rc = sqlite3_open_v2(name.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            // sqlite3_open_v2 usually returns a handle even on failure, so Fail can report its
            // message. db_ is closed by the destructor.
            Fail("cannot open");
        }
        // With extended codes on, a result must be masked with 0xFF to compare it with a primary
        // code, as OpenToRead does.
        sqlite3_extended_result_codes(db_, 1);
        // Waits for another process's lock end at a stop request, and so does a long statement.
        sqlite3_busy_handler(db_, &SqliteArchive::Busy, this);
        sqlite3_progress_handler(db_, kStopCheckSteps, &SqliteArchive::Progress, this);
    }

    // A read opens the file read-only and makes nothing: no file, no folder, no table.
    void OpenToRead() {
        std::error_code ec;
        // A zero-byte regular file is refused here, because SQLite would open it as an empty
        // database.
        const auto status = std::filesystem::status(path_, ec);
        if (!std::filesystem::exists(status)) {
            throw ArchiveError("there is no archive at " + path_);
        }
        if (std::filesystem::is_regular_file(status) &&
            std::filesystem::file_size(path_, ec) == 0 && !ec) {
            throw ArchiveError(EmptyArchiveText(path_));
        }
        OpenFile(PlainFileName(path_), SQLITE_OPEN_READONLY);
        // A WAL archive needs its shared-memory file beside it, which a reader makes when no
        // writer has the archive open. Where it cannot (a read-only folder or mount), no writer
        // can have it open either: the file is then read as one that does not change.
        const int rc =
            sqlite3_exec(db_, "SELECT COUNT(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        if ((rc & 0xFF) == SQLITE_CANTOPEN || (rc & 0xFF) == SQLITE_READONLY) {
            // immutable=1 takes no locks and makes no shared-memory file, which is why it needs
            // the URI form.
            OpenFile(FileUri(path_, "?immutable=1"), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
        }
    }

    // Without a stopRequested function, a stop is never requested.
    bool StopRequested() const { return options_.stopRequested && options_.stopRequested(); }

    // count is 0 on the first call of each wait, so each wait gets its own ten minutes. Returning
    // 0 makes the statement fail with SQLITE_BUSY. stopped_ makes that failure an ArchiveStopped.
    static int Busy(void* self, int count) {
        auto* archive = static_cast<SqliteArchive*>(self);
        if (count == 0) {
            archive->busySince_ = std::chrono::steady_clock::now();
        }
        if (archive->StopRequested()) {
            archive->stopped_ = true;
            return 0;
        }
        if (std::chrono::steady_clock::now() - archive->busySince_ >= kBusyTimeout) {
            return 0;
        }
        // Waits 1 ms on the first ten tries, then 10 ms, so a short lock costs little and a long
        // one uses little CPU.
        std::this_thread::sleep_for(std::chrono::milliseconds(count < 10 ? 1 : 10));
        return 1;
    }

    // Called every kStopCheckSteps steps. Returning 1 interrupts the running statement, whose
    // error then goes through ThrowIfStopped.
    static int Progress(void* self) {
        auto* archive = static_cast<SqliteArchive*>(self);
        if (archive->StopRequested()) {
            archive->stopped_ = true;
            return 1;
        }
        return 0;
    }

    // A failure after a stop request ended a wait is that stop.
    void ThrowIfStopped() {
        if (stopped_) {
            // The flag is cleared before throwing, so a later, unrelated error is reported as
            // itself.
            stopped_ = false;
            throw ArchiveStopped("archive " + path_ + ": stopped");
        }
    }

    // The index of each cached statement in statements_. kSlotCount is their number.
    enum Slot {
        kStationSelect,
        kStationInsert,
        kSourceSelect,
        kSourceInsert,
        kFindImports,
        kInsertImport,
        kUpdateImport,
        kFramesBetween,
        kUntimed,
        kReceptionsUntimed,
        kReceptionsBetween,
        kMaxFrameId,
        kInsertFrame,
        kInsertFrames,
        kInsertRecord,
        kInsertRecords,
        kInsertReception,
        kInsertReceptions,
        kUpdateFrame,
        kReceptionsOf,
        kMoveReception,
        kRemoveRecord,
        kRemoveFrame,
        kSlotCount
    };

    // The id of a name in stations or sources, made when new.
    std::int64_t NameId(Slot select, Slot insert, const std::string& table,
                        const std::string& name) {
        // Only the first call for a slot uses the SQL text. Later calls reuse the compiled
        // statement, so each slot must always be given the same text.
        auto* s = Prepare(select, "SELECT id FROM " + table + " WHERE name = ?");
        BindText(s, 1, name);
        if (Step(s)) {
            const auto id = sqlite3_column_int64(s, 0);
            // The select has a row pending; the reset ends it before the id is returned.
            sqlite3_reset(s);
            return id;
        }
        auto* i = Prepare(insert, "INSERT INTO " + table + " (name) VALUES (?)");
        BindText(i, 1, name);
        Step(i);
        // The id of the row just inserted, for a name seen for the first time.
        return sqlite3_last_insert_rowid(db_);
    }

    [[noreturn]] void Fail(const std::string& what) {
        ThrowIfStopped();
        // Without a connection there is no error message. sqlite3_open_v2 leaves db_ null only
        // when it could not allocate one.
        const char* message = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
        throw ArchiveError("archive " + path_ + ": " + what + ": " + message);
    }

    void Exec(const std::string& sql) {
        char* error = nullptr;
        // sqlite3_exec runs every statement in the text. Its own message is used when it gives
        // one, else the connection's last error.
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string text = error != nullptr ? error : sqlite3_errmsg(db_);
            sqlite3_free(error);
            ThrowIfStopped();
            throw ArchiveError("archive " + path_ + ": " + text);
        }
    }

    long long Version() {
        sqlite3_stmt* raw = nullptr;
        // CAST AS TEXT gives SchemaVersionOf each value as text, whatever type it was stored as.
        // Nine rows are enough to tell one row from several.
        if (sqlite3_prepare_v2(db_, "SELECT CAST(version AS TEXT) FROM schema_version LIMIT 9", -1,
                               &raw, nullptr) != SQLITE_OK) {
            sqlite3_finalize(raw);
            // No version table: a new, empty file, or a database of something else.
            Statement tables = PrepareOnce("SELECT COUNT(*) FROM sqlite_master");
            if (Step(tables.get()) && sqlite3_column_int64(tables.get(), 0) > 0) {
                throw ArchiveError(path_ + " is a database but not an archive of this program");
            }
            return 0;
        }
        Statement s(raw);
        std::vector<std::optional<std::string>> rows;
        while (Step(s.get())) {
            if (sqlite3_column_type(s.get(), 0) == SQLITE_NULL) {
                rows.emplace_back();
            } else {
                rows.emplace_back(BlobText(s.get(), 0));
            }
        }
        return SchemaVersionOf(path_, rows);
    }

    // The caller owns the result, which is finalized when it goes out of scope. Prepare keeps its
    // own in statements_.
    Statement PrepareOnce(const std::string& sql) {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) !=
            SQLITE_OK) {
            sqlite3_finalize(raw);
            Fail("cannot read");
        }
        return Statement(raw);
    }

    sqlite3_stmt* Prepare(Slot slot, const std::string& sql) {
        if (statements_.empty()) {
            // The slot vector is sized on first use, so statements_ stays empty until a cached
            // statement is needed.
            statements_.resize(kSlotCount);
        }
        Statement& s = statements_[slot];
        if (!s) {
            s = PrepareOnce(sql);
        }
        // Each use starts from a reset statement with no bindings, so no value is left over from
        // the last call.
        sqlite3_reset(s.get());
        sqlite3_clear_bindings(s.get());
        return s.get();
    }

    // True for a row; false when done (the statement is then reset). Throws on errors.
    bool Step(sqlite3_stmt* s) {
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc == SQLITE_DONE) {
            // Resetting at the end lets the caller bind and step the same statement again without
            // a reset of its own.
            sqlite3_reset(s);
            return false;
        }
        // The message is read before the reset.
        const std::string message = sqlite3_errmsg(db_);
        sqlite3_reset(s);
        ThrowIfStopped();
        throw ArchiveError("cannot write the archive " + path_ + ": " + message);
    }

    static void BindText(sqlite3_stmt* s, int at, const std::string& text) {
        // SQLITE_TRANSIENT copies the text, so the string may change once this returns.
        sqlite3_bind_text(s, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }

    // time_ms, precise and stamp_text at at, at + 1, at + 2.
    static void BindTime(sqlite3_stmt* s, int at, const ReceptionTime& t) {
        if (t.ms) {
            sqlite3_bind_int64(s, at, *t.ms);
        } else {
            sqlite3_bind_null(s, at);
        }
        sqlite3_bind_int(s, at + 1, t.precise ? 1 : 0);
        // An empty stamp text is stored as NULL. BlobText reads a NULL back as empty, so it
        // round-trips.
        if (t.stampText.empty()) {
            sqlite3_bind_null(s, at + 2);
        } else {
            // The stamp text is not copied (SQLITE_STATIC): t must outlive the statement's step.
            sqlite3_bind_blob(s, at + 2, t.stampText.data(), static_cast<int>(t.stampText.size()),
                              SQLITE_STATIC);
        }
    }

    static ReceptionTime ColumnTime(sqlite3_stmt* s, int at) {
        ReceptionTime t;
        if (sqlite3_column_type(s, at) != SQLITE_NULL) {
            t.ms = sqlite3_column_int64(s, at);
        }
        // A NULL precise reads as 0, so false.
        t.precise = sqlite3_column_int(s, at + 1) != 0;
        t.stampText = BlobText(s, at + 2);
        return t;
    }

    static std::string BlobText(sqlite3_stmt* s, int at) {
        // A NULL and a zero-length blob both give a null pointer here, and both come back as an
        // empty string.
        const auto* p = static_cast<const char*>(sqlite3_column_blob(s, at));
        return p == nullptr ? std::string()
                            : std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s, at)));
    }

    void ReadKnown(sqlite3_stmt* s, std::vector<KnownFrame>& out) {
        while (Step(s)) {
            KnownFrame k;
            k.id = sqlite3_column_int64(s, 0);
            k.hash = static_cast<std::uint64_t>(sqlite3_column_int64(s, 1));
            k.time = ColumnTime(s, 2);
            const auto* b = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, 5));
            // A NULL bytes column gives a null pointer and 0 bytes, so the assign leaves the bytes
            // empty.
            k.bytes.assign(b, b + sqlite3_column_bytes(s, 5));
            out.push_back(std::move(k));
        }
    }

    // Half-open [from, to), unlike FramesBetween. from 1000 and to 2000 give " AND time_ms >= ?1
    // AND time_ms < ?2".
    static std::string RangeSql(const std::string& column, const Range& range) {
        std::string sql;
        if (range.fromMs) {
            sql += " AND " + column + " >= ?1";
        }
        if (range.toMs) {
            sql += " AND " + column + " < ?2";
        }
        return sql;
    }

    static void BindRange(sqlite3_stmt* s, const Range& range) {
        // Only the parameters that RangeSql and the station clause put in are bound, so each bind
        // here has its own ?N in the statement.
        if (range.fromMs) {
            sqlite3_bind_int64(s, 1, *range.fromMs);
        }
        if (range.toMs) {
            sqlite3_bind_int64(s, 2, *range.toMs);
        }
        if (!range.station.empty()) {
            sqlite3_bind_text(s, 3, range.station.data(), static_cast<int>(range.station.size()),
                              SQLITE_TRANSIENT);
        }
    }

    // The columns follow RecordColumns, in the same order Write binds them: frame_id first, then
    // field n at at + 1 + n.
    static std::string RecordInsertHead() {
        std::string columns = "frame_id";
        for (const std::string& c : RecordColumns()) {
            columns += ", " + c;
        }
        return "INSERT OR FAIL INTO records (" + columns + ") VALUES ";
    }

    // Inserts count rows of `columns` values each: kRowsPerInsert rows per statement (one
    // statement's start and end cost about as much as a row), the rest one at a time.
    // bind(statement, first parameter, row) binds one row's values. The statements are
    // INSERT OR FAIL: a statement of many rows that may stop half way would otherwise keep a
    // journal of its own for every page it touches, and a failed insert rolls back the whole
    // import transaction anyway.
    template <class BindRow>
    void InsertRows(Slot one, Slot many, const std::string& head, int columns, std::size_t count,
                    const BindRow& bind) {
        const auto values = [&](std::size_t rows) {
            // For 2 columns and 3 rows this gives head + "(?, ?), (?, ?), (?, ?)".
            std::string row = "(?";
            for (int c = 1; c < columns; ++c) {
                row += ", ?";
            }
            row += ")";
            std::string sql = head + row;
            for (std::size_t r = 1; r < rows; ++r) {
                sql += ", " + row;
            }
            return sql;
        };
        std::size_t k = 0;
        if (count >= kRowsPerInsert) {
            // The multi-row statement has a fixed size, so one cached slot serves every batch.
            auto* s = Prepare(many, values(kRowsPerInsert));
            for (; k + kRowsPerInsert <= count; k += kRowsPerInsert) {
                for (std::size_t r = 0; r < kRowsPerInsert; ++r) {
                    // Row r's values start at parameter r * columns + 1. With frames' 6 columns,
                    // row 2 starts at 13.
                    bind(s, static_cast<int>(r) * columns + 1, k + r);
                }
                Step(s);
            }
        }
        if (k < count) {
            // The rows left over, fewer than kRowsPerInsert, each go in through a one-row
            // statement.
            auto* s = Prepare(one, values(1));
            for (; k < count; ++k) {
                bind(s, 1, k);
                Step(s);
            }
        }
    }

    std::string path_;
    OpenOptions options_;
    sqlite3* db_ = nullptr;
    // When the current lock wait began, set by Busy on its first call.
    std::chrono::steady_clock::time_point busySince_;
    // Set by Busy or Progress when a stop ended a wait or a statement. ThrowIfStopped reads and
    // clears it.
    bool stopped_ = false;
    std::vector<Statement> statements_;
    // Kept as a member so its memory is reused from one Write to the next.
    std::vector<const NewFrame*> recordFrames_;
    // The last source name written, with its id. An id of 0 means none is known, as after a
    // rollback.
    std::string source_;
    std::int64_t sourceId_ = 0;
};

}  // namespace

std::string NewerSchemaText(const std::string& name, long long version) {
    // The message that Open throws for a newer schema version.
    return name + " is an archive of schema version " + std::to_string(version) +
           ", newer than this program knows (" + std::to_string(kSchemaVersion) +
           "): open it with a newer version of the program";
}

std::unique_ptr<Archive> OpenSqliteArchive(const std::string& path, const OpenOptions& options) {
    auto archive = std::make_unique<SqliteArchive>(path, options);
    // If Open throws, the unique_ptr destroys the archive, which closes the connection it may
    // already have opened.
    archive->Open();
    return archive;
}

}  // namespace veltara::archive
