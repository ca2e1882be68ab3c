#include "archive/schema.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "decoding/conversions.h"

namespace veltara::archive {

namespace {

// The length of the UTF-8 sequence at text[at], or 0 where there is none (an overlong form, a
// surrogate, past U+10FFFF, a NUL, a cut sequence).
std::size_t Utf8Length(std::string_view text, std::size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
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
    if (c >= 0xC2 && c <= 0xDF) {
        return next(1, 0x80, 0xBF) ? 2 : 0;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
        const unsigned char hi = c == 0xED ? 0x9F : 0xBF;
        return next(1, lo, hi) && next(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
        const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
        return next(1, lo, hi) && next(2, 0x80, 0xBF) && next(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

}  // namespace

std::string StationNameProblem(std::string_view name) {
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t length = Utf8Length(name, at);
        if (length == 0) {
            return "is not UTF-8 text";
        }
        at += length;
    }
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
        const auto c = static_cast<unsigned char>(name[at++]);
        out += "\\x";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
    return out;
}

void CheckStationName(std::string_view name) {
    if (const std::string problem = StationNameProblem(name); !problem.empty()) {
        const std::string shown = ShownName(name.substr(0, 2 * kMaxStationNameBytes));
        std::string text = "the station name \"";
        text.append(shown).append(name.size() > 2 * kMaxStationNameBytes ? "...\" " : "\" ");
        throw ArchiveError(text.append(problem));
    }
}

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
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), version);
        if (error == std::errc() && end == text.data() + text.size() && version >= 1) {
            return version;
        }
    }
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

std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned mp = m > 2 ? m - 3 : m + 9;
    const unsigned doy = (153 * mp + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

namespace {

bool Digits(std::string_view text, std::size_t at, std::size_t count, unsigned& value) {
    if (at + count > text.size()) {
        return false;
    }
    value = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const char c = text[at + k];
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
}

bool Expect(std::string_view text, std::size_t at, char c) {
    return at < text.size() && text[at] == c;
}

}  // namespace

ReceptionTime ParseStampText(std::string_view text) {
    ReceptionTime time;
    unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    std::size_t at = 19;
    const bool shape = Digits(text, 0, 4, y) && Expect(text, 4, '-') && Digits(text, 5, 2, mo) &&
                       Expect(text, 7, '-') && Digits(text, 8, 2, d) &&
                       (Expect(text, 10, ' ') || Expect(text, 10, 'T')) && Digits(text, 11, 2, h) &&
                       Expect(text, 13, ':') && Digits(text, 14, 2, mi) && Expect(text, 16, ':') &&
                       Digits(text, 17, 2, s);
    const bool valid = shape && y >= 1970 && mo >= 1 && mo <= 12 && d >= 1 && d <= 31 && h < 24 &&
                       mi < 60 && s < 60;
    std::int64_t ms = 0;
    bool precise = false;
    if (valid && Expect(text, at, '.')) {
        ++at;
        std::int64_t scale = 100;
        std::size_t digits = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            ms += static_cast<std::int64_t>(text[at] - '0') * scale;
            scale /= 10;
            ++at;
            ++digits;
        }
        precise = digits > 0;
    }
    if (valid && at < text.size() && text[at] == ' ') {
        ++at;
    }
    if (!valid || text.substr(at, 3) != "UTC") {
        time.stampText = std::string(text);
        return time;
    }
    const std::int64_t days = DaysFromCivil(y, mo, d);
    time.ms = ((days * 24 + h) * 60 + mi) * 60000 + std::int64_t{s} * 1000 + ms;
    time.precise = precise;
    // Canonical texts (what the time gives back) are the common case: known by their shape,
    // without formatting the time again.
    static constexpr unsigned kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    const bool realDate = d <= kDays[mo - 1] && !(mo == 2 && d == 29 && !leap) && y <= 9999;
    const std::size_t expected = precise ? 27 : 23;
    const bool canonical = realDate && text[10] == ' ' && text.size() == expected &&
                           at == expected - 3 && text[at - 1] == ' ' &&
                           (!precise || text[19] == '.');
    if (!canonical) {
        if (!realDate) {
            time.ms.reset();
            time.precise = false;
        }
        time.stampText = std::string(text);
    }
    return time;
}

std::string CanonicalStampText(const ReceptionTime& time) {
    // By hand rather than through a formatted print: a range read writes one per frame.
    if (!time.ms || *time.ms < 0 ||
        *time.ms > static_cast<std::int64_t>(decoding::kLastFourDigitYearMilliseconds)) {
        return {};
    }
    const std::int64_t ms = *time.ms;
    std::int64_t z = ms / 86400000 + 719468;  // days since 0000-03-01
    const std::int64_t era = z / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const auto y = static_cast<unsigned>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
    const auto dayMs = static_cast<unsigned>(ms % 86400000);
    char text[32];
    const auto put = [&text](std::size_t at, unsigned value, std::size_t digits) {
        for (std::size_t k = digits; k-- > 0;) {
            text[at + k] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
    };
    put(0, y, 4);
    text[4] = '-';
    put(5, m, 2);
    text[7] = '-';
    put(8, d, 2);
    text[10] = ' ';
    put(11, dayMs / 3600000, 2);
    text[13] = ':';
    put(14, dayMs / 60000 % 60, 2);
    text[16] = ':';
    put(17, dayMs / 1000 % 60, 2);
    std::size_t end = 19;
    if (time.precise) {
        text[19] = '.';
        put(20, dayMs % 1000, 3);
        end = 23;
    }
    std::memcpy(text + end, " UTC", 4);
    return std::string(text, end + 4);
}

std::string StampTextOf(const ReceptionTime& time) {
    return time.stampText.empty() ? CanonicalStampText(time) : time.stampText;
}

RecordValues RecordValuesOf(std::span<const std::uint8_t> frame) {
    // Stored bytes start at frame position 2: the kept bytes from position 18 are at 16.
    constexpr std::size_t first = decoding::kLogFirstPosition - 2;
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
        h ^= h >> 29;
    }
    for (; k < bytes.size(); ++k) {
        h = (h ^ bytes[k]) * 0x100000001b3ull;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

std::vector<std::string> CreateStatements(Dialect dialect) {
    const bool pg = dialect == Dialect::Postgres;
    const std::string id = pg ? "bigserial PRIMARY KEY" : "INTEGER PRIMARY KEY";
    const std::string integer = pg ? "bigint" : "INTEGER";
    const std::string blob = pg ? "bytea" : "BLOB";
    const std::string boolean = pg ? "boolean" : "INTEGER";
    const std::string real = pg ? "double precision" : "REAL";
    std::vector<std::string> s;
    s.push_back("CREATE TABLE schema_version (version " + integer + " NOT NULL)");
    s.push_back("CREATE TABLE stations (id " + id + ", name TEXT NOT NULL UNIQUE)");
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
    std::string records = "CREATE TABLE records (frame_id " + integer + " PRIMARY KEY";
    std::string view = "CREATE VIEW telemetry AS SELECT ";
    view += pg ? "to_timestamp(f.time_ms / 1000.0) AS time"
               : "strftime('%Y-%m-%dT%H:%M:%fZ', f.time_ms / 1000.0, 'unixepoch') AS time";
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
