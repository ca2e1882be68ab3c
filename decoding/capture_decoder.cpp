/*
 * Decodes capture files and SatNOGS exports into records and frame events. DecodeCaptureFile reads
 * a file in blocks through a BlockReader that runs on readAhead_, and passes each block to Feed.
 * The probe passes the bytes, once their format is known, to either the KISS deframer or the
 * export parser. Export lines are rebuilt into capture-style frames, so every frame ends in
 * ProcessFrame, which counts its outcome in file_, stores accepted ones in the sink and calls the
 * hooks. Calls go BeginFile, Feed as often as needed, then EndFile, which adds file_ into totals_;
 * currentTimeStamp_ is not reset between files.
 */
#include "decoding/capture_decoder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "decoding/ax25.h"
#include "decoding/block_reader.h"
#include "decoding/conversions.h"
#include "decoding/owned_file.h"
#include "decoding/time_stamp.h"

namespace veltara::decoding {

namespace {

// The size of each read-ahead buffer; MakeBuffers makes four of them, so up to 4 MiB are held per
// decoder.
constexpr std::size_t kBlockSize = 1u << 20;
constexpr auto kOurCall = ShiftedCall("NOCALL");
// The packet type sits one position before the first logged position; the assertion ties that to
// the start of the UI information, so changing either constant alone fails the build instead of
// testing the wrong byte.
constexpr std::size_t kPacketTypeIndex = kLogFirstPosition - 1;
static_assert(kPacketTypeIndex == kInformationFirst, "the packet type opens the UI information");

struct Classification {
    FrameKind kind;
    bool ourSource;
    bool data;
};

// Checks run in order: empty, time stamp, non-data command, then data. A data frame is Telemetry
// only when it is ours and long enough to reach kPacketTypeIndex with 0xE4 there; shorter data
// frames of ours come back as Other.
Classification Classify(std::span<const std::uint8_t> frame) {
    if (frame.empty()) {  // only an escape error makes an empty frame
        return {FrameKind::Other, false, false};
    }
    const KissType type = KissType::Of(frame[0]);
    if (type.IsTimeStamp()) {
        return {FrameKind::TimeStamp, false, false};
    }
    if (!type.IsData()) {
        return {FrameKind::Other, false, false};
    }
    // Worked out for every data frame, not just telemetry, because ProcessFrame needs it to choose
    // Source over PacketType.
    const bool ours = HasCall(frame, kSourceFirst, kOurCall);
    const bool telemetry =
        ours && frame.size() > kPacketTypeIndex && frame[kPacketTypeIndex] == kTelemetryPacketType;
    return {telemetry ? FrameKind::Telemetry : FrameKind::Other, ours, true};
}

}  // namespace

std::string_view ReasonText(FrameOutcome outcome) {
    switch (outcome) {
        case FrameOutcome::Accepted:
            return {};
        case FrameOutcome::TimeStamp:
            return "time stamp";
        case FrameOutcome::InvalidEscape:
            return "invalid escape";
        case FrameOutcome::NoUtc:
            return "no UTC";
        case FrameOutcome::Source:
            return "source";
        case FrameOutcome::PacketType:
            return "packet type";
        case FrameOutcome::Short:
            return "short";
        case FrameOutcome::BadLine:
            return "bad line";
        case FrameOutcome::Command:
            return "KISS command";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return {};
}

std::string_view KindText(FrameKind kind) {
    switch (kind) {
        case FrameKind::TimeStamp:
            return "timestamp";
        case FrameKind::Telemetry:
            return "telemetry";
        case FrameKind::Other:
            return "other";
    }
    return {};
}

bool IsRejection(FrameOutcome outcome) {
    return outcome != FrameOutcome::Accepted && outcome != FrameOutcome::TimeStamp;
}

// Includes time stamps, so Frames() always equals Records() + TimeStamps() + Rejected().
std::uint64_t DecodeCounters::Frames() const {
    std::uint64_t sum = 0;
    for (const std::uint64_t count : byOutcome) {
        sum += count;
    }
    return sum;
}

std::uint64_t DecodeCounters::Rejected() const {
    std::uint64_t sum = 0;
    for (std::size_t k = 0; k < kOutcomeCount; ++k) {
        if (IsRejection(static_cast<FrameOutcome>(k))) {
            sum += byOutcome[k];
        }
    }
    return sum;
}

// Every field is summed; a field added to DecodeCounters must be added here too, or totals_ will
// miss it.
DecodeCounters& DecodeCounters::operator+=(const DecodeCounters& other) {
    bytes += other.bytes;
    cutOffFrames += other.cutOffFrames;
    escapeAtEnd += other.escapeAtEnd;
    unrecognisedFiles += other.unrecognisedFiles;
    for (std::size_t k = 0; k < kOutcomeCount; ++k) {
        byOutcome[k] += other.byOutcome[k];
    }
    return *this;
}

CaptureDecoder::CaptureDecoder(RecordSink& sink) : sink_(sink) {}

CaptureDecoder::CaptureDecoder(RecordSink& sink, Hooks hooks)
    : sink_(sink), hooks_(std::move(hooks)) {}

void CaptureDecoder::KeepFramesUpTo(std::size_t positions) {
    // Never fewer than the default: 200 keeps 200, 10 keeps kMaxFramePositions. Export frames are
    // cut to the same keptPositions_ in ProcessExportLine.
    keptPositions_ = std::max(positions, kMaxFramePositions);
    deframer_.KeepUpTo(keptPositions_);
}

// Resets only per-file state; currentTimeStamp_ and totals_ carry on to the next file of the load.
void CaptureDecoder::BeginFile(InputFormat format) {
    deframer_.Reset();
    probe_.Reset();
    probe_.Assume(format);
    exportParser_.Reset();
    if (format != InputFormat::Undecided) {
        exportParser_.StartMidFile();  // read on from the start of a line
    }
    file_ = {};
}

void CaptureDecoder::Feed(std::span<const std::uint8_t> chunk) {
    // Counted on arrival, so it includes bytes the probe still holds; EndFile's Finish passes
    // those on.
    file_.bytes += chunk.size();
    probe_.Feed(chunk, [this](InputFormat format, std::span<const std::uint8_t> bytes) {
        FeedKnownFormat(format, bytes);
    });
}

void CaptureDecoder::FeedKnownFormat(InputFormat format, std::span<const std::uint8_t> bytes) {
    if (format == InputFormat::SatnogsExport) {
        exportParser_.Feed(bytes, [this](const ExportLine& line) { ProcessExportLine(line); });
    } else {
        deframer_.Feed(bytes, [this](const KissFrame& frame) { ProcessFrame(frame); });
    }
}

// A bad line is counted and reported with an empty frame at its offset and leaves the current
// stamp as it was. A good line's time becomes the stamp, or an empty one if it cannot be
// formatted; the cached milliseconds are dropped so Hear works them out again.
void CaptureDecoder::ProcessExportLine(const ExportLine& line) {
    if (line.error != ExportLineError::None) {
        ++file_.byOutcome[static_cast<std::size_t>(FrameOutcome::BadLine)];
        if (hooks_.OnFrame) {
            const KissFrame nothing{line.offset, 0, {}, false};
            hooks_.OnFrame(
                FrameEvent{nothing, FrameKind::Other, FrameOutcome::BadLine, line.number});
        }
        return;
    }
    currentTimeStamp_ =
        FormatUtcMilliseconds(static_cast<std::uint64_t>(line.millisecondsUtc)).value_or("");
    currentMillisecondsKnown_ = false;
    if (hooks_.OnTimeStamp) {
        hooks_.OnTimeStamp(currentTimeStamp_);
    }
    // As a capture holds it: a data frame's command byte, then the AX.25 frame.
    exportFrame_.assign(1, 0);
    exportFrame_.insert(exportFrame_.end(), line.frame.begin(), line.frame.end());
    // length keeps the full size while bytes are cut, so ProcessFrame judges Short by the true
    // length and OnHeard skips frames longer than the kept positions.
    const std::size_t kept = std::min(exportFrame_.size(), keptPositions_);
    ProcessFrame(KissFrame{line.offset, exportFrame_.size(),
                           std::span<const std::uint8_t>(exportFrame_).first(kept), false},
                 line.number);
}

DecodeCounters CaptureDecoder::EndFile(FileEnd end) {
    // Flushed first, so bytes the probe held reach the parser and deframer before their
    // end-of-file checks below.
    probe_.Finish([this](InputFormat format, std::span<const std::uint8_t> bytes) {
        FeedKnownFormat(format, bytes);
    });
    if (end == FileEnd::MayGrow && exportParser_.HasUnfinishedLine()) {
        ++file_.cutOffFrames;
    } else {
        exportParser_.Finish([this](const ExportLine& line) { ProcessExportLine(line); });
    }
    if (deframer_.HasPartialFrame()) {
        ++file_.cutOffFrames;
    }
    // A stream taken as KISS that never held a FEND, and was not empty, counts as unrecognised.
    if (probe_.Format() == InputFormat::Kiss && !deframer_.SawFend() && file_.bytes > 0) {
        ++file_.unrecognisedFiles;
    }
    totals_ += file_;
    return file_;
}

bool CaptureDecoder::HandleTimeStamp(std::span<const std::uint8_t> bytes) {
    // Every record of a capture comes after its own stamp, so this runs once per record: the
    // usual stamp is read once and copied over the last one in place (the stamps of a logger
    // have one length), with no reallocation and no second search.
    currentMillisecondsKnown_ = false;
    // bytes[0] is the KISS type byte; the stamp is what follows it.
    const auto data = bytes.subspan(1);
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    if (IsBinaryTimeStamp(data)) {
        // A binary stamp past the four-digit years is no time this program can show.
        const auto formatted = FormatUtcMilliseconds(*ReadBinaryTimeStamp(data));
        if (!formatted) {
            currentTimeStamp_.clear();
            return false;
        }
        currentTimeStamp_ = *formatted;
    } else {
        // Without a ';' the whole text is the first field; for "2026-03-14 08:15:02.250
        // UTC;437.425 MHz" it is "2026-03-14 08:15:02.250 UTC".
        const std::string_view first = text.substr(0, text.find(';'));
        // Loggers end the first field with "UTC"; any "UTC" in the text counts.
        if (!first.ends_with("UTC") && text.find("UTC") == std::string_view::npos) {
            currentTimeStamp_.clear();
            return false;
        }
        if (currentTimeStamp_.size() == first.size() && !first.empty()) {
            std::memcpy(currentTimeStamp_.data(), first.data(), first.size());
        } else {
            currentTimeStamp_.assign(first);
        }
    }
    if (hooks_.OnTimeStamp) {
        hooks_.OnTimeStamp(currentTimeStamp_);
    }
    return true;
}

// Exactly one outcome per frame, the first that applies. Because Command is checked before Source,
// another station's modem setting counts as Command. An empty frame always takes the InvalidEscape
// branch.
void CaptureDecoder::ProcessFrame(const KissFrame& frame, std::uint64_t line) {
    const auto bytes = frame.bytes;
    const auto [kind, ourSource, data] = Classify(bytes);
    FrameOutcome outcome = FrameOutcome::Accepted;
    if (frame.invalidEscape) {
        outcome = FrameOutcome::InvalidEscape;
    } else if (kind == FrameKind::TimeStamp) {
        outcome = HandleTimeStamp(bytes) ? FrameOutcome::TimeStamp : FrameOutcome::NoUtc;
    } else if (!data && !bytes.empty()) {
        outcome = FrameOutcome::Command;
    } else if (!ourSource) {
        outcome = FrameOutcome::Source;
    } else if (kind != FrameKind::Telemetry) {
        outcome = FrameOutcome::PacketType;
    } else if (frame.length < kMinTelemetryLength) {
        outcome = FrameOutcome::Short;
    }

    ++file_.byOutcome[static_cast<std::size_t>(outcome)];
    if (frame.escapeAtEnd) {
        ++file_.escapeAtEnd;
    }
    if (outcome == FrameOutcome::Accepted) {
        // Stored with the current stamp, which is empty after a NoUtc frame until a valid stamp
        // follows.
        sink_.StoreRecord(currentTimeStamp_, bytes);
        if (hooks_.OnRecordStored) {
            hooks_.OnRecordStored(LogBytesOf(bytes));
        }
    }
    // Rejected data frames of other stations are heard too; a frame needs at least one byte after
    // its type byte and must be kept whole.
    if (hooks_.OnHeard && kind != FrameKind::TimeStamp && outcome != FrameOutcome::InvalidEscape &&
        outcome != FrameOutcome::Command && frame.length == bytes.size() && bytes.size() > 1) {
        Hear(frame, line, outcome == FrameOutcome::Accepted);
    }
    if (hooks_.OnFrame) {
        hooks_.OnFrame(FrameEvent{frame, kind, outcome, line});
    }
}

// The stamp's milliseconds are worked out once and then reused by every frame until the stamp
// changes. The caller ensures there is more than the type byte, which heard.bytes leaves out.
void CaptureDecoder::Hear(const KissFrame& frame, std::uint64_t line, bool record) {
    if (!currentMillisecondsKnown_) {
        currentMilliseconds_ = StampMilliseconds(currentTimeStamp_);
        currentMillisecondsKnown_ = true;
    }
    HeardFrame heard;
    heard.bytes = frame.bytes.subspan(1);
    heard.millisecondsUtc = currentMilliseconds_;
    heard.stampText = currentTimeStamp_;
    heard.type = KissType::Of(frame.bytes[0]);
    heard.source = source_;
    heard.offset = frame.offset;
    heard.line = line;
    heard.record = record;
    hooks_.OnHeard(heard);
}

FileResult CaptureDecoder::DecodeCaptureFile(const std::string& path) {
    FileResult result;
    OwnedFile file = OpenForReading(path, result.error);
    if (!file) {
        return result;
    }
    result.opened = true;
    // Called before any read, as stdio requires; BlockReader reads whole blocks itself, so stdio's
    // buffer would only add a copy.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);

    DecodeProgress progress;
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(path, sizeError);
    // When the size cannot be read, bytesTotal is 0.
    progress.bytesTotal = sizeError ? 0 : static_cast<std::uint64_t>(size);

    source_ = path;
    BeginFile();
    {
        if (readBuffers_.empty()) {
            readBuffers_ = BlockReader::MakeBuffers(kBlockSize);
        }
        BlockReader reader(file.get(), readBuffers_, readAhead_);
        for (auto block = reader.Next(); !block.empty(); block = reader.Next()) {
            Feed(block);
            progress.bytesDone += block.size();
            // After a cancel, EndFile still runs, so the counters cover the bytes fed, and a frame
            // cut off by stopping counts in cutOffFrames.
            if (hooks_.ContinueAfterBlock && !hooks_.ContinueAfterBlock(progress)) {
                result.cancelled = true;
                break;
            }
        }
        if (const int error = reader.Error(); error != 0) {
            result.error = std::strerror(error);
        }
    }
    result.counters = EndFile();
    return result;
}

}  // namespace veltara::decoding
