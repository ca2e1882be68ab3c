// libFuzzer target over the SatNOGS DB export parser and the format probe.
//
// Every input is read as the bytes of an export four ways, and the ways must agree:
// - whole, and in chunks split at places taken from the input: the same lines (number, offset,
//   error, time, frame bytes);
// - cut at a place taken from the input, as a file still being downloaded, then read on from
//   the start of its unfinished last line: the lines before the cut and those read on make the
//   lines of the whole, none lost, none twice, none made up of half a line;
// - the format probe: what a prefix decides (when it decides) is what the whole decides, and the
//   probe fed in chunks decides as the whole does and passes every byte on once, in order.
// A broken rule stops the run at once (__builtin_trap), so the fuzzer keeps the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "decoding/satnogs_export.h"

namespace {

using veltara::decoding::ExportLine;
using veltara::decoding::ExportLineError;
using veltara::decoding::InputFormat;
using veltara::decoding::InputFormatProbe;
using veltara::decoding::RecogniseInputFormat;
using veltara::decoding::SatnogsExportParser;

#define FUZZ_CHECK(condition) \
    do {                      \
        if (!(condition)) {   \
            __builtin_trap(); \
        }                     \
    } while (false)

struct SeenLine {
    std::uint64_t number;
    std::uint64_t offset;
    ExportLineError error;
    std::int64_t ms;
    std::vector<std::uint8_t> frame;
    bool operator==(const SeenLine&) const = default;
};

std::vector<std::span<const std::uint8_t>> SplitByData(std::span<const std::uint8_t> data) {
    std::vector<std::span<const std::uint8_t>> chunks;
    std::size_t at = 0;
    std::size_t k = 0;
    while (at < data.size()) {
        const std::size_t draw = data[(k * 7919 + data.size()) % data.size()] ^ (k & 0xFF);
        const std::size_t length = std::min(draw % 64 + 1, data.size() - at);
        chunks.push_back(data.subspan(at, length));
        at += length;
        ++k;
    }
    return chunks;
}

SatnogsExportParser::LineHandler Collect(std::vector<SeenLine>& lines) {
    return [&lines](const ExportLine& line) {
        lines.push_back({line.number, line.offset, line.error, line.millisecondsUtc,
                         std::vector<std::uint8_t>(line.frame.begin(), line.frame.end())});
    };
}

std::vector<SeenLine> ParseWhole(std::span<const std::uint8_t> input) {
    std::vector<SeenLine> lines;
    SatnogsExportParser parser;
    parser.Feed(input, Collect(lines));
    parser.Finish(Collect(lines));
    return lines;
}

void CheckLines(const std::vector<SeenLine>& lines, std::size_t inputSize) {
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const SeenLine& line = lines[k];
        FUZZ_CHECK(line.offset < inputSize);
        FUZZ_CHECK(k == 0 ||
                   (line.number > lines[k - 1].number && line.offset > lines[k - 1].offset));
        FUZZ_CHECK((line.error == ExportLineError::None) == !line.frame.empty());
        FUZZ_CHECK(line.error != ExportLineError::None || line.ms >= 0);
    }
}

void CheckChunks(std::span<const std::uint8_t> input, const std::vector<SeenLine>& whole) {
    std::vector<SeenLine> lines;
    SatnogsExportParser parser;
    for (const auto chunk : SplitByData(input)) {
        parser.Feed(chunk, Collect(lines));
    }
    parser.Finish(Collect(lines));
    FUZZ_CHECK(lines == whole);
}

// The import of a file cut at `cut`, then of the whole from where the first stopped.
void CheckResume(std::span<const std::uint8_t> input, std::size_t cut,
                 const std::vector<SeenLine>& whole) {
    std::vector<SeenLine> lines;
    SatnogsExportParser first;
    first.Feed(input.first(cut), Collect(lines));
    // The unfinished last line is left for later: never handed over.
    const std::size_t before = lines.size();
    const std::uint64_t resume = first.LineStart();
    FUZZ_CHECK(resume <= cut);
    FUZZ_CHECK(first.HasUnfinishedLine() || resume == cut);
    FUZZ_CHECK(resume == 0 || input[resume - 1] == '\n');

    std::vector<SeenLine> rest;
    SatnogsExportParser second;
    if (resume > 0) {
        second.StartMidFile();
    }
    second.Feed(input.subspan(resume), Collect(rest));
    second.Finish(Collect(rest));
    for (SeenLine& line : rest) {
        line.offset += resume;
    }
    lines.insert(lines.end(), rest.begin(), rest.end());
    // Line numbers start again at the resume; the rest must match line for line.
    FUZZ_CHECK(lines.size() == whole.size());
    for (std::size_t k = 0; k < lines.size(); ++k) {
        SeenLine a = lines[k];
        SeenLine b = whole[k];
        if (k >= before) {
            a.number = b.number = 0;
        }
        FUZZ_CHECK(a == b);
    }
}

void CheckProbe(std::span<const std::uint8_t> input) {
    const InputFormat whole = RecogniseInputFormat(input, true);
    FUZZ_CHECK(whole != InputFormat::Undecided);
    // A prefix either waits or gives the answer of the whole.
    for (const auto chunk : SplitByData(input)) {
        const auto end = static_cast<std::size_t>(chunk.data() - input.data()) + chunk.size();
        const InputFormat part = RecogniseInputFormat(input.first(end), false);
        FUZZ_CHECK(part == InputFormat::Undecided || part == whole);
    }
    // Fed in chunks: the same answer, and every byte passed on once, in order.
    InputFormatProbe probe;
    std::vector<std::uint8_t> passed;
    const InputFormatProbe::Pass pass = [&](InputFormat format, std::span<const std::uint8_t> b) {
        FUZZ_CHECK(format == whole);
        passed.insert(passed.end(), b.begin(), b.end());
    };
    for (const auto chunk : SplitByData(input)) {
        probe.Feed(chunk, pass);
    }
    probe.Finish(pass);
    FUZZ_CHECK(input.empty() || probe.Format() == whole);
    FUZZ_CHECK(std::equal(passed.begin(), passed.end(), input.begin(), input.end()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    const std::vector<SeenLine> whole = ParseWhole(input);
    CheckLines(whole, size);
    if (size == 0) {
        FUZZ_CHECK(whole.empty());
        return 0;
    }
    CheckChunks(input, whole);
    CheckResume(input, data[size / 2] * size / 256, whole);
    CheckResume(input, size - 1, whole);
    CheckProbe(input);
    return 0;
}
