/*
 * Reads SatNOGS export text into timed frames and decides whether the start of a file is such an
 * export or a KISS capture. ReadSatnogsExportFile reads the file in 64 KiB blocks into an
 * InputFormatProbe, which holds the first bytes until RecogniseInputFormat decides and then passes
 * them on. Only bytes judged an export go to a SatnogsExportParser, which joins lines across chunk
 * boundaries and runs ParseExportLine on each. The parser keeps the partial line, byte offsets and
 * line count between Feed calls, so Finish must follow the last Feed to flush a final line that
 * has no LF.
 */
#include "decoding/satnogs_export.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "decoding/kiss_deframer.h"
#include "decoding/owned_file.h"
#include "decoding/time_stamp.h"

namespace veltara::decoding {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Returns -1 for any other character; ParseExportLine checks every digit before combining any, so
// a -1 never reaches the shift.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Spaces and tabs at the end of a line are an editor's leftovers, not part of the frame.
std::string_view TrimLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
        line.remove_suffix(1);
    }
    return line;
}

// Spaces and tabs before the date are leftovers of the same kind.
std::string_view TrimLine(std::string_view line) {
    line = TrimLineEnd(line);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        line.remove_prefix(1);
    }
    return line;
}

}  // namespace

std::string_view ExportLineErrorText(ExportLineError error) {
    switch (error) {
        case ExportLineError::None:
            return {};
        case ExportLineError::NoSeparator:
            return "no \"|\"";
        case ExportLineError::BadDate:
            return "bad date";
        case ExportLineError::OddHexLength:
            return "odd number of hex digits";
        case ExportLineError::NotHex:
            return "not a hex digit";
        case ExportLineError::EmptyFrame:
            return "empty frame";
        case ExportLineError::TooLong:
            return "line too long";
    }
    return {};
}

// SatnogsTimeMilliseconds does the reading; a negative result, a moment before 1970, is turned
// into nullopt like unreadable text.
std::optional<std::int64_t> ParseExportTime(std::string_view text) {
    // No network station heard anything before 1970: such a date is a broken line.
    const auto milliseconds = SatnogsTimeMilliseconds(text);
    if (!milliseconds || *milliseconds < 0) {
        return std::nullopt;
    }
    return milliseconds;
}

ExportLineError ParseExportLine(std::string_view line, std::int64_t& millisecondsUtc,
                                std::vector<std::uint8_t>& frame) {
    // The size is checked before trimming, so padding around a line still counts towards the
    // limit.
    if (line.size() > kMaxExportLineBytes) {
        return ExportLineError::TooLong;
    }
    line = TrimLine(line);
    const std::size_t bar = line.find('|');
    if (bar == std::string_view::npos) {
        return ExportLineError::NoSeparator;
    }
    const auto time = ParseExportTime(line.substr(0, bar));
    if (!time) {
        return ExportLineError::BadDate;
    }
    // Checks run in a fixed order: an empty frame first, then any non-hex character, then odd
    // length. So "12G" reports NotHex, not OddHexLength.
    const std::string_view hex = line.substr(bar + 1);
    if (hex.empty()) {
        return ExportLineError::EmptyFrame;
    }
    for (const char c : hex) {
        if (HexValue(c) < 0) {
            return ExportLineError::NotHex;
        }
    }
    if (hex.size() % 2 != 0) {
        return ExportLineError::OddHexLength;
    }
    // Nothing is written to frame or millisecondsUtc until every check has passed, so a bad line
    // leaves both as they were.
    frame.resize(hex.size() / 2);
    for (std::size_t k = 0; k < frame.size(); ++k) {
        // Each pair is high digit then low digit: "A6" gives 10 << 4 | 6 = 166.
        frame[k] = static_cast<std::uint8_t>(HexValue(hex[2 * k]) << 4 | HexValue(hex[2 * k + 1]));
    }
    millisecondsUtc = *time;
    return ExportLineError::None;
}

void SatnogsExportParser::Feed(std::span<const std::uint8_t> chunk, const LineHandler& onLine) {
    const char* p = reinterpret_cast<const char*>(chunk.data());
    const char* const end = p + chunk.size();
    while (p < end) {
        const auto* lf =
            static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const char* const stop = lf != nullptr ? lf : end;
        const auto count = static_cast<std::size_t>(stop - p);
        // The kept text is capped at kMaxExportLineBytes. With 60 KiB kept and an 8 KiB piece
        // arriving, 4 KiB are appended, the line is marked too long, and later pieces are dropped
        // until its LF. offset_ still counts every byte.
        if (line_.size() + count > kMaxExportLineBytes) {
            // Kept no further: a line this long is no export line, whatever else it holds.
            line_.append(p, kMaxExportLineBytes - line_.size());
            tooLong_ = true;
        } else if (!tooLong_) {
            line_.append(p, count);
        }
        offset_ += count;
        p = stop;
        if (lf != nullptr) {
            ++p;
            ++offset_;
            EndLine(onLine);
        }
    }
}

void SatnogsExportParser::Finish(const LineHandler& onLine) {
    // A file ending in LF leaves nothing pending here, so no extra empty line is reported.
    if (!line_.empty() || tooLong_) {
        EndLine(onLine);
    }
}

void SatnogsExportParser::EndLine(const LineHandler& onLine) {
    ++number_;
    std::string_view text = line_;
    // Only the first line of a file read from its start can carry a byte-order mark.
    if (number_ == 1 && !midFile_ && text.starts_with(kBom)) {
        text.remove_prefix(kBom.size());
    }
    ExportLine line;
    line.number = number_;
    line.offset = lineOffset_;
    if (tooLong_) {
        line.error = ExportLineError::TooLong;
    } else if (!TrimLineEnd(text).empty()) {
        // frame_ is reused for every line; line.frame points into it, so it is overwritten by the
        // next line.
        line.error = ParseExportLine(text, line.millisecondsUtc, frame_);
        if (line.error == ExportLineError::None) {
            line.frame = frame_;
        }
    }
    // Empty lines still advance number_ but are not handed to onLine. A too-long line is always
    // handed on.
    const bool empty = !tooLong_ && TrimLineEnd(text).empty();
    line_.clear();
    tooLong_ = false;
    // offset_ already includes the LF, so this is where the next line begins.
    lineOffset_ = offset_;
    if (!empty && onLine) {
        onLine(line);
    }
}

InputFormat RecogniseInputFormat(std::span<const std::uint8_t> start, bool whole) {
    std::string_view text(reinterpret_cast<const char*>(start.data()), start.size());
    // At least kProbeBytes of input is treated like a whole file: only its first kProbeBytes are
    // judged, and the answer is never Undecided.
    const bool capped = text.size() >= kProbeBytes;
    if (capped) {
        text = text.substr(0, kProbeBytes);
    }
    std::size_t at = 0;
    if (text.starts_with(kBom)) {
        at = kBom.size();
    } else if (kBom.starts_with(text) && !whole && !capped) {
        return InputFormat::Undecided;
    }
    // A capture opens with FEND: a live stream is decided at its first byte, never held.
    const std::size_t first = text.find_first_not_of("\r\n", at);
    if (first == std::string_view::npos) {
        return whole || capped ? InputFormat::Kiss : InputFormat::Undecided;
    }
    if (static_cast<std::uint8_t>(text[first]) == kFend) {
        return InputFormat::Kiss;
    }
    // Anything else is decided by the lines that parse: a header line, a first line of any
    // length or some junk in front are bad lines of an export, not a capture.
    std::size_t good = 0;
    std::size_t bad = 0;
    const auto decide = [&] {
        return good > 0 && good >= bad ? InputFormat::SatnogsExport : InputFormat::Kiss;
    };
    std::int64_t ms = 0;
    std::vector<std::uint8_t> frame;
    while (at < text.size()) {
        const std::size_t lf = text.find('\n', at);
        // A last line without LF is counted only when the input is the whole file. A capped probe
        // may have cut that line.
        if (lf == std::string_view::npos && (!whole || capped)) {
            break;  // an unfinished line counts once it is finished
        }
        const std::size_t stop = lf == std::string_view::npos ? text.size() : lf;
        const std::string_view line = TrimLineEnd(text.substr(at, stop - at));
        at = stop + 1;
        if (line.empty()) {
            continue;
        }
        ++(ParseExportLine(line, ms, frame) == ExportLineError::None ? good : bad);
        // Decided as soon as the rest of the probe can no longer change the answer.
        if (good * 2 >= kProbeLines) {
            return InputFormat::SatnogsExport;
        }
        if (bad * 2 > kProbeLines) {
            return InputFormat::Kiss;
        }
    }
    // A short file decides on what it has: for example 3 good and 3 bad lines make an export,
    // while no good line at all makes it KISS.
    if (whole || capped) {
        return decide();
    }
    return InputFormat::Undecided;
}

void InputFormatProbe::Feed(std::span<const std::uint8_t> chunk, const Pass& pass) {
    if (format_ != InputFormat::Undecided) {
        pass(format_, chunk);
        return;
    }
    // held_ is empty only before the first undecided chunk. After that, each new chunk is appended
    // and the whole held prefix is judged again.
    if (held_.empty()) {
        // The usual case: the first chunk of a file decides, and is passed on without a copy.
        format_ = RecogniseInputFormat(chunk, false);
        if (format_ != InputFormat::Undecided) {
            pass(format_, chunk);
        } else {
            held_.assign(chunk.begin(), chunk.end());
        }
        return;
    }
    held_.insert(held_.end(), chunk.begin(), chunk.end());
    format_ = RecogniseInputFormat(held_, false);
    if (format_ != InputFormat::Undecided) {
        std::vector<std::uint8_t> held;
        held.swap(held_);
        // held_ is swapped out before pass runs, so the probe holds nothing once the format is
        // known. Because capped input always decides, held_ never grows far past kProbeBytes.
        pass(format_, held);
    }
}

void InputFormatProbe::Finish(const Pass& pass) {
    if (format_ != InputFormat::Undecided) {
        return;
    }
    // With whole set, the answer is Kiss or SatnogsExport, and any held bytes are passed on
    // whichever it is.
    format_ = RecogniseInputFormat(held_, true);
    std::vector<std::uint8_t> held;
    held.swap(held_);
    if (!held.empty()) {
        pass(format_, held);
    }
}

ExportFileResult ReadSatnogsExportFile(const std::string& path,
                                       const SatnogsExportParser::LineHandler& onLine) {
    ExportFileResult result;
    OwnedFile file = OpenForReading(path, result.error);
    if (!file) {
        return result;
    }
    result.opened = true;
    InputFormatProbe probe;
    SatnogsExportParser parser;
    const SatnogsExportParser::LineHandler counted = [&](const ExportLine& line) {
        ++(line.error == ExportLineError::None ? result.frames : result.badLines);
        if (onLine) {
            onLine(line);
        }
    };
    // Bytes of a KISS capture are dropped here, so for such a file frames and badLines stay 0.
    const InputFormatProbe::Pass pass = [&](InputFormat format, std::span<const std::uint8_t> b) {
        if (format == InputFormat::SatnogsExport) {
            parser.Feed(b, counted);
        }
    };
    std::vector<std::uint8_t> buffer(1u << 16);
    for (;;) {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
        if (n > 0) {
            probe.Feed(std::span(buffer).first(n), pass);
        }
        // A short read means end of file or an error; errno is turned into text only when ferror
        // reports an error.
        if (n < buffer.size()) {
            if (std::ferror(file.get()) != 0) {
                result.error = std::strerror(errno);
            }
            break;
        }
        // Once the file is known to be KISS there is nothing left to parse, so reading stops
        // early.
        if (probe.Format() == InputFormat::Kiss) {
            break;
        }
    }
    probe.Finish(pass);
    result.isExport = probe.Format() == InputFormat::SatnogsExport;
    // The parser is finished only for an export, so its last line without an LF is counted too.
    if (result.isExport) {
        parser.Finish(counted);
    }
    return result;
}

}  // namespace veltara::decoding
