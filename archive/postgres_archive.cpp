// The shared engine: a PostgreSQL database that a team's stations import into and its
// dashboards read. Imports send their rows with COPY, a batch at a time, never a round trip
// per row. Imports of several processes take turns through one advisory lock held for the
// transaction of a file, so that two stations hearing the same frame store it once.
#include <libpq-fe.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#endif

#include <bit>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <unordered_map>

#include "archive/connection_text.h"
#include "archive/engines.h"
#include "archive/schema.h"

namespace veltara::archive {

namespace {

// The advisory lock key of imports and schema changes ("velt").
constexpr const char* kLockSql = "SELECT pg_advisory_xact_lock(1986358388)";
// COPY data collects in copy_ and goes to libpq once it reaches 1 << 20 = 1,048,576 bytes (see
// SendIfFull). Memory for one stream therefore stays near one chunk plus one row, however large
// the batch is.
constexpr std::size_t kCopyChunk = std::size_t{1} << 20;
// How often a wait for the server looks at the stop request.
constexpr int kStopPollMs = 100;
// A COMMIT that was sent is waited for this long after a stop request: ending the wait earlier
// would leave it unknown whether the file is in the archive.
constexpr std::chrono::seconds kCommitGrace{5};

using Clock = std::chrono::steady_clock;

// Waits for the socket (POLLIN, POLLOUT or both) at most ms; the events that came, 0 after the
// time, -1 on an error of the wait itself.
int WaitForSocket(int socket, short events, int ms) {
#ifdef _WIN32
    // WSAPoll takes the same event bits as poll. The socket number from PQsocket is cast to
    // SOCKET.
    WSAPOLLFD p{};
    p.fd = static_cast<SOCKET>(socket);
    p.events = events;
    const int rc = WSAPoll(&p, 1, ms);
#else
    pollfd p{};
    p.fd = socket;
    p.events = events;
    // poll waits at most ms milliseconds, so a caller that loops on this looks at the stop request
    // at least that often.
    const int rc = poll(&p, 1, ms);
    // An interrupted wait counts as a timeout rather than an error, so Await goes round again and
    // checks StopRequested instead of failing the connection.
    if (rc < 0 && errno == EINTR) {
        return 0;  // a signal (a stop request, perhaps): the caller looks and waits again
    }
#endif
    // Results map to -1 for an error, 0 for a timeout, and otherwise revents. If the count is
    // positive but revents is zero, the requested events are returned instead, so a caller never
    // sees a ready wait as 0.
    return rc < 0 ? -1 : rc == 0 ? 0 : (p.revents != 0 ? p.revents : events);
}

// Each PGresult is freed by PQclear when its Result goes out of scope, including on the many paths
// that throw.
struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Reads an integer that the server sent in a binary result, most significant byte first. A 4-byte
// value is sign-extended through int32: the bytes FF FF FF FE give 0xFFFFFFFE, then -2. An 8-byte
// value is the two's complement bigint as it is.
std::int64_t ReadBigEndian(const char* p, int length) {
    std::uint64_t v = 0;
    for (int k = 0; k < length; ++k) {
        v = (v << 8) | static_cast<unsigned char>(p[k]);
    }
    if (length == 4) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    }
    return static_cast<std::int64_t>(v);
}

// Text for a UTF-8 database: bytes that are not UTF-8 (a path in another encoding) become "?".
std::string Utf8Only(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length. Continuation bytes 80..BF, the lead bytes C0
        // and C1, and F5..FF get 0, which marks them invalid.
        std::size_t length = c < 0x80                 ? 1
                             : c >= 0xC2 && c <= 0xDF ? 2
                             : c >= 0xE0 && c <= 0xEF ? 3
                             : c >= 0xF0 && c <= 0xF4 ? 4
                                                      : 0;
        // A NUL byte is also replaced. Parameters go to libpq through c_str(), where a NUL would
        // end the value early.
        bool ok = length > 0 && i + length <= text.size() && c != 0;
        for (std::size_t k = 1; ok && k < length; ++k) {
            // Each following byte must have the form 10xxxxxx. For "caf\xE9", the E9 claims 3
            // bytes but only one is left, so the output is "caf?".
            ok = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        }
        if (ok) {
            out.append(text, i, length);
            i += length;
        } else {
            // Only the lead byte is replaced, and scanning resumes at the next byte. A broken
            // sequence of three bytes may therefore give up to three "?".
            out.push_back('?');
            ++i;
        }
    }
    return out;
}

// Bytea as \\x and hex digits: a literal in a statement or a text parameter (without the
// first backslash).
void HexBytes(std::string& out, const void* data, std::size_t size) {
    static constexpr char kHex[] = "0123456789abcdef";
    // This appends two backslashes and x. SaveImport erases the first backslash to get bytea's hex
    // input form; WriteFrameTimes erases all three characters to leave digits for decode().
    out += "\\\\x";
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t k = 0; k < size; ++k) {
        // The high nibble comes first, so the byte 0xA5 becomes "a5".
        out.push_back(kHex[p[k] >> 4]);
        out.push_back(kHex[p[k] & 15]);
    }
}

// Rows in COPY's binary format: each row its field count, each field its length (-1 for NULL)
// and its bytes, all in network order. The server reads them without parsing text: numbers
// and bytes go in as they are.
class BinaryRows {
  public:
    // The object holds only a reference: every field is appended straight to the caller's string
    // (here copy_). It must not outlive that string.
    explicit BinaryRows(std::string& out) : out_(out) {}

    // The header is 11 signature bytes plus two 4-byte words, 19 bytes in all. BeginCopy writes it
    // once at the start of each COPY stream, before any Row.
    void Header() {
        static constexpr char kSignature[] = "PGCOPY\n\377\r\n";
        out_.append(kSignature, 11);  // with its closing NUL
        Put(std::uint32_t{0});        // flags
        Put(std::uint32_t{0});        // header extension length
    }
    // A field count of -1 as a 16-bit value marks the end of the data. EndCopy appends it before
    // the last Send.
    void Trailer() { Put(std::uint16_t{0xFFFF}); }
    // The count must equal the columns named in the COPY statement. Time counts as three fields:
    // frames take id, hash, time (3) and bytes, which is 6; receptions take 7.
    void Row(int fields) { Put(static_cast<std::uint16_t>(fields)); }
    // Each field is its 4-byte length 8, then the value. A negative value passes through the
    // unsigned cast as its two's complement bits.
    void Int8(std::int64_t v) {
        Put(std::uint32_t{8});
        Put(static_cast<std::uint64_t>(v));
    }
    // bit_cast keeps the IEEE bits, which are then sent in network order like an int8.
    void Float8(double v) {
        Put(std::uint32_t{8});
        Put(std::bit_cast<std::uint64_t>(v));
    }
    void Bool(bool v) {
        Put(std::uint32_t{1});
        out_.push_back(v ? '\1' : '\0');
    }
    // The length is a 32-bit word followed by the raw bytes; no escaping is needed in binary COPY.
    void Bytes(const void* data, std::size_t size) {
        Put(static_cast<std::uint32_t>(size));
        out_.append(static_cast<const char*>(data), size);
    }
    // Length -1 (0xFFFFFFFF) with no bytes following is COPY's NULL.
    void Null() { Put(std::uint32_t{0xFFFFFFFF}); }
    // time_ms, precise, stamp_text
    void Time(const ReceptionTime& t) {
        // This writes exactly three fields, matching the three columns time_ms, precise and
        // stamp_text. An empty stamp is stored as NULL, not as an empty bytea.
        if (t.ms) {
            Int8(*t.ms);
        } else {
            Null();
        }
        Bool(t.precise);
        if (t.stampText.empty()) {
            Null();
        } else {
            Bytes(t.stampText.data(), t.stampText.size());
        }
    }

  private:
    // Bytes are taken from the most significant end, so Put(std::uint32_t{8}) appends 00 00 00 08.
    template <class T>
    void Put(T v) {
        char bytes[sizeof(T)];
        for (std::size_t k = 0; k < sizeof(T); ++k) {
            bytes[k] = static_cast<char>(v >> (8 * (sizeof(T) - 1 - k)));
        }
        out_.append(bytes, sizeof(T));
    }

    std::string& out_;
};

// One libpq connection, switched to non-blocking mode after connecting. Every wait for the server
// goes through Await, so a stop request is seen within kStopPollMs. Open must run before any other
// member; OpenPostgresArchive does that.
class PostgresArchive final : public Archive {
  public:
    // name_ is built from conninfo_, which works only because conninfo_ is declared before name_.
    // Moving the member declarations would make it read an empty string.
    PostgresArchive(std::string conninfo, OpenOptions options)
        : conninfo_(std::move(conninfo)),
          name_(WithoutPassword(conninfo_)),
          options_(std::move(options)) {}
    ~PostgresArchive() override {
        if (conn_ != nullptr) {
            // Closing the connection also makes the server roll back any transaction still open.
            PQfinish(conn_);
        }
    }

    void Open() {
        Connect();
        // Notices below warning level are dropped for this session, so libpq's notice handler
        // receives fewer routine messages.
        Exec("SET client_min_messages = warning");
        if (options_.readOnly) {
            // A read never writes, whatever a later change of this code would send.
            Exec("SET default_transaction_read_only = on");
        } else {
            // COMMIT returns only once the server has flushed its log. That is what lets Commit's
            // caller take a returned COMMIT as the file being stored.
            Exec("SET synchronous_commit = on");
        }
        // A first read outside any lock gives the fast path: an up-to-date archive is opened
        // without taking the import lock.
        long long version = Version();
        if (version > kSchemaVersion) {
            throw ArchiveError(NewerSchemaText(name_, version));
        }
        if (options_.readOnly) {
            if (version == 0) {
                throw ArchiveError(EmptyArchiveText(name_));
            }
            if (version < kSchemaVersion) {
                throw ArchiveError("the archive " + name_ + " is of an older schema version (" +
                                   std::to_string(version) +
                                   "): an import into it upgrades it, a read does not");
            }
            return;
        }
        // The upgrade runs under the import lock and reads the version again, because another
        // process may have upgraded while this one waited. Without the reread, both would run the
        // same statements.
        if (version < kSchemaVersion) {
            Exec("BEGIN");
            try {
                Exec(kLockSql);
                version = Version();
                if (version > kSchemaVersion) {
                    throw ArchiveError(NewerSchemaText(name_, version));
                }
                // Each step takes the schema from version v to v + 1. From version 1 with
                // kSchemaVersion 3, the statements of 1 and then of 2 run.
                for (long long v = version; v < kSchemaVersion; ++v) {
                    for (const std::string& s :
                         UpgradeStatements(Dialect::Postgres, static_cast<int>(v))) {
                        Exec(s);
                    }
                }
                // The new version is written in the same transaction as the upgrade statements, so
                // a failure leaves both the tables and the number as they were.
                Exec("UPDATE schema_version SET version = " + std::to_string(kSchemaVersion));
                Exec("COMMIT");
            } catch (...) {
                // Rollback also clears the per-transaction caches; the exception then goes on to
                // the caller of OpenPostgresArchive.
                Rollback();
                throw;
            }
        }
    }

    std::string Name() const override { return name_; }

    // pg_advisory_xact_lock waits until no other transaction holds the key and is released by
    // COMMIT or ROLLBACK. Write's block reservation of frame ids relies on holding it.
    void Begin() override {
        Exec("BEGIN");
        Exec(kLockSql);
    }
    // The notifications are queued before COMMIT so the server delivers them exactly when the
    // transaction commits.
    void Commit() override {
        NotifyNewFrames();
        // While committing_ is set, Await waits up to kCommitGrace after a stop request instead of
        // abandoning the connection at once.
        committing_ = true;
        try {
            Exec("COMMIT");
        } catch (...) {
            committing_ = false;
            throw;
        }
        committing_ = false;
    }
    // sourceId_ may name a sources row inserted in this transaction, which the rollback removes,
    // so the cache is dropped. A closed or idle connection needs no ROLLBACK.
    void Rollback() noexcept override {
        sourceId_ = 0;  // may have been made in the transaction
        newFrames_.clear();
        if (conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK &&
            PQtransactionStatus(conn_) != PQTRANS_IDLE) {
            try {
                Exec("ROLLBACK");
            } catch (const ArchiveError&) {
                // the connection is closed then, and the server rolls back by itself
            }
        }
    }

    // NameId returns the existing id or inserts the station first.
    std::int64_t StationId(const std::string& name) override {
        CheckStationName(name);
        return NameId("stations", name);
    }

    // A mark matches by head hash, or, for a file whose head was shorter than kIdentityBytes, by
    // the same path. Rows come largest size first, then newest id.
    std::vector<ImportMark> FindImports(std::int64_t stationId, std::uint64_t headHash,
                                        const std::string& path) override {
        Result r = Query(
            "SELECT id, head_hash, head_length, tail_hash, size, resume_offset, stamp_text, path "
            "FROM imports WHERE station_id = $1 AND (head_hash = $2 OR (head_length < $3 AND "
            "path = $4)) ORDER BY size DESC, id DESC",
            {std::to_string(stationId), std::to_string(static_cast<std::int64_t>(headHash)),
             std::to_string(kIdentityBytes), Utf8Only(path)});
        std::vector<ImportMark> marks;
        // The query asked for text results, so numbers are parsed by Int and bytea columns are
        // decoded from hex by Bytes.
        for (int row = 0; row < PQntuples(r.get()); ++row) {
            ImportMark m;
            m.id = Int(r.get(), row, 0);
            m.stationId = stationId;
            m.headHash = static_cast<std::uint64_t>(Int(r.get(), row, 1));
            m.headLength = static_cast<std::uint64_t>(Int(r.get(), row, 2));
            m.tailHash = static_cast<std::uint64_t>(Int(r.get(), row, 3));
            m.size = static_cast<std::uint64_t>(Int(r.get(), row, 4));
            m.resumeOffset = static_cast<std::uint64_t>(Int(r.get(), row, 5));
            m.stampText = Bytes(r.get(), row, 6);
            m.path = Bytes(r.get(), row, 7);
            marks.push_back(std::move(m));
        }
        return marks;
    }

    // An id of 0 means the mark is new: INSERT ... RETURNING writes the new id back into m. Any
    // other id updates that row in place, with the same eight parameters plus the id as $9.
    void SaveImport(ImportMark& m) override {
        std::string stamp;
        HexBytes(stamp, m.stampText.data(), m.stampText.size());
        // After the erase the parameter is "\x" followed by digits, bytea's hex input form.
        stamp.erase(0, 1);  // one backslash in a parameter
        std::vector<std::string> params = {std::to_string(m.stationId),
                                           std::to_string(static_cast<std::int64_t>(m.headHash)),
                                           std::to_string(m.headLength),
                                           std::to_string(static_cast<std::int64_t>(m.tailHash)),
                                           std::to_string(m.size),
                                           std::to_string(m.resumeOffset),
                                           stamp,
                                           Utf8Only(m.path)};
        if (m.id == 0) {
            Result r = Query(
                "INSERT INTO imports (station_id, head_hash, head_length, tail_hash, size, "
                "resume_offset, stamp_text, path, imported_at) VALUES ($1, $2, $3, $4, $5, $6, "
                "$7, $8, to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"')) "
                "RETURNING id",
                params);
            m.id = Int(r.get(), 0, 0);
        } else {
            params.push_back(std::to_string(m.id));
            Query(
                "UPDATE imports SET station_id = $1, head_hash = $2, head_length = $3, tail_hash "
                "= $4, size = $5, resume_offset = $6, stamp_text = $7, path = $8, imported_at = "
                "to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"') WHERE id = "
                "$9",
                params);
        }
    }

    // BETWEEN includes both ends, unlike RangeSql's half-open range. Results are binary, read by
    // ReadKnown.
    void FramesBetween(std::int64_t fromMs, std::int64_t toMs,
                       std::vector<KnownFrame>& out) override {
        ReadKnown(Query("SELECT id, hash, time_ms, precise, stamp_text, bytes FROM frames WHERE "
                        "time_ms BETWEEN $1 AND $2",
                        {std::to_string(fromMs), std::to_string(toMs)}, true),
                  out);
    }

    void UntimedFrames(std::uint64_t hash, std::vector<KnownFrame>& out) override {
        ReadKnown(Query("SELECT id, hash, time_ms, precise, stamp_text, bytes FROM frames WHERE "
                        "time_ms IS NULL AND hash = $1",
                        {std::to_string(static_cast<std::int64_t>(hash))}, true),
                  out);
    }

    void ReceptionsBetween(std::int64_t stationId, std::int64_t fromMs, std::int64_t toMs,
                           std::vector<std::pair<std::int64_t, std::int64_t>>& out) override {
        // Both bounds equal to INT64_MIN is the caller's way of asking for receptions without a
        // time. An empty range such as fromMs 5, toMs 4 returns without a query.
        const bool untimed = fromMs == INT64_MIN && toMs == INT64_MIN;
        if (!untimed && fromMs > toMs) {
            return;
        }
        Result r =
            untimed ? Query(
                          "SELECT frame_id, time_ms FROM receptions WHERE station_id = $1 "
                          "AND time_ms IS NULL",
                          {std::to_string(stationId)}, true)
                    : Query(
                          "SELECT frame_id, time_ms FROM receptions WHERE station_id = $1 "
                          "AND time_ms BETWEEN $2 AND $3",
                          {std::to_string(stationId), std::to_string(fromMs), std::to_string(toMs)},
                          true);
        for (int row = 0; row < PQntuples(r.get()); ++row) {
            // Each pair is the frame id and the time, with INT64_MIN standing for a NULL time.
            out.emplace_back(BinaryInt(r.get(), row, 0), PQgetisnull(r.get(), row, 1) != 0
                                                             ? INT64_MIN
                                                             : BinaryInt(r.get(), row, 1));
        }
    }

    void ReceptionsOf(std::span<const std::int64_t> frameIds,
                      std::vector<KnownReception>& out) override {
        // Without this return, frameIds empty would make the array text "}" after the last
        // character is replaced.
        if (frameIds.empty()) {
            return;
        }
        std::string ids = "{";
        for (const std::int64_t id : frameIds) {
            ids += std::to_string(id);
            ids.push_back(',');
        }
        // The trailing comma becomes the closing brace: ids 4 and 9 give "{4,9," and then "{4,9}".
        ids.back() = '}';
        Result r = Query(
            "SELECT id, frame_id, station_id, time_ms, precise, stamp_text FROM receptions "
            "WHERE frame_id = ANY($1::bigint[])",
            {ids}, true);
        for (int row = 0; row < PQntuples(r.get()); ++row) {
            KnownReception k;
            k.id = BinaryInt(r.get(), row, 0);
            k.frameId = BinaryInt(r.get(), row, 1);
            k.stationId = BinaryInt(r.get(), row, 2);
            k.time = Time(r.get(), row, 3);
            out.push_back(std::move(k));
        }
    }

    // The order matters. Frames get ids first; then records, which name those ids; then
    // receptions, which may point at new frames by index; then time updates, moves and removals,
    // which may touch any of them.
    void Write(Batch& batch) override {
        if (!batch.frames.empty()) {
            // Ids first, in one round trip, so that receptions and records can name their
            // frames in the same COPY stream: a block of the sequence taken at once. Every
            // writer of frames holds the import lock (Begin), so none takes ids in between.
            if (frameSequence_.empty()) {
                // The sequence name is looked up once per connection and kept in frameSequence_.
                Result r = Query("SELECT pg_get_serial_sequence('frames', 'id')", {});
                frameSequence_ = PQgetvalue(r.get(), 0, 0);
            }
            // This reserves n ids in one statement. With the sequence at 100 and 3 frames, nextval
            // gives 101, setval sets 103 and returns it, and the first id is 103 - 3 + 1 = 101, so
            // the ids are 101..103.
            Result last = Query("SELECT setval($1::regclass, nextval($1::regclass) + $2 - 1)",
                                {frameSequence_, std::to_string(batch.frames.size())}, true);
            std::int64_t id =
                BinaryInt(last.get(), 0, 0) - static_cast<std::int64_t>(batch.frames.size()) + 1;
            // Contiguous blocks merge, so the notification payload stays short: (90,100) followed
            // by 101..103 becomes (90,103).
            if (!newFrames_.empty() && newFrames_.back().second + 1 == id) {
                newFrames_.back().second += static_cast<std::int64_t>(batch.frames.size());
            } else {
                newFrames_.emplace_back(id,
                                        id + static_cast<std::int64_t>(batch.frames.size()) - 1);
            }
            for (NewFrame& f : batch.frames) {
                f.id = id++;
            }
            // BeginCopy clears copy_ and writes the header, so rows made before it still append
            // after that header.
            BinaryRows rows(copy_);
            BeginCopy(
                "COPY frames (id, hash, time_ms, precise, stamp_text, bytes) FROM STDIN "
                "(FORMAT binary)");
            for (const NewFrame& f : batch.frames) {
                rows.Row(6);
                rows.Int8(f.id);
                rows.Int8(static_cast<std::int64_t>(f.hash));
                rows.Time(f.time);
                rows.Bytes(f.bytes.data(), f.bytes.size());
                SendIfFull();
            }
            EndCopy();
            // The column list must keep the order of RecordColumns, since values and RealFields
            // are indexed the same way below.
            std::string columns = "frame_id";
            for (const std::string& c : RecordColumns()) {
                columns += ", " + c;
            }
            BeginCopy("COPY records (" + columns + ") FROM STDIN (FORMAT binary)");
            for (const NewFrame& f : batch.frames) {
                // Frames without a record add no row; a stream of zero rows is still a valid COPY
                // of header and trailer.
                if (!f.record) {
                    continue;
                }
                const RecordValues values = RecordValuesOf(f.bytes);
                rows.Row(decoding::kFieldCount + 1);
                rows.Int8(f.id);
                for (int n = 0; n < decoding::kFieldCount; ++n) {
                    const double v = values[static_cast<std::size_t>(n)];
                    // Real fields go as float8; the others are cast to int64, which drops any
                    // fraction toward zero.
                    if (RealFields()[static_cast<std::size_t>(n)]) {
                        rows.Float8(v);
                    } else {
                        rows.Int8(static_cast<std::int64_t>(v));
                    }
                }
                SendIfFull();
            }
            EndCopy();
        }
        if (!batch.receptions.empty()) {
            // A sources row is looked up only when the batch's source differs from the last one,
            // or after a Rollback reset the cache.
            if (sourceId_ == 0 || source_ != batch.source) {
                sourceId_ = NameId("sources", batch.source);
                source_ = batch.source;
            }
            BinaryRows rows(copy_);
            BeginCopy(
                "COPY receptions (frame_id, station_id, time_ms, precise, stamp_text, "
                "source_id, source_offset) FROM STDIN (FORMAT binary)");
            for (const NewReception& r : batch.receptions) {
                rows.Row(7);
                // A positive frameId names a stored frame. Otherwise newFrame indexes this batch's
                // frames, whose ids were set above.
                rows.Int8(r.frameId > 0 ? r.frameId : batch.frames[r.newFrame].id);
                rows.Int8(batch.stationId);
                rows.Time(r.time);
                rows.Int8(sourceId_);
                if (r.offset) {
                    rows.Int8(static_cast<std::int64_t>(*r.offset));
                } else {
                    rows.Null();
                }
                SendIfFull();
            }
            EndCopy();
        }
        if (!batch.updates.empty()) {
            WriteFrameTimes(batch.updates);
        }
        if (!batch.moves.empty() || !batch.removedFrames.empty()) {
            // Numbers only: one round trip for all of them.
            std::string sql;
            for (const ReceptionMove& m : batch.moves) {
                const std::int64_t frame = m.frameId > 0 ? m.frameId : batch.frames[m.newFrame].id;
                sql += "UPDATE receptions SET frame_id = " + std::to_string(frame) +
                       " WHERE id = " + std::to_string(m.receptionId) + ";";
            }
            for (const std::int64_t id : batch.removedFrames) {
                // Each removed frame loses its records row first and its frames row second.
                sql += "DELETE FROM records WHERE frame_id = " + std::to_string(id) +
                       ";DELETE FROM frames WHERE id = " + std::to_string(id) + ";";
            }
            Exec(sql);
        }
    }

    // Every new frame time of a batch in one statement whose text never changes: the values
    // go as parameters (arrays that unnest pairs up row by row), none is written into the SQL.
    // A frame named twice takes its last time, as when the updates run one after the other.
    void WriteFrameTimes(const std::vector<FrameTimeUpdate>& updates) {
        // This keeps the index of the last update of each frame. Updates of frame 7 at positions 0
        // and 2 give last[7] = 2, so position 0 is skipped below.
        std::unordered_map<std::int64_t, std::size_t> last;
        for (std::size_t k = 0; k < updates.size(); ++k) {
            last[updates[k].frameId] = k;
        }
        std::string ids = "{";
        std::string times = "{";
        std::string precise = "{";
        std::string stamps = "{";  // hex digits, NULL for none
        for (std::size_t k = 0; k < updates.size(); ++k) {
            const FrameTimeUpdate& u = updates[k];
            if (last[u.frameId] != k) {
                continue;
            }
            ids += std::to_string(u.frameId) + ',';
            // In array input text an unquoted NULL element becomes SQL NULL.
            times += (u.time.ms ? std::to_string(*u.time.ms) : std::string("NULL")) + ',';
            precise += u.time.precise ? "t," : "f,";
            if (u.time.stampText.empty()) {
                // A NULL stamp passes through decode() as NULL, so stamp_text is cleared.
                stamps += "NULL";
            } else {
                const std::size_t prefix = stamps.size();
                HexBytes(stamps, u.time.stampText.data(), u.time.stampText.size());
                // The three characters erased are the two backslashes and the x that HexBytes put
                // first.
                stamps.erase(prefix, 3);  // the digits alone, for decode()
            }
            stamps.push_back(',');
        }
        // Write calls this only with updates present, so each array has at least one element and
        // its last character is a comma.
        for (std::string* array : {&ids, &times, &precise, &stamps}) {
            array->back() = '}';
        }
        // unnest with several arrays pairs their elements by position, giving one row per frame to
        // join on frames.id.
        Query(
            "UPDATE frames SET time_ms = u.time_ms, precise = u.precise, stamp_text = "
            "decode(u.stamp, 'hex') FROM unnest($1::bigint[], $2::bigint[], $3::boolean[], "
            "$4::text[]) AS u(id, time_ms, precise, stamp) WHERE frames.id = u.id",
            {ids, times, precise, stamps});
    }

    // With a station, each frame appears once, at that station's earliest reception: the NOT
    // EXISTS keeps a reception only if no other one of the same frame and station has a smaller
    // time, or the same time and a smaller id.
    void ReadFrames(const Range& range,
                    const std::function<bool(const StoredFrame&)>& frame) override {
        std::vector<std::string> params;
        std::string sql;
        // Frames without time come first, as in SQLite. A range has none of them: its order is
        // then the index's, without a sort.
        const std::string nulls = range.fromMs || range.toMs ? "" : " NULLS FIRST";
        if (!range.station.empty()) {
            params.push_back(Utf8Only(range.station));
            sql =
                "SELECT r.time_ms, r.precise, r.stamp_text, f.bytes FROM receptions r JOIN frames "
                "f ON f.id = r.frame_id WHERE r.station_id = (SELECT id FROM stations WHERE name "
                "= $1) AND NOT EXISTS (SELECT 1 FROM receptions e WHERE e.frame_id = r.frame_id "
                "AND e.station_id = r.station_id AND (e.time_ms < r.time_ms OR (e.time_ms = "
                "r.time_ms AND e.id < r.id)))" +
                RangeSql("r.time_ms", range, params) + " ORDER BY r.time_ms" + nulls + ", r.id";
        } else {
            sql = "SELECT time_ms, precise, stamp_text, bytes FROM frames WHERE true" +
                  RangeSql("time_ms", range, params) + " ORDER BY time_ms" + nulls + ", id";
        }
        // One query whose rows come one at a time as the server sends them (single-row mode):
        // a range of millions of frames never sits in memory whole, and the server goes on
        // sending while the caller decodes.
        const bool inTransaction = PQtransactionStatus(conn_) != PQTRANS_IDLE;
        std::vector<const char*> values;
        for (const std::string& p : params) {
            values.push_back(p.c_str());
        }
        // Result format 1 makes every column binary, which is why Time and the bytes are read
        // without decoding.
        if (PQsendQueryParams(Connection(), sql.c_str(), static_cast<int>(values.size()), nullptr,
                              values.data(), nullptr, nullptr, 1) != 1) {
            Fail("cannot read");
        }
        // Single-row mode must be set right after the query is sent and before any result is
        // taken.
        PQsetSingleRowMode(conn_);
        Flush("cannot read");
        StoredFrame f;
        bool more = true;
        std::exception_ptr thrown;
        std::string error;
        // The loop always drains every result, even after the callback stops, because the
        // connection accepts no new command until PQgetResult returns null.
        while (PGresult* raw = NextResult("cannot read")) {
            Result r(raw);
            const auto status = PQresultStatus(raw);
            if (status == PGRES_SINGLE_TUPLE) {
                if (!more) {
                    continue;  // what was under way when the reading stopped
                }
                f.time = Time(raw, 0, 0);
                const char* b = PQgetvalue(raw, 0, 3);
                f.bytes.assign(b, b + PQgetlength(raw, 0, 3));
                try {
                    more = frame(f);
                } catch (...) {
                    thrown = std::current_exception();
                    more = false;
                }
                if (!more && !inTransaction) {
                    // Ask the server to stop sending; the rows already sent are passed over.
                    // Inside a transaction a cancel would end it, so there they are read out.
                    if (PGcancel* cancel = PQgetCancel(conn_)) {
                        // PQcancel's error text is not used: if the cancel fails, the remaining
                        // rows are still drained and skipped.
                        char buffer[256];
                        PQcancel(cancel, buffer, sizeof buffer);
                        PQfreeCancel(cancel);
                    }
                }
            } else if (status != PGRES_TUPLES_OK && more && error.empty()) {
                error = PQresultErrorMessage(raw);
            }
        }
        // The callback's exception is rethrown only after the connection is drained, so the
        // archive remains usable for the caller.
        if (thrown) {
            std::rethrow_exception(thrown);
        }
        if (!error.empty()) {
            FailWith("cannot read", error);
        }
    }

    // MAX over no rows gives one NULL row, so an empty archive or an unknown station returns
    // nullopt.
    std::optional<std::int64_t> NewestTime(const std::string& station) override {
        std::vector<std::string> params;
        std::string sql = "SELECT MAX(time_ms) FROM frames";
        if (!station.empty()) {
            params.push_back(Utf8Only(station));
            sql =
                "SELECT MAX(time_ms) FROM receptions WHERE station_id = (SELECT id FROM "
                "stations WHERE name = $1)";
        }
        Result r = Query(sql, params);
        if (PQntuples(r.get()) == 0 || PQgetisnull(r.get(), 0, 0) != 0) {
            return std::nullopt;
        }
        return Int(r.get(), 0, 0);
    }

    std::vector<std::string> StationNames() override {
        std::vector<std::string> names;
        Result r = Query("SELECT name FROM stations ORDER BY name", {});
        for (int row = 0; row < PQntuples(r.get()); ++row) {
            // The length is passed so that the name is copied in full.
            names.emplace_back(PQgetvalue(r.get(), row, 0), PQgetlength(r.get(), row, 0));
        }
        return names;
    }

    // The same frames subquery and the same params serve all three queries, so its placeholders
    // keep their numbers. With both bounds set, the station becomes $3.
    ArchiveCounts Counts(const Range& range) override {
        std::vector<std::string> params;
        std::string frames =
            "SELECT id FROM frames f WHERE true" + RangeSql("f.time_ms", range, params);
        if (!range.station.empty()) {
            params.push_back(Utf8Only(range.station));
            frames +=
                " AND f.id IN (SELECT frame_id FROM receptions WHERE station_id = (SELECT id "
                "FROM stations WHERE name = $" +
                std::to_string(params.size()) + "))";
        }
        ArchiveCounts counts;
        Result total = Query("SELECT COUNT(*) FROM (" + frames + ") t", params);
        counts.frames = static_cast<std::uint64_t>(Int(total.get(), 0, 0));
        // A shared frame is one received by more than one distinct station.
        Result shared = Query(
            "SELECT COUNT(*) FROM (SELECT frame_id FROM receptions WHERE frame_id "
            "IN (" +
                frames +
                ") GROUP BY frame_id HAVING COUNT(DISTINCT "
                "station_id) > 1) t",
            params);
        counts.sharedFrames = static_cast<std::uint64_t>(Int(shared.get(), 0, 0));
        // Per station, COUNT(*) counts receptions and COUNT(DISTINCT frame_id) counts frames; a
        // frame heard twice by one station counts once.
        Result r = Query(
            "SELECT s.name, COUNT(*), COUNT(DISTINCT r.frame_id) FROM receptions r "
            "JOIN stations s ON s.id = r.station_id WHERE r.frame_id IN (" +
                frames + ") GROUP BY s.name ORDER BY s.name",
            params);
        for (int row = 0; row < PQntuples(r.get()); ++row) {
            StationCount c;
            c.name = PQgetvalue(r.get(), row, 0);
            c.receptions = static_cast<std::uint64_t>(Int(r.get(), row, 1));
            c.frames = static_cast<std::uint64_t>(Int(r.get(), row, 2));
            counts.stations.push_back(std::move(c));
        }
        return counts;
    }

  private:
    // The id of a name in stations or sources, made when new.
    std::int64_t NameId(const std::string& table, const std::string& name) {
        // The insert returns an id only when the name is new. The second SELECT runs on the
        // statement's snapshot, which does not see that new row, so exactly one row comes back
        // either way.
        Result r = Query("WITH s AS (INSERT INTO " + table +
                             " (name) VALUES ($1) ON CONFLICT (name) DO NOTHING RETURNING id) "
                             "SELECT id FROM s UNION ALL SELECT id FROM " +
                             table + " WHERE name = $1",
                         {Utf8Only(name)});
        return Int(r.get(), 0, 0);
    }

    [[noreturn]] void Fail(const std::string& what) const {
        FailWith(what, conn_ != nullptr ? PQerrorMessage(conn_) : "the connection is closed");
    }
    // libpq messages end in a newline, which is trimmed before the text becomes part of the
    // exception.
    [[noreturn]] void FailWith(const std::string& what, std::string message) const {
        while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
            message.pop_back();
        }
        // A broken connection is mentioned explicitly so the reader knows why later calls will
        // fail too.
        if (conn_ != nullptr && PQstatus(conn_) != CONNECTION_OK && what != "cannot connect") {
            message += " (the connection to the server is lost)";
        }
        throw ArchiveError("archive " + name_ + ": " + what + ": " + message);
    }

    // Returns 0 for a database without the archive's tables, and throws if a "frames" table exists
    // without schema_version.
    long long Version() {
        // pg_tables through the statement's snapshot, which sees what another import committed
        // while this one waited for the lock (a name lookup may not yet).
        Result exists = Query(
            "SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_tables WHERE schemaname = "
            "current_schema() AND tablename = 'schema_version'), EXISTS (SELECT 1 FROM "
            "pg_catalog.pg_tables WHERE schemaname = current_schema() AND tablename = 'frames')",
            {});
        if (std::string_view(PQgetvalue(exists.get(), 0, 0)) != "t") {
            if (std::string_view(PQgetvalue(exists.get(), 0, 1)) == "t") {
                throw ArchiveError(name_ +
                                   " holds a table \"frames\" but is not an archive of "
                                   "this program");
            }
            return 0;
        }
        // Rows are read as text, with NULL kept apart from any value, and SchemaVersionOf judges
        // them.
        Result r = Query("SELECT version::text FROM schema_version LIMIT 9", {});
        std::vector<std::optional<std::string>> rows;
        for (int row = 0; row < PQntuples(r.get()); ++row) {
            if (PQgetisnull(r.get(), row, 0) != 0) {
                rows.emplace_back();
            } else {
                rows.emplace_back(PQgetvalue(r.get(), row, 0));
            }
        }
        return SchemaVersionOf(name_, rows);
    }

    // After Abandon, conn_ is null and every later call fails here with a message instead of
    // passing null to libpq.
    PGconn* Connection() const {
        if (conn_ == nullptr) {
            throw ArchiveError("archive " + name_ + ": the connection is closed");
        }
        return conn_;
    }

    // An empty callback means no stop is ever requested.
    bool StopRequested() const { return options_.stopRequested && options_.stopRequested(); }

    // Closes the connection: the server rolls back what it had not committed.
    void Abandon() {
        if (conn_ != nullptr) {
            PQfinish(conn_);
            conn_ = nullptr;
        }
    }

    // Waits for the socket (see WaitForSocket) until the stop request or the deadline: both
    // close the connection and throw.
    int Await(short events, const std::string& what,
              std::optional<Clock::time_point> deadline = std::nullopt) {
        std::optional<Clock::time_point> stoppedAt;
        for (;;) {
            if (!stoppedAt && StopRequested()) {
                stoppedAt = Clock::now();
            }
            if (stoppedAt && (!committing_ || Clock::now() - *stoppedAt >= kCommitGrace)) {
                Abandon();
                throw ArchiveStopped("archive " + name_ + ": " + what + ": stopped" +
                                     (committing_ ? " while the server committed: the file may "
                                                    "or may not be in the archive now"
                                                  : ""));
            }
            // The poll lasts 100 ms, or less when the deadline is nearer, so a deadline is never
            // overshot by more than one step.
            int ms = kStopPollMs;
            if (deadline) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now())
                        .count();
                if (left <= 0) {
                    Abandon();
                    throw ArchiveError("archive " + name_ + ": " + what +
                                       ": the server did not answer within " +
                                       std::to_string(connectTimeout_) + " s (connect_timeout)");
                }
                ms = static_cast<int>(std::min<long long>(ms, left));
            }
            const int ready = WaitForSocket(PQsocket(Connection()), events, ms);
            if (ready < 0) {
                Fail(what);
            }
            if (ready > 0) {
                return ready;
            }
        }
    }

    // A non-blocking connection attempt polled with the stop request and connect_timeout:
    // libpq applies the timeout only to its own blocking connect.
    void Connect() {
        const ConnectionWords words(conninfo_);
        // The last argument, 1, lets libpq expand a dbname value that is itself a connection
        // string or URL.
        conn_ = PQconnectStartParams(words.Keywords(), words.Values(), 1);
        if (conn_ == nullptr) {
            throw ArchiveError("archive " + name_ + ": cannot connect: out of memory");
        }
        if (PQstatus(conn_) == CONNECTION_BAD) {
            Fail("cannot connect");
        }
        connectTimeout_ = 0;
        // This reads back the connect_timeout libpq settled on for this connection, so the loop
        // below can apply it itself.
        if (PQconninfoOption* in = PQconninfo(conn_)) {
            for (const PQconninfoOption* o = in; o->keyword != nullptr; ++o) {
                if (std::string_view(o->keyword) == "connect_timeout" && o->val != nullptr) {
                    connectTimeout_ = std::atoi(o->val);
                }
            }
            PQconninfoFree(in);
        }
        std::optional<Clock::time_point> deadline;
        if (connectTimeout_ > 0) {
            // A value of 1 is raised to 2 seconds, so this wait ends with libpq's own timing.
            connectTimeout_ = std::max(connectTimeout_, 2);  // as libpq rounds it
            deadline = Clock::now() + std::chrono::seconds(connectTimeout_);
        }
        // Starting with WRITING makes the first wait one for a writable socket, as libpq's connect
        // polling expects.
        PostgresPollingStatusType status = PGRES_POLLING_WRITING;
        while (status != PGRES_POLLING_OK) {
            if (status == PGRES_POLLING_FAILED) {
                Fail("cannot connect");
            }
            Await(status == PGRES_POLLING_READING ? POLLIN : POLLOUT, "cannot connect", deadline);
            status = PQconnectPoll(conn_);
        }
        // Every later wait goes through Await, also that of a send to a server that reads
        // nothing any more.
        if (PQsetnonblocking(conn_, 1) != 0) {
            Fail("cannot connect");
        }
    }

    // Sends what libpq holds, reading what comes meanwhile, as its non-blocking mode asks.
    void Flush(const std::string& what) {
        // PQflush returns 1 while data is left to send. While waiting, input is consumed when it
        // comes, so a server that is writing back does not stall the send.
        for (;;) {
            const int rc = PQflush(Connection());
            if (rc == 0) {
                return;
            }
            if (rc < 0) {
                Fail(what);
            }
            if ((Await(POLLIN | POLLOUT, what) & POLLIN) != 0 && PQconsumeInput(conn_) == 0) {
                Fail(what);
            }
        }
    }

    // The next result of the query sent, once it is there; null after the last.
    PGresult* NextResult(const std::string& what) {
        // PQisBusy tells whether PQgetResult would block. Input is read only after Await reports
        // the socket readable.
        while (PQisBusy(Connection()) != 0) {
            Await(POLLIN, what);
            if (PQconsumeInput(conn_) == 0) {
                Fail(what);
            }
        }
        return PQgetResult(conn_);
    }

    // The results of the statement sent: the last one; the first failed one fails.
    Result Collect(const std::string& what) {
        // Every result is collected, because the next command can be sent only after the last one.
        // The first error is kept, and the last result is returned.
        Flush(what);
        Result last;
        std::string error;
        while (PGresult* raw = NextResult(what)) {
            Result r(raw);
            const auto status = PQresultStatus(raw);
            if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && error.empty()) {
                error = PQresultErrorMessage(raw);
                if (error.empty()) {
                    error = PQerrorMessage(conn_);
                }
            }
            last = std::move(r);
        }
        // A statement that produced no result at all also fails.
        if (!error.empty() || !last) {
            FailWith(what, error.empty() ? PQerrorMessage(conn_) : error);
        }
        return last;
    }

    // The simple protocol allows several statements in one string, as in Write's moves and
    // removals. The results come back as text.
    void Exec(const std::string& sql) {
        if (PQsendQuery(Connection(), sql.c_str()) != 1) {
            Fail("cannot write");
        }
        Collect("cannot write");
    }

    // Parameters are sent as text with types left to the server, one statement only. binary
    // selects the result format alone, not that of the parameters.
    Result Query(const std::string& sql, const std::vector<std::string>& params,
                 bool binary = false) {
        std::vector<const char*> values;
        for (const std::string& p : params) {
            values.push_back(p.c_str());
        }
        if (PQsendQueryParams(Connection(), sql.c_str(), static_cast<int>(values.size()), nullptr,
                              values.data(), nullptr, nullptr, binary ? 1 : 0) != 1) {
            Fail("cannot read or write");
        }
        return Collect("cannot read or write");
    }

    // The server must answer COPY_IN. Any other answer is drained to the end, so the connection is
    // left able to take the next command before this throws.
    void BeginCopy(const std::string& sql) {
        if (PQsendQuery(Connection(), sql.c_str()) != 1) {
            Fail("cannot write");
        }
        Flush("cannot write");
        Result r(NextResult("cannot write"));
        if (!r || PQresultStatus(r.get()) != PGRES_COPY_IN) {
            const std::string error = r ? PQresultErrorMessage(r.get()) : "";
            r.reset();
            while (PGresult* rest = NextResult("cannot write")) {
                PQclear(rest);
            }
            FailWith("cannot write", error.empty() ? PQerrorMessage(conn_) : error);
        }
        // Rows of a previous stream are discarded, and the new stream starts with its own header.
        copy_.clear();
        BinaryRows(copy_).Header();
    }

    void SendIfFull() {
        if (copy_.size() >= kCopyChunk) {
            Send();
        }
    }

    // In non-blocking mode PQputCopyData returns 0 when libpq's buffer is full, so the loop waits
    // for a writable socket and tries again. copy_ stays near kCopyChunk, which fits the int
    // length.
    void Send() {
        if (!copy_.empty()) {
            int rc = 0;
            while ((rc = PQputCopyData(Connection(), copy_.data(),
                                       static_cast<int>(copy_.size()))) == 0) {
                Await(POLLOUT, "cannot write");
            }
            if (rc != 1) {
                Fail("cannot write");
            }
            Flush("cannot write");
        }
        copy_.clear();
    }

    // The trailer goes out with the last rows. Collect then reads the COPY's own result, where the
    // server reports a rejected row.
    void EndCopy() {
        BinaryRows(copy_).Trailer();
        Send();
        int rc = 0;
        while ((rc = PQputCopyEnd(Connection(), nullptr)) == 0) {
            Await(POLLOUT, "cannot write");
        }
        if (rc != 1) {
            Fail("cannot write");
        }
        Collect("cannot write");
    }

    // For text results only. Text that does not parse leaves 0.
    static std::int64_t Int(PGresult* r, int row, int column) {
        std::int64_t v = 0;
        const char* text = PQgetvalue(r, row, column);
        std::from_chars(text, text + std::strlen(text), v);
        return v;
    }

    // For binary results: the column's length (4 or 8) decides the width.
    static std::int64_t BinaryInt(PGresult* r, int row, int column) {
        return ReadBigEndian(PQgetvalue(r, row, column), PQgetlength(r, row, column));
    }

    // Text that does not start with \x, such as the path column, is returned unchanged. "\x6869"
    // would give "hi".
    static std::string Bytes(PGresult* r, int row, int column) {
        // A text result: bytea comes as \x and hex digits.
        const std::string_view text = PQgetvalue(r, row, column);
        if (!text.starts_with("\\x")) {
            return std::string(text);
        }
        std::string out;
        for (std::size_t k = 2; k + 1 < text.size(); k += 2) {
            unsigned v = 0;
            std::from_chars(text.data() + k, text.data() + k + 2, v, 16);
            out.push_back(static_cast<char>(v));
        }
        return out;
    }

    // time_ms, precise and stamp_text of a binary result at column, column + 1, column + 2.
    static ReceptionTime Time(PGresult* r, int row, int column) {
        ReceptionTime t;
        if (PQgetisnull(r, row, column) == 0) {
            t.ms = BinaryInt(r, row, column);
        }
        t.precise = PQgetvalue(r, row, column + 1)[0] != 0;
        if (PQgetisnull(r, row, column + 2) == 0) {
            t.stampText.assign(PQgetvalue(r, row, column + 2),
                               static_cast<std::size_t>(PQgetlength(r, row, column + 2)));
        }
        return t;
    }

    // The columns must be, in order, id, hash, time_ms, precise, stamp_text and bytes, with the
    // time at 2..4 and the bytes at 5.
    static void ReadKnown(const Result& r, std::vector<KnownFrame>& out) {
        for (int row = 0; row < PQntuples(r.get()); ++row) {
            KnownFrame k;
            k.id = BinaryInt(r.get(), row, 0);
            k.hash = static_cast<std::uint64_t>(BinaryInt(r.get(), row, 1));
            k.time = Time(r.get(), row, 2);
            const char* b = PQgetvalue(r.get(), row, 5);
            k.bytes.assign(b, b + PQgetlength(r.get(), row, 5));
            out.push_back(std::move(k));
        }
    }

    // The range is half-open, [fromMs, toMs). Placeholders are numbered from params.size(), so
    // they follow earlier parameters: with none before, both bounds give " AND col >= $1 AND col <
    // $2".
    static std::string RangeSql(const std::string& column, const Range& range,
                                std::vector<std::string>& params) {
        std::string sql;
        if (range.fromMs) {
            params.push_back(std::to_string(*range.fromMs));
            sql += " AND " + column + " >= $" + std::to_string(params.size());
        }
        if (range.toMs) {
            params.push_back(std::to_string(*range.toMs));
            sql += " AND " + column + " < $" + std::to_string(params.size());
        }
        return sql;
    }

    // The full connection text, used only by Connect. Messages use name_ instead.
    std::string conninfo_;
    // Readers that watch the archive (veltara-tlm serve) LISTEN on kNewFramesChannel; the
    // notification, sent inside the transaction, reaches them only once it commits. It names
    // the new frames' ids as ranges "first-last,...", never their contents, in several
    // notifications where one would pass the server's payload limit.
    void NotifyNewFrames() {
        // The payload is built from newFrames_ ranges: (5,5) and (8,12) give "5,8-12".
        std::string payload;
        const auto send = [this, &payload] {
            if (!payload.empty()) {
                // pg_notify runs inside the open transaction, so a rollback discards these
                // notifications too.
                Query("SELECT pg_notify($1, $2)", {std::string(kNewFramesChannel), payload});
                payload.clear();
            }
        };
        for (const auto& [first, last] : newFrames_) {
            std::string range = std::to_string(first);
            if (last != first) {
                range += "-" + std::to_string(last);
            }
            // The + 1 counts the comma. A range that would take the payload past 7000 bytes first
            // sends what has gathered.
            if (payload.size() + range.size() + 1 > 7000) {
                send();
            }
            payload += (payload.empty() ? "" : ",") + range;
        }
        send();
        // Cleared so that the next transaction starts with no ranges.
        newFrames_.clear();
    }

    std::string name_;
    OpenOptions options_;
    // Null before Connect and after Abandon.
    PGconn* conn_ = nullptr;
    // In seconds; 0 means no deadline. It is kept for Await's timeout message.
    int connectTimeout_ = 0;
    // Set only while Commit waits for COMMIT.
    bool committing_ = false;
    // Inclusive id ranges, merged when contiguous, sent by NotifyNewFrames and cleared by it or by
    // Rollback.
    std::vector<std::pair<std::int64_t, std::int64_t>> newFrames_;  // of this transaction
    // The COPY buffer shared by every stream. Only one stream is open at a time.
    std::string copy_;
    std::string frameSequence_;
    // source_ and sourceId_ cache the last source name and its id. An id of 0 means no cache.
    std::string source_;
    std::int64_t sourceId_ = 0;
};

}  // namespace

std::unique_ptr<Archive> OpenPostgresArchive(const std::string& conninfo,
                                             const OpenOptions& options) {
    // If Open throws, the unique_ptr's destructor closes whatever connection was made.
    auto archive = std::make_unique<PostgresArchive>(conninfo, options);
    archive->Open();
    return archive;
}

}  // namespace veltara::archive
