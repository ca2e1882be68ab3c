// The web view's reads of a PostgreSQL archive. The session's transactions are read-only, so
// the role needs SELECT on the archive's tables and nothing more. The wait for a commit
// LISTENs on the channel that the writers notify when they commit new frames.
#include <libpq-fe.h>
#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#endif

#include <charconv>

#include "archive/connection_text.h"
#include "archive/schema.h"
#include "serve/archive_reader.h"

namespace veltara::serve {

namespace {

// Lets Result hand a PGresult back with PQclear when it leaves scope, so a result is released even
// when Fail throws right after the query that made it.
struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Whether the socket has something to read within timeoutMs: 1, 0 after the time, -1 on error.
int WaitReadable(int socket, int timeoutMs) {
#ifdef _WIN32
    // PQsocket gives an int; on Windows it is cast back to the SOCKET handle that WSAPoll expects.
    WSAPOLLFD fd{static_cast<SOCKET>(socket), POLLRDNORM, 0};
    return WSAPoll(&fd, 1, timeoutMs);
#else
    pollfd fd{socket, POLLIN, 0};
    return poll(&fd, 1, timeoutMs);
#endif
}

// One libpq connection per reader. Every statement goes through Query, which turns a failing
// status into archive::ArchiveError through Fail, and every result is owned by a Result.
class PostgresReader final : public ArchiveReader {
  public:
    explicit PostgresReader(std::string conninfo)
        : conninfo_(std::move(conninfo)), name_(archive::WithoutPassword(conninfo_)) {
        // The archive's connection defaults: a server that does not answer costs a viewer at most
        // the connect timeout, and one that goes away is noticed by the keepalives.
        const archive::ConnectionWords words(conninfo_);
        // The final 1 asks libpq to expand a dbname value that is itself a connection string or
        // URI, so the ARCHIVE text may be written either way.
        conn_ = PQconnectdbParams(words.Keywords(), words.Values(), 1);
        try {
            // PQconnectdbParams returns a connection object even when connecting failed; only its
            // status tells.
            if (PQstatus(conn_) != CONNECTION_OK) {
                Fail("cannot connect");
            }
            // Every later transaction of this session is read-only, including the one ReadColumns
            // opens for its cursor.
            Query("SET default_transaction_read_only = on", {});
            // Reading this table checks that the database holds the archive's tables; if it does
            // not, Query throws and no reader is made.
            Query("SELECT version FROM schema_version", {});
        } catch (...) {
            // A constructor that throws has no destructor run: the connection is closed here.
            PQfinish(conn_);
            conn_ = nullptr;
            throw;
        }
    }
    ~PostgresReader() override { PQfinish(conn_); }

    std::optional<NewestRecord> Newest(const std::string& station) override {
        // "$1" is the placeholder text NewestRecordSql puts where the station goes. Column 0 of
        // the result is the frame id, and from column 1 on come the four frame columns that
        // FrameOf reads.
        Result r = station.empty() ? Query(NewestRecordSql(false, "$1"), {})
                                   : Query(NewestRecordSql(true, "$1"), {station});
        if (PQntuples(r.get()) == 0) {
            return std::nullopt;
        }
        NewestRecord newest;
        newest.frameId = Int(r.get(), 0, 0);
        newest.frame = FrameOf(r.get(), 0, 1);
        // DISTINCT because one station may have received the same frame more than once; the order
        // by name is the order NewestRecord promises.
        Result names = Query(
            "SELECT DISTINCT st.name FROM receptions e JOIN stations st ON st.id = e.station_id "
            "WHERE e.frame_id = $1 ORDER BY st.name",
            {std::to_string(newest.frameId)});
        for (int row = 0; row < PQntuples(names.get()); ++row) {
            newest.stations.emplace_back(PQgetvalue(names.get(), row, 0));
        }
        return newest;
    }

    void ReadColumns(
        const std::vector<int>& fields, std::int64_t afterId,
        const std::function<void(std::int64_t, std::int64_t, const double*)>& row) override {
        // Through a cursor, a piece at a time: a million rows at once would be held whole in
        // this process's memory as text, and the rows are sorted once, not once per piece.
        std::string sql = "DECLARE veltara_columns NO SCROLL CURSOR FOR SELECT f.id, f.time_ms";
        // The fields are indexes into RecordColumns; each value is cast to double precision, so
        // Double can parse its text whatever the column's type.
        for (const int n : fields) {
            sql += ", r." + archive::RecordColumns()[static_cast<std::size_t>(n)] +
                   "::double precision";
        }
        sql +=
            " FROM frames f JOIN records r ON r.frame_id = f.id WHERE f.time_ms IS NOT NULL AND "
            "f.id > $1 AND r.frame_id > $1 ORDER BY f.time_ms, f.id";
        // A cursor declared without WITH HOLD lives only inside a transaction, so one is opened
        // first.
        Query("BEGIN", {});
        try {
            Query(sql, {std::to_string(afterId)});
            std::vector<double> values(fields.size());
            for (;;) {
                // Each piece is its own result, freed at the end of its loop turn, so at most
                // 50000 rows are held at a time.
                Result r = Query("FETCH 50000 FROM veltara_columns", {});
                const int rows = PQntuples(r.get());
                for (int k = 0; k < rows; ++k) {
                    for (std::size_t c = 0; c < fields.size(); ++c) {
                        values[c] = Double(r.get(), k, static_cast<int>(2 + c));
                    }
                    row(Int(r.get(), k, 0), Int(r.get(), k, 1), values.data());
                }
                // Only an empty fetch ends the loop, so the last piece is followed by one more
                // round trip.
                if (rows == 0) {
                    break;
                }
            }
            // COMMIT also closes the cursor, which frees its name for the next call.
            Query("COMMIT", {});
        } catch (...) {
            // Both a failed statement and an exception from the row callback land here. After a
            // failed statement PostgreSQL refuses every command until ROLLBACK, so the transaction
            // is ended before the error goes on.
            if (PQstatus(conn_) == CONNECTION_OK) {
                PQclear(PQexec(conn_, "ROLLBACK"));
            }
            throw;
        }
    }

    std::vector<StationActivity> Stations(std::int64_t nowMs) override {
        Result r = Query(
            "SELECT st.name, COUNT(DISTINCT e.frame_id), COUNT(DISTINCT CASE WHEN e.time_ms >= "
            "$1 THEN e.frame_id END), MIN(e.time_ms), MAX(e.time_ms) FROM stations st LEFT JOIN "
            "receptions e ON e.station_id = st.id GROUP BY st.id, st.name ORDER BY st.name",
            {std::to_string(nowMs - 24 * 3600 * 1000)});
        std::vector<StationActivity> stations;
        for (int row = 0; row < PQntuples(r.get()); ++row) {
            StationActivity a;
            a.name = PQgetvalue(r.get(), row, 0);
            a.frames = static_cast<std::uint64_t>(Int(r.get(), row, 1));
            a.framesLastDay = static_cast<std::uint64_t>(Int(r.get(), row, 2));
            // MIN and MAX are NULL together, so one test covers both.
            if (PQgetisnull(r.get(), row, 3) == 0) {
                a.firstHeard = Int(r.get(), row, 3);
                a.lastHeard = Int(r.get(), row, 4);
            }
            stations.push_back(std::move(a));
        }
        return stations;
    }

    std::int64_t NewestFrameId() override {
        // COALESCE turns the NULL that MAX gives over an empty table into 0.
        Result r = Query("SELECT COALESCE(MAX(id), 0) FROM frames", {});
        return Int(r.get(), 0, 0);
    }

    std::int64_t NewestReceptionId() override {
        Result r = Query("SELECT COALESCE(MAX(id), 0) FROM receptions", {});
        return Int(r.get(), 0, 0);
    }

    bool FramesRetimed(std::int64_t afterReception, std::int64_t upToFrame) override {
        // kRetimedSql is written with SQLite's ?N placeholders and PostgreSQL wants $N; each
        // appears once in it, so one replacement each is enough.
        std::string sql = kRetimedSql;
        sql.replace(sql.find("?1"), 2, "$1");
        sql.replace(sql.find("?2"), 2, "$2");
        Result r = Query(sql, {std::to_string(afterReception), std::to_string(upToFrame)});
        return PQntuples(r.get()) > 0;
    }

    std::vector<RecordFrame> RecordFramesAfter(std::int64_t after, std::size_t limit) override {
        Result r = Query(
            "SELECT f.id, f.time_ms, f.precise, f.stamp_text, f.bytes FROM frames f JOIN records "
            "r ON r.frame_id = f.id WHERE f.id > $1 AND r.frame_id > $1 ORDER BY f.id LIMIT $2",
            {std::to_string(after), std::to_string(limit)});
        std::vector<RecordFrame> frames;
        for (int row = 0; row < PQntuples(r.get()); ++row) {
            frames.push_back({Int(r.get(), row, 0), FrameOf(r.get(), row, 1)});
        }
        return frames;
    }

    bool WaitForCommit(std::chrono::milliseconds timeout) override {
        // The first call only subscribes and returns at once. Notifications arrive only after
        // LISTEN, so the caller must read what is already there.
        if (!listening_) {
            Query(std::string("LISTEN ") + archive::kNewFramesChannel, {});
            listening_ = true;
            return true;  // what was committed before the LISTEN is to be read now
        }
        // Notifications that came in with earlier queries are already queued in libpq; they are
        // taken first so as not to wait the whole timeout with one pending.
        if (TakeNotifications()) {
            return true;
        }
        const int ready = WaitReadable(PQsocket(conn_), static_cast<int>(timeout.count()));
        if (ready < 0) {
            return false;
        }
        // PQconsumeInput moves the arrived bytes into libpq, where PQnotifies can find them; 0
        // means the read failed.
        if (ready > 0 && PQconsumeInput(conn_) == 0) {
            Fail("lost the connection");
        }
        if (PQstatus(conn_) != CONNECTION_OK) {
            Fail("lost the connection");
        }
        // The socket may have been readable for something other than a notification, so false can
        // come before the timeout.
        return TakeNotifications();
    }

  private:
    bool TakeNotifications() {
        bool any = false;
        // The whole queue is drained and each entry freed, so many commits wake the caller once.
        while (PGnotify* n = PQnotifies(conn_)) {
            any = true;
            PQfreemem(n);
        }
        return any;
    }

    [[noreturn]] void Fail(const std::string& what) const {
        // conn_ is null only when libpq could not even allocate the connection. libpq's messages
        // end in a newline, which is trimmed so the error stays one line.
        std::string message = conn_ != nullptr ? PQerrorMessage(conn_) : "out of memory";
        while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
            message.pop_back();
        }
        throw archive::ArchiveError(name_ + ": " + what + ": " + message);
    }

    Result Query(const std::string& sql, const std::vector<std::string>& params) {
        std::vector<const char*> values;
        for (const std::string& p : params) {
            values.push_back(p.c_str());
        }
        // Parameters go as text with types inferred by the server, and the final 0 asks for text
        // results, which Int, Double and Bytes parse.
        Result r(PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                              values.data(), nullptr, nullptr, 0));
        const auto status = PQresultStatus(r.get());
        // SET, BEGIN, DECLARE, COMMIT and LISTEN give COMMAND_OK, SELECT and FETCH give TUPLES_OK;
        // any other status counts as failure.
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            Fail("cannot read");
        }
        return r;
    }

    static std::int64_t Int(PGresult* r, int row, int column) {
        const char* text = PQgetvalue(r, row, column);
        std::int64_t v = 0;
        // A NULL value reads as an empty text, and text that does not parse leaves v at 0.
        std::from_chars(text, text + PQgetlength(r, row, column), v);
        return v;
    }
    static double Double(PGresult* r, int row, int column) {
        // strtod also reads PostgreSQL's "Infinity" and "NaN"; an empty (NULL) value gives 0.
        return std::strtod(PQgetvalue(r, row, column), nullptr);
    }
    static std::vector<std::uint8_t> Bytes(PGresult* r, int row, int column) {
        std::size_t length = 0;
        // bytea comes back escaped in text form; PQunescapeBytea decodes it into a buffer of its
        // own, freed with PQfreemem once copied.
        unsigned char* raw = PQunescapeBytea(
            reinterpret_cast<const unsigned char*>(PQgetvalue(r, row, column)), &length);
        if (raw == nullptr) {
            return {};
        }
        std::vector<std::uint8_t> bytes(raw, raw + length);
        PQfreemem(raw);
        return bytes;
    }
    // time_ms, precise, stamp_text, bytes from `first` on.
    static archive::StoredFrame FrameOf(PGresult* r, int row, int first) {
        archive::StoredFrame f;
        if (PQgetisnull(r, row, first) == 0) {
            f.time.ms = Int(r, row, first);
        }
        // A boolean arrives as "t" or "f"; NULL gives an empty text, whose first byte is '\0', so
        // it reads as false.
        f.time.precise = PQgetvalue(r, row, first + 1)[0] == 't';
        if (PQgetisnull(r, row, first + 2) == 0) {
            const auto text = Bytes(r, row, first + 2);
            f.time.stampText.assign(text.begin(), text.end());
        }
        f.bytes = Bytes(r, row, first + 3);
        return f;
    }

    std::string conninfo_;
    // Declared after conninfo_ because its initializer reads conninfo_. Having no password, it can
    // appear in every error message.
    std::string name_;
    PGconn* conn_ = nullptr;
    // Whether LISTEN has been sent; WaitForCommit's first call sends it.
    bool listening_ = false;
};

}  // namespace

std::unique_ptr<ArchiveReader> OpenPostgresReader(const std::string& conninfo) {
    return std::make_unique<PostgresReader>(conninfo);
}

}  // namespace veltara::serve
