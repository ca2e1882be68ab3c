// SatNOGS DB frame exports: the frames that amateur stations around the world uploaded, as the
// database hands them out. Plain text, one frame a line:
//
//   2026-03-16 08:09:30|A6A0...8E
//
// the reception time (UTC, whole seconds), "|", then the AX.25 frame as hex digits of either
// case, two per byte, without KISS framing. Lines end in LF or CR LF; a UTF-8 byte-order mark
// before the first line is skipped; spaces and tabs around a line are passed over, and so are
// empty lines.
//
// A file is taken for an export by its content, whatever its name: of its first kProbeLines
// lines that are not empty (or all of them in a shorter file) at least one and at least half
// are good export lines; the others (a header line, say) are bad lines of the export. A KISS
// capture starts with FEND, so it is told apart at its first byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veltara::decoding {

enum class ExportLineError : std::uint8_t {
    None,
    NoSeparator,   // no "|"
    BadDate,       // not "YYYY-MM-DD HH:MM:SS", or no such moment (from 1970 on)
    OddHexLength,  // a half byte at the end
    NotHex,        // a character that is no hex digit
    EmptyFrame,    // nothing after "|"
    TooLong,       // longer than kMaxExportLineBytes
};
std::string_view ExportLineErrorText(ExportLineError error);

inline constexpr std::size_t kMaxExportLineBytes = 64 * 1024;

struct ExportLine {
    std::uint64_t number = 0;  // 1-based, empty lines counted
    std::uint64_t offset = 0;  // of the line's first byte in the file
    ExportLineError error = ExportLineError::None;
    std::int64_t millisecondsUtc = 0;     // reception time, since 1970-01-01 UTC
    std::span<const std::uint8_t> frame;  // the AX.25 bytes; valid during the callback only
};

// One line without its LF (a CR before it is taken off here). Fills milliseconds and frame
// only for a good line.
ExportLineError ParseExportLine(std::string_view line, std::int64_t& millisecondsUtc,
                                std::vector<std::uint8_t>& frame);

// Milliseconds since 1970-01-01 UTC of "YYYY-MM-DD HH:MM:SS"; nullopt for any other text or a
// moment before 1970 or past 9999.
std::optional<std::int64_t> ParseExportTime(std::string_view text);

// A push parser over the bytes of an export: Feed() takes any chunks (where they split never
// changes the lines), Finish() hands over a last line that has no line end.
class SatnogsExportParser {
  public:
    using LineHandler = std::function<void(const ExportLine&)>;

    void Reset() { *this = SatnogsExportParser{}; }
    // The bytes fed begin at the start of a line in the middle of a file (a file read on): a
    // byte-order mark there is no byte-order mark. Line numbers count from there.
    void StartMidFile() { midFile_ = true; }
    void Feed(std::span<const std::uint8_t> chunk, const LineHandler& onLine);
    void Finish(const LineHandler& onLine);
    // A last line without its line end so far: the end of a file that may still grow.
    bool HasUnfinishedLine() const { return !line_.empty() || tooLong_; }
    // Where the line being read began (the bytes fed so far when none is).
    std::uint64_t LineStart() const { return lineOffset_; }

  private:
    void EndLine(const LineHandler& onLine);

    std::string line_;
    std::vector<std::uint8_t> frame_;
    std::uint64_t offset_ = 0;      // bytes fed so far
    std::uint64_t lineOffset_ = 0;  // where line_ started
    std::uint64_t number_ = 0;
    bool tooLong_ = false;
    bool midFile_ = false;
};

inline constexpr std::size_t kProbeLines = 16;
// Enough for the probe's lines, a first one of kMaxExportLineBytes among them.
inline constexpr std::size_t kProbeBytes = std::size_t{1} << 20;

enum class InputFormat : std::uint8_t { Undecided, Kiss, SatnogsExport };

// The format of a file that starts with start. Undecided while more bytes could still change
// the answer; whole says that start is all of the file. The answer depends on the first bytes
// only, never on how they arrived.
InputFormat RecogniseInputFormat(std::span<const std::uint8_t> start, bool whole);

// Holds the first bytes of a file until its format is known, then passes them on.
class InputFormatProbe {
  public:
    using Pass = std::function<void(InputFormat, std::span<const std::uint8_t>)>;

    void Reset() { *this = InputFormatProbe{}; }
    InputFormat Format() const { return format_; }
    // A format known before the first byte (a file read on from the middle).
    void Assume(InputFormat format) { format_ = format; }
    // Calls pass with the bytes to decode once the format is known: what was held, then the
    // rest of the chunk (one call), or the whole chunk when it was known before.
    void Feed(std::span<const std::uint8_t> chunk, const Pass& pass);
    // The end of the file: decides on what there is and passes what was held.
    void Finish(const Pass& pass);

  private:
    InputFormat format_ = InputFormat::Undecided;
    std::vector<std::uint8_t> held_;
};

// An export file read whole, for readers that want its frames and times without the capture
// decoder (the archive import): onLine gets every line that is not empty, bad ones included.
struct ExportFileResult {
    bool opened = false;
    bool isExport = false;  // false: the file is no export and nothing was passed on
    std::string error;      // why the file could not be read
    std::uint64_t frames = 0;
    std::uint64_t badLines = 0;
};
ExportFileResult ReadSatnogsExportFile(const std::string& path,
                                       const SatnogsExportParser::LineHandler& onLine);

}  // namespace veltara::decoding
