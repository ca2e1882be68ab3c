// Capture files: the byte streams that the ground-station logger writes while it receives
// the satellite. KISS frames (see kiss_deframer.h) of two kinds matter:
//
// The first byte of every frame is its KISS type (kiss_type.h): whatever the port,
//
// - time-stamp frames: command 9, then the text of ";"-separated fields that the logger
//   writes, for example "2026-03-14 08:15:02.250 UTC;437.425 MHz". Exactly 8 data bytes with a
//   leading zero byte are the stamp that gr-satellites writes (milliseconds since 1970-01-01
//   UTC, big-endian) and become "YYYY-MM-DD hh:mm:ss.mmm UTC", whatever text their bytes
//   spell; otherwise a text with "UTC" makes its first field the current reception time
//   (time_stamp.h). Anything else clears the current time.
// - telemetry frames: data frames (command 0), an AX.25 frame whose source call is "NOCALL"
//   (any SSID) and whose information field starts with the packet type 0xE4 at position 18.
//   The quantities follow at the positions of field_table.h, up to position 82.
//
// Everything else (other stations, other packet types, other KISS commands) is counted and
// passed over.
//
// A file that turns out to be a SatNOGS DB frame export (satnogs_export.h) is decoded line by
// line instead: each line's time becomes the current time stamp and its frame is decoded as a
// capture's data frame (command byte 0) would be; a bad line is counted as one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decoding/heard_frame.h"
#include "decoding/kiss_deframer.h"
#include "decoding/kiss_type.h"
#include "decoding/record_store.h"
#include "decoding/satnogs_export.h"
#include "decoding/worker.h"

namespace veltara::decoding {

inline constexpr std::uint8_t kTelemetryPacketType = 0xE4;

enum class FrameKind { TimeStamp, Telemetry, Other };

enum class FrameOutcome : std::uint8_t {
    Accepted,       // stored as a record
    TimeStamp,      // a time-stamp frame with "UTC" or a binary reception time
    InvalidEscape,  // FESC followed by neither TFEND nor TFESC
    NoUtc,          // a time-stamp frame without "UTC" that is no binary time either
    Source,         // source call is not "NOCALL", or the frame is too short for it
    PacketType,     // no 0xE4 at position 18
    Short,          // a telemetry frame too short to hold every field
    BadLine,        // a line of an export that holds no frame
    Command,        // a KISS command that is neither data nor a time stamp (a modem setting)
};
inline constexpr std::size_t kOutcomeCount = 9;

// Why a frame was not stored; empty for accepted frames.
std::string_view ReasonText(FrameOutcome outcome);
std::string_view KindText(FrameKind kind);
// True for the outcomes that count as rejected frames (not records, not time stamps).
bool IsRejection(FrameOutcome outcome);

struct FrameEvent {
    const KissFrame& frame;
    FrameKind kind;
    FrameOutcome outcome;
    std::uint64_t line = 0;  // the line of an export file; 0 in a KISS capture
};

struct DecodeCounters {
    std::uint64_t bytes = 0;
    std::uint64_t cutOffFrames = 0;  // frames (and export lines) that the end of a file cut off
    // Frames kept whole although a stray FESC stood before their closing FEND (kiss_deframer.h);
    // counted by their outcome as well.
    std::uint64_t escapeAtEnd = 0;
    // Files of bytes that are neither a capture (no FEND) nor an export.
    std::uint64_t unrecognisedFiles = 0;
    std::array<std::uint64_t, kOutcomeCount> byOutcome{};  // every complete frame, once

    std::uint64_t Frames() const;
    std::uint64_t TimeStamps() const { return Count(FrameOutcome::TimeStamp); }
    std::uint64_t Records() const { return Count(FrameOutcome::Accepted); }
    std::uint64_t Rejected() const;
    std::uint64_t Count(FrameOutcome outcome) const {
        return byOutcome[static_cast<std::size_t>(outcome)];
    }
    DecodeCounters& operator+=(const DecodeCounters& other);
};

struct DecodeProgress {
    std::uint64_t bytesDone = 0;
    std::uint64_t bytesTotal = 0;
};

struct FileResult {
    bool opened = false;
    bool cancelled = false;
    std::string error;  // why the file could not be read
    DecodeCounters counters;
};

// Decodes the files of one load in order into a sink. The current time stamp carries on from
// file to file of the load; a new load takes a new decoder.
class CaptureDecoder {
  public:
    struct Hooks {
        // A time-stamp frame made text the current time stamp.
        std::function<void(std::string_view text)> OnTimeStamp;
        // A frame was stored; the bytes are those of its hex log line (positions 18 to 148 or
        // the frame's end).
        std::function<void(std::span<const std::uint8_t> logBytes)> OnRecordStored;
        // Every complete frame, in stream order, after it was handled.
        std::function<void(const FrameEvent&)> OnFrame;
        // Every data frame heard whole (of any station, a record or not; not one spoilt by an
        // escape, nor one longer than the decoder keeps), after it was handled and before
        // OnFrame: the subscription of the sinks that want frames, not records.
        HeardFrameSink OnHeard;
        // Called between blocks of a file; returning false cancels the load.
        std::function<bool(const DecodeProgress&)> ContinueAfterBlock;
    };

    explicit CaptureDecoder(RecordSink& sink);
    CaptureDecoder(RecordSink& sink, Hooks hooks);

    // Reads a whole file in large blocks.
    FileResult DecodeCaptureFile(const std::string& path);

    // The same, driven by hand: BeginFile, any number of Feed calls, EndFile. A format given
    // to BeginFile is taken without a look at the bytes (a file read on from the middle).
    void BeginFile(InputFormat format = InputFormat::Undecided);
    void Feed(std::span<const std::uint8_t> chunk);
    // MayGrow: the end of what there is so far of a file that may still grow. An export's last
    // line without its line end is then cut off, as a capture's frame without its FEND is:
    // counted in cutOffFrames and left for a read that starts at UnfinishedLineStart().
    enum class FileEnd { Final, MayGrow };
    DecodeCounters EndFile(FileEnd end = FileEnd::Final);

    // The source that HeardFrames name (a file's path, "live HOST:PORT"); DecodeCaptureFile
    // names its file.
    void SetSource(std::string source) { source_ = std::move(source); }

    // Frames (of captures and exports alike) reach OnFrame with up to `positions` positions
    // instead of the first kMaxFramePositions: for a reader that keeps frames whole and
    // stores no records through this decoder (the archive import).
    void KeepFramesUpTo(std::size_t positions);

    // The format of the file being read (Undecided until its first bytes tell).
    InputFormat Format() const { return probe_.Format(); }
    // In an export, where its last line that had no line end began, counted from BeginFile;
    // the bytes fed when every line was whole.
    std::uint64_t UnfinishedLineStart() const { return exportParser_.LineStart(); }

    const std::string& CurrentTimeStamp() const { return currentTimeStamp_; }
    // Everything decoded by this decoder so far.
    const DecodeCounters& Totals() const { return totals_; }

  private:
    void ProcessFrame(const KissFrame& frame, std::uint64_t line = 0);
    void Hear(const KissFrame& frame, std::uint64_t line, bool record);
    void FeedKnownFormat(InputFormat format, std::span<const std::uint8_t> bytes);
    void ProcessExportLine(const ExportLine& line);
    // Returns whether the frame carried a time stamp.
    bool HandleTimeStamp(std::span<const std::uint8_t> bytes);

    RecordSink& sink_;
    Hooks hooks_;
    KissDeframer deframer_;
    InputFormatProbe probe_;
    SatnogsExportParser exportParser_;
    std::vector<std::uint8_t> exportFrame_;
    std::size_t keptPositions_ = kMaxFramePositions;
    std::vector<std::vector<std::uint8_t>> readBuffers_;  // kept from file to file
    // Reads the files ahead of the decoding; one thread for the whole load. Declared after the
    // buffers it writes into, so that it stops before they go.
    Worker readAhead_{1, 4};
    std::string currentTimeStamp_;
    // The milliseconds of currentTimeStamp_, worked out once for the frames after it.
    std::optional<std::int64_t> currentMilliseconds_;
    bool currentMillisecondsKnown_ = false;
    std::string source_;
    DecodeCounters file_;
    DecodeCounters totals_;
};

}  // namespace veltara::decoding
