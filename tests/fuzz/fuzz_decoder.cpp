// libFuzzer target over the KISS deframer and the capture decoder.
//
// Every input is decoded three ways: whole, split into chunks at places taken from the input
// itself, and twice in a row as two files of one load. The push parser must not care where
// the chunks split, a file must start clean of whatever the previous one left unfinished,
// and the counters must add up to what the store and the hooks saw. A broken rule stops the
// run at once (__builtin_trap), so the fuzzer keeps the input as a crash.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "decoding/capture_decoder.h"
#include "decoding/conversions.h"
#include "decoding/record_store.h"
#include "decoding/satnogs_export.h"
#include "decoding/time_stamp.h"

namespace {

using veltara::decoding::CaptureDecoder;
using veltara::decoding::DecodeCounters;
using veltara::decoding::FrameEvent;
using veltara::decoding::FrameKind;
using veltara::decoding::FrameOutcome;
using veltara::decoding::RecordStore;

#define FUZZ_CHECK(condition) \
    do {                      \
        if (!(condition)) {   \
            __builtin_trap(); \
        }                     \
    } while (false)

struct SeenFrame {
    std::uint64_t offset;
    std::uint64_t length;
    std::vector<std::uint8_t> bytes;
    bool invalidEscape;
    bool escapeAtEnd;
    FrameKind kind;
    FrameOutcome outcome;
    bool operator==(const SeenFrame&) const = default;
};

struct Run {
    RecordStore store;
    std::vector<SeenFrame> frames;
    std::vector<std::vector<std::uint8_t>> hexLog;
    std::vector<std::string> shownTimeStamps;
    DecodeCounters counters;
};

CaptureDecoder::Hooks HooksFor(Run& run) {
    CaptureDecoder::Hooks hooks;
    hooks.OnTimeStamp = [&run](std::string_view text) { run.shownTimeStamps.emplace_back(text); };
    hooks.OnRecordStored = [&run](std::span<const std::uint8_t> log) {
        run.hexLog.emplace_back(log.begin(), log.end());
    };
    hooks.OnFrame = [&run](const FrameEvent& e) {
        run.frames.push_back(
            SeenFrame{e.frame.offset, e.frame.length,
                      std::vector<std::uint8_t>(e.frame.bytes.begin(), e.frame.bytes.end()),
                      e.frame.invalidEscape, e.frame.escapeAtEnd, e.kind, e.outcome});
    };
    return hooks;
}

// Chunk lengths 0 to 63 drawn from the input, so the fuzzer steers where the splits fall;
// empty chunks are allowed and must change nothing.
std::vector<std::span<const std::uint8_t>> SplitByData(std::span<const std::uint8_t> data) {
    std::vector<std::span<const std::uint8_t>> chunks;
    std::size_t at = 0;
    std::size_t k = 0;
    while (at < data.size()) {
        const std::size_t draw = data[(k * 7919 + data.size()) % data.size()] ^ (k & 0xFF);
        const std::size_t length = std::min(draw % 64, data.size() - at);
        chunks.push_back(data.subspan(at, length));
        at += length;
        ++k;
    }
    return chunks;
}

bool SameCounters(const DecodeCounters& a, const DecodeCounters& b) {
    return a.bytes == b.bytes && a.cutOffFrames == b.cutOffFrames &&
           a.escapeAtEnd == b.escapeAtEnd && a.byOutcome == b.byOutcome;
}

bool SameRecords(const RecordStore& a, std::size_t firstA, const RecordStore& b, std::size_t firstB,
                 std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const auto logA = a.LogBytes(firstA + i);
        const auto logB = b.LogBytes(firstB + i);
        if (!std::equal(logA.begin(), logA.end(), logB.begin(), logB.end()) ||
            a.Values(firstA + i) != b.Values(firstB + i)) {
            return false;
        }
    }
    return true;
}

// The time stamp that a command-9 frame makes current, nothing when it makes none: eight data
// bytes with a leading zero are milliseconds since 1970 (big-endian) and become a text of a
// four-digit year or nothing, whatever text they spell; other data is text whose first field
// counts when "UTC" is anywhere in it.
std::optional<std::string> StampOf(const SeenFrame& f) {
    const auto& b = f.bytes;
    if (b.size() == 9 && b[1] == 0) {
        std::uint64_t milliseconds = 0;
        for (std::size_t k = 1; k < b.size(); ++k) {
            milliseconds = milliseconds << 8 | b[k];
        }
        return veltara::decoding::FormatUtcMilliseconds(milliseconds);
    }
    const std::string text(b.begin() + 1, b.end());
    if (text.find("UTC") == std::string::npos) {
        return std::nullopt;
    }
    return text.substr(0, text.find(';'));
}

struct Expected {
    FrameKind kind;
    FrameOutcome outcome;
};

// What kind of frame it is and what must become of it, worked out from its bytes alone.
Expected ExpectedFor(const SeenFrame& f) {
    const auto& b = f.bytes;
    if (b.empty()) {
        return {FrameKind::Other, FrameOutcome::InvalidEscape};
    }
    if (b[0] == veltara::decoding::kTimeStampCommand) {
        return {FrameKind::TimeStamp, f.invalidEscape          ? FrameOutcome::InvalidEscape
                                      : StampOf(f).has_value() ? FrameOutcome::TimeStamp
                                                               : FrameOutcome::NoUtc};
    }
    static constexpr char kCall[] = "NOCALL";
    bool ours = b.size() >= 15;
    for (std::size_t k = 0; ours && k < 6; ++k) {
        ours = (b[8 + k] >> 1) == kCall[k];
    }
    const bool telemetryType = b.size() >= 18 && b[17] == veltara::decoding::kTelemetryPacketType;
    const FrameKind kind = ours && telemetryType ? FrameKind::Telemetry : FrameKind::Other;
    if (f.invalidEscape) {
        return {kind, FrameOutcome::InvalidEscape};
    }
    if (!ours) {
        return {kind, FrameOutcome::Source};
    }
    if (!telemetryType) {
        return {kind, FrameOutcome::PacketType};
    }
    return {kind, f.length < veltara::decoding::kMinTelemetryLength ? FrameOutcome::Short
                                                                    : FrameOutcome::Accepted};
}

// The time stamp that each accepted frame must get, and the one current after the last frame,
// when the file starts with current as the current time stamp.
std::vector<std::string> ExpectedStamps(const std::vector<SeenFrame>& frames,
                                        std::string& current) {
    std::vector<std::string> stamps;
    for (const SeenFrame& f : frames) {
        if (f.outcome == FrameOutcome::Accepted) {
            stamps.push_back(current);
        } else if (f.outcome == FrameOutcome::NoUtc) {
            current.clear();
        } else if (f.outcome == FrameOutcome::TimeStamp) {
            current = StampOf(f).value_or("no stamp");
        }
    }
    return stamps;
}

bool StampsAre(const RecordStore& store, std::size_t first,
               const std::vector<std::string>& expected) {
    for (std::size_t k = 0; k < expected.size(); ++k) {
        if (store.TimeStamp(first + k) != expected[k]) {
            return false;
        }
    }
    return true;
}

void CheckOneFile(const Run& run, std::size_t inputSize) {
    const DecodeCounters& c = run.counters;
    FUZZ_CHECK(c.bytes == inputSize);
    FUZZ_CHECK(c.cutOffFrames <= 1);

    FUZZ_CHECK(c.Frames() == run.frames.size());
    FUZZ_CHECK(c.Rejected() + c.Records() + c.TimeStamps() == c.Frames());
    FUZZ_CHECK(run.store.RecordCount() == c.Records());
    FUZZ_CHECK(run.hexLog.size() == c.Records());
    FUZZ_CHECK(run.shownTimeStamps.size() == c.TimeStamps());
    FUZZ_CHECK(c.escapeAtEnd == static_cast<std::uint64_t>(std::count_if(
                                    run.frames.begin(), run.frames.end(),
                                    [](const SeenFrame& f) { return f.escapeAtEnd; })));

    // Frames come in stream order, each within the input, each at least a FEND and a byte.
    std::uint64_t previousOffset = 0;
    std::size_t record = 0;
    for (std::size_t k = 0; k < run.frames.size(); ++k) {
        const SeenFrame& f = run.frames[k];
        FUZZ_CHECK(k == 0 || f.offset > previousOffset);
        FUZZ_CHECK(f.offset + 1 < inputSize);
        FUZZ_CHECK(f.bytes.size() == std::min<std::uint64_t>(f.length, 512));
        FUZZ_CHECK(!f.bytes.empty() || f.invalidEscape);
        // A frame kept without its stray escape is otherwise sound, and not empty.
        FUZZ_CHECK(!f.escapeAtEnd || (!f.invalidEscape && !f.bytes.empty()));
        const Expected expected = ExpectedFor(f);
        FUZZ_CHECK(f.outcome == expected.outcome);
        FUZZ_CHECK(f.bytes.empty() || f.kind == expected.kind);
        previousOffset = f.offset;
        if (f.outcome != FrameOutcome::Accepted) {
            continue;
        }
        // An accepted frame: the store and the hex log hold its own positions 18 on.
        ++record;
        FUZZ_CHECK(f.kind == FrameKind::Telemetry);
        FUZZ_CHECK(f.length >= veltara::decoding::kMinTelemetryLength);
        const auto log = run.store.LogBytes(record);
        FUZZ_CHECK(log.size() >= 65 && log.size() <= 131);
        FUZZ_CHECK(log.size() == std::min<std::size_t>(f.bytes.size(), 148) - 17);
        FUZZ_CHECK(std::equal(log.begin(), log.end(), f.bytes.begin() + 17));
        FUZZ_CHECK(std::equal(log.begin(), log.end(), run.hexLog[record - 1].begin(),
                              run.hexLog[record - 1].end()));
        FUZZ_CHECK(run.store.Values(record) == veltara::decoding::DecodeValues(f.bytes));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    // An input that reads as a SatNOGS DB export is decoded line by line: the expectations
    // worked out from KISS frames below do not hold for it, its sameness across splits and
    // files does.
    const bool kiss = veltara::decoding::RecogniseInputFormat(input, true) !=
                      veltara::decoding::InputFormat::SatnogsExport;

    Run whole;
    {
        CaptureDecoder decoder(whole.store, HooksFor(whole));
        decoder.BeginFile();
        decoder.Feed(input);
        whole.counters = decoder.EndFile();
    }
    std::string current;
    const std::vector<std::string> stamps = ExpectedStamps(whole.frames, current);
    if (kiss) {
        CheckOneFile(whole, size);
        FUZZ_CHECK(StampsAre(whole.store, 1, stamps));
    }

    Run split;
    {
        CaptureDecoder decoder(split.store, HooksFor(split));
        decoder.BeginFile();
        if (size > 0) {
            for (const auto chunk : SplitByData(input)) {
                decoder.Feed(chunk);
            }
        }
        split.counters = decoder.EndFile();
    }
    if (kiss) {
        CheckOneFile(split, size);
    }
    FUZZ_CHECK(SameCounters(whole.counters, split.counters));
    FUZZ_CHECK(whole.frames == split.frames);
    FUZZ_CHECK(whole.shownTimeStamps == split.shownTimeStamps);
    FUZZ_CHECK(SameRecords(whole.store, 1, split.store, 1, whole.store.RecordCount()));
    for (std::size_t i = 1; i <= whole.store.RecordCount(); ++i) {
        FUZZ_CHECK(whole.store.TimeStamp(i) == split.store.TimeStamp(i));
    }

    // The same bytes as two files of one load: the second file's frames and counters are the
    // first's (a frame cut off at the end of the first must not reach into the second), and
    // only the time stamp carries over.
    Run twice;
    {
        CaptureDecoder decoder(twice.store, HooksFor(twice));
        decoder.BeginFile();
        decoder.Feed(input);
        const DecodeCounters first = decoder.EndFile();
        FUZZ_CHECK(SameCounters(first, whole.counters));
        const std::string carried = decoder.CurrentTimeStamp();
        decoder.BeginFile();
        decoder.Feed(input);
        const DecodeCounters second = decoder.EndFile();
        FUZZ_CHECK(SameCounters(second, whole.counters));
        FUZZ_CHECK(decoder.Totals().Records() == 2 * whole.counters.Records());
        FUZZ_CHECK(decoder.Totals().Frames() == 2 * whole.counters.Frames());

        const std::size_t n = whole.store.RecordCount();
        FUZZ_CHECK(twice.store.RecordCount() == 2 * n);
        FUZZ_CHECK(SameRecords(whole.store, 1, twice.store, n + 1, n));
        if (kiss) {
            FUZZ_CHECK(carried == current);
            FUZZ_CHECK(StampsAre(twice.store, 1, stamps));
            FUZZ_CHECK(StampsAre(twice.store, n + 1, ExpectedStamps(whole.frames, current)));
        }
    }
    return 0;
}
