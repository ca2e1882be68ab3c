// The mission archive: every frame of every pass and station in one store.
//
// A frame is the AX.25 frame of a KISS frame (unescaped, without the KISS command byte) with
// the time it was received. The receptions (station, time, where it came from) of identical
// bytes make frames in time order: the earliest starts a frame, every reception up to
// kSameFrameWindowMs after that start joins it, the next one starts another frame; all
// receptions without time are one frame. So the frames do not depend on the order in which
// receptions were imported. A frame's time is that of its earliest reception, receptions with
// milliseconds preferred over whole-second ones. Telemetry frames also have a record: their 34
// values in typed columns, so that plain SQL can chart them.
//
// Archive is the interface of the two engines (SQLite, PostgreSQL). The import logic that
// decides which frame is new lives once, in importer.h; an engine only stores and reads.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "decoding/field_table.h"

namespace veltara::archive {

inline constexpr std::int64_t kSameFrameWindowMs = 15 * 60 * 1000;
// The bytes that recognise a capture file: its first ones and, of a grown file, those before
// the end of the last import.
inline constexpr std::uint64_t kIdentityBytes = 4096;

// Every failure of an archive: the text says what failed, in words for the user.
class ArchiveError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A wait of the archive (a connection, a query, a lock) ended by a stop request.
class ArchiveStopped : public ArchiveError {
  public:
    using ArchiveError::ArchiveError;
};

// A reception time: milliseconds since 1970-01-01 UTC, and whether the capture gave them
// (a whole-second stamp has precise == false). No ms: the capture gave no usable time.
struct ReceptionTime {
    std::optional<std::int64_t> ms;
    bool precise = false;
    // The capture's own time-stamp text where it differs from what the time gives back (see
    // CanonicalStampText); empty otherwise.
    std::string stampText;
};

// A frame as the reading side gives it.
struct StoredFrame {
    ReceptionTime time;
    std::vector<std::uint8_t> bytes;  // AX.25 frame, without the KISS command byte
};

// A time range, both ends optional: from <= time < to. A station restricts the frames to
// those it heard, at the time it heard them.
struct Range {
    std::optional<std::int64_t> fromMs;
    std::optional<std::int64_t> toMs;
    std::string station;  // empty: every station
};

struct StationCount {
    std::string name;
    std::uint64_t receptions = 0;
    std::uint64_t frames = 0;  // distinct frames
};

struct ArchiveCounts {
    std::uint64_t frames = 0;
    std::uint64_t sharedFrames = 0;  // heard by more than one station
    std::vector<StationCount> stations;
};

// What the import logic reads and writes through an engine.
struct KnownFrame {
    std::int64_t id = 0;
    std::uint64_t hash = 0;
    ReceptionTime time;
    std::vector<std::uint8_t> bytes;
};

// A reception as the import logic reads it, to group receptions into frames.
struct KnownReception {
    std::int64_t id = 0;
    std::int64_t frameId = 0;
    std::int64_t stationId = 0;
    ReceptionTime time;
};

// One import of one capture file by one station: what identifies the file and where to go on.
struct ImportMark {
    std::int64_t id = 0;  // 0 until saved
    std::int64_t stationId = 0;
    std::uint64_t headHash = 0;  // of the first headLength bytes
    std::uint64_t headLength = 0;
    std::uint64_t tailHash = 0;      // of the last bytes before `size`
    std::uint64_t size = 0;          // bytes imported
    std::uint64_t resumeOffset = 0;  // where the next import of a grown file starts reading
    std::string stampText;           // the current time stamp at resumeOffset
    std::string path;
};

using RecordValues = std::array<double, decoding::kFieldCount>;

// A write of one batch of an import. A reception names its frame either by id (frameId > 0)
// or as the newFrame-th entry of frames. The bytes belong to the importer and stay valid until
// Write returns.
struct NewFrame {
    std::uint64_t hash = 0;
    ReceptionTime time;
    std::span<const std::uint8_t> bytes;
    bool record = false;  // a telemetry frame: its values go into records (RecordValuesOf)
    std::int64_t id = 0;  // set by Write
};
struct NewReception {
    std::int64_t frameId = 0;
    std::size_t newFrame = 0;
    ReceptionTime time;
    std::optional<std::uint64_t> offset;
};
struct FrameTimeUpdate {
    std::int64_t frameId = 0;
    ReceptionTime time;
};
// A stored reception that belongs to another frame now: an existing one (frameId > 0) or the
// newFrame-th of the batch.
struct ReceptionMove {
    std::int64_t receptionId = 0;
    std::int64_t frameId = 0;
    std::size_t newFrame = 0;
};
struct Batch {
    std::int64_t stationId = 0;
    std::string source;  // of every reception: a capture path, or "live HOST:PORT"
    std::vector<NewFrame> frames;
    std::vector<NewReception> receptions;
    std::vector<FrameTimeUpdate> updates;
    std::vector<ReceptionMove> moves;
    std::vector<std::int64_t> removedFrames;  // left without receptions: gone with their record
    void Clear() {
        frames.clear();
        receptions.clear();
        updates.clear();
        moves.clear();
        removedFrames.clear();
    }
};

// An open archive. Not shared between threads: each thread opens its own. Every call throws
// ArchiveError on failure.
class Archive {
  public:
    virtual ~Archive() = default;

    // The archive as the user may see it: a path, or a connection string without password.
    virtual std::string Name() const = 0;

    // --- one import transaction ---
    // Begins the transaction of one file; imports from other processes wait for its end.
    virtual void Begin() = 0;
    virtual void Commit() = 0;
    // Never throws; after a lost connection there is nothing to roll back.
    virtual void Rollback() noexcept = 0;
    // A writer that commits every second for hours (a live session) asks for the engine's
    // own journal to be kept within about this many bytes; an engine without one ignores it.
    virtual void KeepJournalWithin(std::uint64_t bytes) { (void)bytes; }

    virtual std::int64_t StationId(const std::string& name) = 0;
    // Earlier imports of this station whose first bytes hash to headHash, and those of a file
    // of this path that was shorter than the bytes hashed then; the largest first.
    virtual std::vector<ImportMark> FindImports(std::int64_t stationId, std::uint64_t headHash,
                                                const std::string& path) = 0;
    virtual void SaveImport(ImportMark& mark) = 0;
    // Frames with a time in [fromMs, toMs] (inclusive), and those without time of one hash.
    virtual void FramesBetween(std::int64_t fromMs, std::int64_t toMs,
                               std::vector<KnownFrame>& out) = 0;
    virtual void UntimedFrames(std::uint64_t hash, std::vector<KnownFrame>& out) = 0;
    // Receptions of one station in [fromMs, toMs]: (frame id, time ms); none when fromMs >
    // toMs. fromMs = toMs = INT64_MIN asks for those without time, given with time INT64_MIN.
    virtual void ReceptionsBetween(std::int64_t stationId, std::int64_t fromMs, std::int64_t toMs,
                                   std::vector<std::pair<std::int64_t, std::int64_t>>& out) = 0;
    // Every reception of these frames.
    virtual void ReceptionsOf(std::span<const std::int64_t> frameIds,
                              std::vector<KnownReception>& out) = 0;
    // Stores the batch (new frames, receptions, moves, time updates, then removals); sets the
    // ids of its new frames.
    virtual void Write(Batch& batch) = 0;

    // --- reading ---
    // The frames of a range in time order (frames without time first, only when the range has
    // no ends), until `frame` returns false.
    virtual void ReadFrames(const Range& range,
                            const std::function<bool(const StoredFrame&)>& frame) = 0;
    virtual ArchiveCounts Counts(const Range& range) = 0;
    // The time of the newest frame with a time (of those a station heard, at its time, when
    // station is not empty); none in an archive without timed frames.
    virtual std::optional<std::int64_t> NewestTime(const std::string& station) = 0;
    // The names of every station the archive knows, in order.
    virtual std::vector<std::string> StationNames() = 0;
};

// Where an archive is, from the text the user gave (--archive, conf.ini ARCHIVE).
struct ArchiveLocation {
    enum class Engine { Sqlite, Postgres };
    Engine engine = Engine::Sqlite;
    std::string target;  // the file path, or the libpq connection string
};

// "PATH", "sqlite:PATH", "postgresql://...", "postgres://..." (schemes in any letter case) or
// libpq "key=value" words. A path is a path: SQLite never reads it as a URI, and ":memory:" is
// refused. Throws ArchiveError for anything else that looks like a URL ("mysql://",
// "file:..."), "sqlite://HOST/...", a connection string that libpq cannot read and one that
// holds a password; the text of the error never shows the password.
ArchiveLocation ParseLocation(const std::string& text);

// $XDG_DATA_HOME/veltara/archive.sqlite, else ~/.local/share/veltara/archive.sqlite.
std::string DefaultArchivePath();

struct OpenOptions {
    // Reading only: nothing is created or upgraded (a SQLite file is opened read-only, a
    // PostgreSQL session is read-only: SELECT is the only right it needs), and a missing or
    // empty archive is an error that says so.
    bool readOnly = false;
    // Asked while the archive waits (for a connection, an answer, another writer's lock): true
    // ends the wait with ArchiveStopped. Called from the thread that uses the archive.
    std::function<bool()> stopRequested;
};

// The PostgreSQL channel on which every commit that added frames notifies their ids, as
// ranges "first-last" or single ids separated by ",".
inline constexpr const char* kNewFramesChannel = "veltara_new_frames";

// Opens (and, unless reading only, creates or upgrades where needed) the archive. Throws
// ArchiveError.
std::unique_ptr<Archive> OpenArchive(const ArchiveLocation& location,
                                     const OpenOptions& options = {});
std::unique_ptr<Archive> OpenArchive(const std::string& text, const OpenOptions& options = {});
// OpenArchive with readOnly set: an existing archive, for reading only.
std::unique_ptr<Archive> OpenArchiveReadOnly(const ArchiveLocation& location);

// A libpq connection string without its password, for showing (see connection_text.h).
std::string WithoutPassword(const std::string& conninfo);

}  // namespace veltara::archive
