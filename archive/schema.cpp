/*
 * Validates and displays station names, reads the stored schema version, maps decoder field
 * captions to SQL column names, converts reception stamps between text and a millisecond time,
 * hashes frame bytes, and builds the SQL that creates the archive in either dialect. RecordColumns
 * and RealFields are each built once, on first call, from decoding::FieldTable. CreateStatements
 * relies on them to lay out the records table and the telemetry view in field-number order.
 * ParseStampText keeps a stamp's text only when CanonicalStampText could not rebuild it, and
 * StampTextOf returns whichever of the two applies.
 */
#include "archive/schema.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

#include "decoding/conversions.h"
#include "decoding/time_stamp.h"

namespace veltara::archive {

namespace {

// The length of the UTF-8 sequence at text[at], or 0 where there is none (an overlong form, a
// surrogate, past U+10FFFF, a NUL, a cut sequence).
std::size_t Utf8Length(std::string_view text, std::size_t at) {
    // Callers pass only at < text.size(), so reading the lead byte here is in range.
    const auto c = static_cast<unsigned char>(text[at]);
    // next tests whether the byte k positions on lies in [lo, hi]; it returns false when the text
    // ends first, so a cut sequence yields 0.
    const auto next = [&](std::size_t k, unsigned char lo, unsigned char hi) {
        if (at + k >= text.size()) {
            return false;
        }
        const auto b = static_cast<unsigned char>(text[at + k]);
        return b >= lo && b <= hi;
    };
    if (c == 0) {
        return 0;
    }
    if (c < 0x80) {
        return 1;
    }
    // Lead bytes C0 and C1 fall through to the final 0, since they could only encode overlong
    // ASCII.
    if (c >= 0xC2 && c <= 0xDF) {
        return next(1, 0x80, 0xBF) ? 2 : 0;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        // After E0 the second byte must be at least A0, or the form is overlong; after ED it must
        // be at most 9F, or it encodes a surrogate. For example, ED A0 80 fails because A0 > 9F.
        const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
        const unsigned char hi = c == 0xED ? 0x9F : 0xBF;
        return next(1, lo, hi) && next(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        // After F0 the second byte must be at least 90, which rules out overlong forms; after F4
        // it must be at most 8F, which keeps the value within U+10FFFF. Lead bytes F5 to FF and
        // stray continuation bytes 80 to BF reach the final return 0.
        const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
        const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
        return next(1, lo, hi) && next(2, 0x80, 0xBF) && next(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

}  // namespace

std::string StationNameProblem(std::string_view name) {
    // Encoding is checked before length, so a name that is both too long and not UTF-8 reports the
    // encoding problem. An empty string means no problem, including for an empty name.
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t length = Utf8Length(name, at);
        if (length == 0) {
            return "is not UTF-8 text";
        }
        at += length;
    }
    // The limit counts bytes, not characters.
    if (name.size() > kMaxStationNameBytes) {
        return "is longer than " + std::to_string(kMaxStationNameBytes) + " bytes";
    }
    return {};
}

std::string ShownName(std::string_view name) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t length = Utf8Length(name, at);
        if (length > 0) {
            out.append(name.substr(at, length));
            at += length;
            continue;
        }
        // A byte that starts no valid sequence becomes a lowercase two-digit hex escape, and only
        // that one byte is skipped. For example, C3 followed by 'A' shows as \xc3A.
        const auto c = static_cast<unsigned char>(name[at++]);
        out += "\\x";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
    return out;
}

void CheckStationName(std::string_view name) {
    if (const std::string problem = StationNameProblem(name); !problem.empty()) {
        // Only the first 2 * kMaxStationNameBytes bytes are shown, and "..." marks the cut. A cut
        // inside a UTF-8 sequence shows that sequence's bytes as escapes.
        const std::string shown = ShownName(name.substr(0, 2 * kMaxStationNameBytes));
        std::string text = "the station name \"";
        text.append(shown).append(name.size() > 2 * kMaxStationNameBytes ? "...\" " : "\" ");
        throw ArchiveError(text.append(problem));
    }
}

// The rows are the values read from the version table. Only exactly one non-null row holding a
// whole decimal number of at least 1 is accepted.
long long SchemaVersionOf(const std::string& name,
                          const std::vector<std::optional<std::string>>& rows) {
    std::string shown;
    for (const auto& row : rows) {
        if (!shown.empty()) {
            shown.append(", ");
        }
        if (row) {
            shown.append("\"").append(ShownName(*row)).append("\"");
        } else {
            shown.append("NULL");
        }
    }
    if (rows.size() == 1 && rows.front()) {
        const std::string& text = *rows.front();
        long long version = 0;
        // from_chars must consume the whole text and accepts no sign or spaces: "2" gives 2, while
        // "2x", " 2", "+2" and "0" all fail.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), version);
        if (error == std::errc() && end == text.data() + text.size() && version >= 1) {
            return version;
        }
    }
    // An empty table gets its own message; otherwise every row read is listed, with NULL for null
    // rows.
    std::string text = name;
    text.append(" is not an archive of this program (schema version ")
        .append(rows.empty() ? std::string("missing: the table is empty") : shown)
        .append(")");
    throw ArchiveError(text);
}

std::string ColumnName(std::string_view caption) {
    if (caption == "Time") {
        return "onboard_time";  // "time" is the reception time
    }
    std::string name;
    // gap records a run of characters that are not letters or digits. Such a run becomes one
    // underscore only between alphanumerics, so leading and trailing runs vanish. For example,
    // "Battery Voltage (V)" gives "battery_voltage_v".
    bool gap = false;
    for (const char ch : caption) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) != 0) {
            if (gap && !name.empty()) {
                name.push_back('_');
            }
            gap = false;
            name.push_back(static_cast<char>(std::tolower(c)));
        } else {
            gap = true;
        }
    }
    return name;
}

const std::array<std::string, decoding::kFieldCount>& RecordColumns() {
    // Each name is placed by the field's number, not by its position in FieldTable, so
    // RecordColumns()[n] names field n.
    static const auto columns = [] {
        std::array<std::string, decoding::kFieldCount> names;
        for (const auto& field : decoding::FieldTable) {
            names[static_cast<std::size_t>(field.number)] = ColumnName(field.caption);
        }
        return names;
    }();
    return columns;
}

bool IsRealField(int n) {
    // A field is stored as real whenever its divisor is anything other than exactly 1.0.
    return decoding::FieldTable[static_cast<std::size_t>(n)].divisor != 1.0;
}

const std::array<bool, decoding::kFieldCount>& RealFields() {
    static const auto real = [] {
        std::array<bool, decoding::kFieldCount> r{};
        for (int n = 0; n < decoding::kFieldCount; ++n) {
            r[static_cast<std::size_t>(n)] = IsRealField(n);
        }
        return r;
    }();
    return real;
}

namespace {

// Whether a stamp that gave `t` is exactly the text CanonicalStampText writes for its time, so
// that the archive keeps the time alone: "YYYY-MM-DD hh:mm:ss[.mmm] UTC", known by its shape
// rather than by writing the time again (a range read writes one per frame). A leap second
// reads as the next minute's first and is written so: its text is kept.
bool IsCanonicalStamp(std::string_view text, const decoding::StampTime& t) {
    // Without a fraction the text must be 23 characters long. The first 19 characters match kShape
    // directly, and the rest are matched against kShape[k + 4], so index 19 is compared with the
    // space before "UTC".
    constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd.ddd UTC";
    const bool precise = t.fractionDigits > 0;
    // Only three fraction digits match the written form: ".5" would be written back as ".500", so
    // its text must be kept.
    if (t.second == 60 || (precise && t.fractionDigits != 3) ||
        text.size() != (precise ? kShape.size() : kShape.size() - 4)) {
        return false;
    }
    for (std::size_t k = 0; k < text.size(); ++k) {
        const char want = k < 19 || precise ? kShape[k] : kShape[k + 4];
        if (want == 'd' ? text[k] < '0' || text[k] > '9' : text[k] != want) {
            return false;
        }
    }
    return true;
}

}  // namespace

ReceptionTime ParseStampText(std::string_view text) {
    ReceptionTime time;
    // When parsing fails, the short-circuit on !time.ms in the check below keeps *t from being
    // read. A failed parse, or one that yields no milliseconds, stores the input verbatim and
    // leaves precise false.
    const auto t = decoding::ParseStampTime(text);
    if (t) {
        time.ms = decoding::StampTimeMilliseconds(*t);
        time.precise = time.ms && t->fractionDigits > 0;
    }
    if (!time.ms || !IsCanonicalStamp(text, *t)) {
        time.stampText = std::string(text);
    }
    return time;
}

std::string CanonicalStampText(const ReceptionTime& time) {
    // A time without milliseconds has no canonical text and gives an empty string.
    return time.ms ? decoding::StampText(*time.ms, time.precise) : std::string();
}

std::string StampTextOf(const ReceptionTime& time) {
    return time.stampText.empty() ? CanonicalStampText(time) : time.stampText;
}

RecordValues RecordValuesOf(std::span<const std::uint8_t> frame) {
    // Stored bytes start at frame position 2: the kept bytes from position 18 are at 16.
    constexpr std::size_t first = decoding::kLogFirstPosition - 2;
    // A frame too short to reach the log bytes decodes as empty values; longer frames are capped
    // at kLogBytesMax bytes.
    if (frame.size() <= first) {
        return decoding::DecodeLogValues({});
    }
    return decoding::DecodeLogValues(
        frame.subspan(first, std::min(frame.size() - first, decoding::kLogBytesMax)));
}

std::uint64_t FrameHash(std::span<const std::uint8_t> bytes) {
    // FNV-1a over 8-byte words, then a final mix: fast, and equal bytes give equal hashes on
    // every machine (it is stored).
    std::uint64_t h = 0xcbf29ce484222325ull ^ bytes.size();
    std::size_t k = 0;
    for (; k + 8 <= bytes.size(); k += 8) {
        std::uint64_t word = 0;
        for (std::size_t b = 0; b < 8; ++b) {
            word |= std::uint64_t{bytes[k + b]} << (8 * b);
        }
        h = (h ^ word) * 0x100000001b3ull;
        // The shift folds high bits down after each word. Leftover tail bytes are then hashed one
        // at a time.
        h ^= h >> 29;
    }
    for (; k < bytes.size(); ++k) {
        h = (h ^ bytes[k]) * 0x100000001b3ull;
    }
    // This final mixing spreads every input bit across the whole result.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

std::vector<std::string> CreateStatements(Dialect dialect) {
    const bool pg = dialect == Dialect::Postgres;
    // Outside Postgres, booleans are stored as INTEGER.
    const std::string id = pg ? "bigserial PRIMARY KEY" : "INTEGER PRIMARY KEY";
    const std::string integer = pg ? "bigint" : "INTEGER";
    const std::string blob = pg ? "bytea" : "BLOB";
    const std::string boolean = pg ? "boolean" : "INTEGER";
    const std::string real = pg ? "double precision" : "REAL";
    std::vector<std::string> s;
    s.push_back("CREATE TABLE schema_version (version " + integer + " NOT NULL)");
    s.push_back("CREATE TABLE stations (id " + id + ", name TEXT NOT NULL UNIQUE)");
    // time_ms and stamp_text may be null. stamp_text is a blob, so raw stamp bytes need not be
    // valid text.
    s.push_back("CREATE TABLE frames (id " + id + ", hash " + integer + " NOT NULL, time_ms " +
                integer + ", precise " + boolean + " NOT NULL, stamp_text " + blob + ", bytes " +
                blob + " NOT NULL)");
    s.push_back("CREATE INDEX frames_time ON frames (time_ms)");
    s.push_back("CREATE TABLE sources (id " + id + ", name TEXT NOT NULL UNIQUE)");
    s.push_back("CREATE TABLE receptions (id " + id + ", frame_id " + integer +
                " NOT NULL, station_id " + integer + " NOT NULL, time_ms " + integer +
                ", precise " + boolean + " NOT NULL, stamp_text " + blob + ", source_id " +
                integer + " NOT NULL, source_offset " + integer + ")");
    s.push_back("CREATE INDEX receptions_frame ON receptions (frame_id)");
    s.push_back("CREATE INDEX receptions_station_time ON receptions (station_id, time_ms)");
    // One column per field, in field-number order, typed real or integer by IsRealField; the view
    // lists the same columns after the frame's time.
    std::string records = "CREATE TABLE records (frame_id " + integer + " PRIMARY KEY";
    std::string view = "CREATE VIEW telemetry AS SELECT ";
    // Both expressions turn milliseconds since the epoch into a time. Postgres yields a timestamp
    // value, while the other dialect yields ISO text with fractional seconds.
    view += pg ? "to_timestamp(f.time_ms / 1000.0) AS time"
               : "strftime('%Y-%m-%dT%H:%M:%fZ', f.time_ms / 1000.0, 'unixepoch') AS time";
    // station_count counts the distinct stations among the frame's receptions.
    view +=
        ", (SELECT COUNT(DISTINCT r.station_id) FROM receptions r WHERE r.frame_id = f.id)"
        " AS station_count";
    for (int n = 0; n < decoding::kFieldCount; ++n) {
        const std::string& column = RecordColumns()[static_cast<std::size_t>(n)];
        records += ", " + column + " " + (IsRealField(n) ? real : integer);
        view += ", rec." + column;
    }
    s.push_back(records + ")");
    s.push_back(view + " FROM records rec JOIN frames f ON f.id = rec.frame_id");
    s.push_back("CREATE TABLE imports (id " + id + ", station_id " + integer +
                " NOT NULL, head_hash " + integer + " NOT NULL, head_length " + integer +
                " NOT NULL, tail_hash " + integer + " NOT NULL, size " + integer +
                " NOT NULL, resume_offset " + integer + " NOT NULL, stamp_text " + blob +
                " NOT NULL, path TEXT NOT NULL, imported_at TEXT NOT NULL)");
    s.push_back("CREATE INDEX imports_head ON imports (station_id, head_hash)");
    // The version row is inserted last, after every table exists.
    s.push_back("INSERT INTO schema_version (version) VALUES (" + std::to_string(kSchemaVersion) +
                ")");
    return s;
}

std::vector<std::string> UpgradeStatements(Dialect dialect, int from) {
    // Version 0 is a database without the archive's tables: a new archive.
    if (from == 0) {
        return CreateStatements(dialect);
    }
    // 1 -> 2: the same tables (frames are no longer cut).
    return {};
}

}  // namespace veltara::archive
