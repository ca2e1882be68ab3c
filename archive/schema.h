// The tables of the archive and the facts that both engines share: column names, the
// reception time read from a capture's time-stamp text, and the hash that finds identical
// frames.
//
//   schema_version(version)
//   stations(id, name)
//   frames(id, hash, time_ms, precise, stamp_text, bytes)
//   sources(id, name)                     a capture file's path, or "live HOST:PORT"
//   receptions(id, frame_id, station_id, time_ms, precise, stamp_text, source_id,
//              source_offset)
//   records(frame_id, onboard_time, power_mode, ..., bytes_tx)      one per telemetry frame
//   imports(id, station_id, head_hash, head_length, tail_hash, size, resume_offset,
//           stamp_text, path, imported_at)                         what incremental imports read
//   view telemetry(time, station_count, onboard_time, ..., bytes_tx)
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.h"

namespace veltara::archive {

// The version that this program writes. Archives of an older version are upgraded when
// opened, newer ones refused.
//   1  frames were stored cut to their first 511 bytes
//   2  frames are stored whole. The tables are those of 1; the number keeps programs that cut
//      frames from writing into an archive of whole ones, where the cut copy of a frame would
//      no longer be found as a repeat. Frames that 1 cut stay as they were stored.
inline constexpr int kSchemaVersion = 2;

// The longest station name, in bytes of UTF-8: both engines index names whole.
inline constexpr std::size_t kMaxStationNameBytes = 64;

// Why a station name cannot be stored ("is not UTF-8 text", "is longer than 64 bytes"), or
// empty for a good one. Names are compared byte for byte, so text that one engine would have
// to change (the other kept) could merge two stations on one and not on the other.
std::string StationNameProblem(std::string_view name);
// A name as it can be shown whatever its bytes: bytes that are no UTF-8 text as \xHH.
std::string ShownName(std::string_view name);
// ArchiveError for a name with a StationNameProblem.
void CheckStationName(std::string_view name);

// The schema version of an archive from the rows of its table schema_version, each as text
// (nullopt for NULL): one row of a whole number from 1 on. Throws ArchiveError "NAME is not
// an archive of this program (schema version ...)" for anything else.
long long SchemaVersionOf(const std::string& name,
                          const std::vector<std::optional<std::string>>& rows);

// A caption as a column name: lower case, every run of spaces and punctuation one "_"
// ("Batt Volt" -> batt_volt); "Time", the on-board uptime, is onboard_time.
std::string ColumnName(std::string_view caption);
const std::array<std::string, decoding::kFieldCount>& RecordColumns();
// Whether field n keeps a fraction (the uptime in seconds); the others are whole numbers.
bool IsRealField(int n);
// IsRealField of every field, as a table.
const std::array<bool, decoding::kFieldCount>& RealFields();

// The reception time of a capture's current time stamp, read by the stamp grammar of
// decoding/time_stamp.h, as the chart reads it. A text that is not exactly what
// CanonicalStampText gives back for its time is kept as well; one that gives no time keeps
// only its text.
ReceptionTime ParseStampText(std::string_view text);
// The stamp text that a time gives back when it is read out of the archive
// ("YYYY-MM-DD hh:mm:ss[.mmm] UTC"); empty without a time or outside the four-digit years.
std::string CanonicalStampText(const ReceptionTime& time);
// The time-stamp text that the capture decoder shows for this reception time.
std::string StampTextOf(const ReceptionTime& time);

// The 34 values of a stored frame (the AX.25 bytes, without the KISS command byte), as the
// decoder reads them.
RecordValues RecordValuesOf(std::span<const std::uint8_t> frame);

// 64-bit hash of a frame's bytes; equal bytes, equal hash.
std::uint64_t FrameHash(std::span<const std::uint8_t> bytes);

enum class Dialect { Sqlite, Postgres };
// The statements that create the current schema in an empty database.
std::vector<std::string> CreateStatements(Dialect dialect);
// The statements that take an archive of version `from` to from + 1.
std::vector<std::string> UpgradeStatements(Dialect dialect, int from);

}  // namespace veltara::archive
