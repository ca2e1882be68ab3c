// Decoder throughput in bytes per second over a generated capture held in memory, so that no
// file system is measured: the deframer alone, the decoder into a sink that only counts, and
// the decoder into the record store that the window and the CLI use. The chunk size (the
// argument) shows what the push interface costs when the caller hands over small pieces.
//
// BM_LayoutVsFieldTable decodes the telemetry frames of a capture of a million frames through
// the built-in layout and through the compiled field table in the same iteration and reports
// the processor time of the best pass of each and their ratio (layout / table); with the
// argument 1 each frame is matched first (the layout's rules, today's acceptance). It reads the
// capture that VELTARA_BENCH_CAPTURE names (one written by veltara-gen-capture --frames
// 1000000), or generates one in memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <span>
#include <string>
#include <vector>

#include "bench/capture_generator.h"
#include "decoding/ax25.h"
#include "decoding/capture_decoder.h"
#include "decoding/field_table.h"
#include "decoding/kiss_deframer.h"
#include "decoding/layout/builtin_layout.h"
#include "decoding/owned_file.h"
#include "decoding/record_store.h"

namespace {

using veltara::decoding::CaptureDecoder;
using veltara::decoding::RecordStore;

constexpr std::uint64_t kTelemetryFrames = 100'000;

struct Capture {
    std::vector<std::uint8_t> bytes;
    veltara::bench::CaptureStats stats;
};

const Capture& TestCapture() {
    static const Capture capture = [] {
        Capture c;
        veltara::bench::CaptureOptions options;
        options.frames = kTelemetryFrames;
        options.seed = 1;
        c.bytes = veltara::bench::GenerateCapture(options, &c.stats);
        return c;
    }();
    return capture;
}

class CountingSink final : public veltara::decoding::RecordSink {
  public:
    void StoreRecord(std::string_view timeStamp, std::span<const std::uint8_t> frame) override {
        ++records;
        checksum += timeStamp.size() + frame[frame.size() - 1];
    }
    std::uint64_t records = 0;
    std::uint64_t checksum = 0;
};

template <class F>
void ForEachChunk(std::span<const std::uint8_t> bytes, std::size_t chunk, F&& feed) {
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        feed(bytes.subspan(at, std::min(chunk, bytes.size() - at)));
    }
}

void SetThroughput(benchmark::State& state) {
    const auto& capture = TestCapture();
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(capture.bytes.size()));
    state.counters["records/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(kTelemetryFrames),
        benchmark::Counter::kIsRate);
}

void BM_Deframer(benchmark::State& state) {
    const auto& capture = TestCapture();
    const auto chunk = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        veltara::decoding::KissDeframer deframer;
        std::uint64_t frames = 0;
        ForEachChunk(capture.bytes, chunk, [&](std::span<const std::uint8_t> piece) {
            deframer.Feed(piece, [&](const veltara::decoding::KissFrame&) { ++frames; });
        });
        benchmark::DoNotOptimize(frames);
        const auto& s = capture.stats;
        if (frames != s.telemetryFrames + s.timeStampFrames + s.otherFrames) {
            state.SkipWithError("the deframer found a different number of frames");
            break;
        }
    }
    SetThroughput(state);
}
BENCHMARK(BM_Deframer)->Arg(4096)->Arg(1 << 20);

void BM_DecodeIntoCountingSink(benchmark::State& state) {
    const auto& capture = TestCapture();
    const auto chunk = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        CountingSink sink;
        CaptureDecoder decoder(sink);
        decoder.BeginFile();
        ForEachChunk(capture.bytes, chunk,
                     [&](std::span<const std::uint8_t> piece) { decoder.Feed(piece); });
        const auto counters = decoder.EndFile();
        benchmark::DoNotOptimize(sink.checksum);
        if (sink.records != kTelemetryFrames || counters.Records() != kTelemetryFrames) {
            state.SkipWithError("the decoder stored a different number of records");
            break;
        }
    }
    SetThroughput(state);
}
BENCHMARK(BM_DecodeIntoCountingSink)->Arg(64)->Arg(4096)->Arg(1 << 20);

void BM_DecodeIntoRecordStore(benchmark::State& state) {
    const auto& capture = TestCapture();
    const auto chunk = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        RecordStore store;  // each load builds its own
        CaptureDecoder decoder(store);
        decoder.BeginFile();
        ForEachChunk(capture.bytes, chunk,
                     [&](std::span<const std::uint8_t> piece) { decoder.Feed(piece); });
        decoder.EndFile();
        if (store.RecordCount() != kTelemetryFrames) {
            state.SkipWithError("the store holds a different number of records");
            break;
        }
    }
    SetThroughput(state);
}
BENCHMARK(BM_DecodeIntoRecordStore)->Arg(1 << 20);

// Today's acceptance and field table, as the capture decoder applies them.
bool TableAccepts(std::span<const std::uint8_t> frame) {
    static constexpr auto kCall = veltara::decoding::ShiftedCall("NOCALL");
    return veltara::decoding::HasCall(frame, veltara::decoding::kSourceFirst, kCall) &&
           frame.size() >= veltara::decoding::kMinTelemetryLength &&
           frame[veltara::decoding::kLogFirstPosition - 1] ==
               veltara::decoding::kTelemetryPacketType;
}

// The frames of a capture, deframed once: decoding them is what is measured.
struct FrameSet {
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> starts;  // one past the last frame's end closes the list
    std::vector<bool> telemetry;      // the frames that today's acceptance stores

    std::size_t Count() const { return starts.size() - 1; }
    std::span<const std::uint8_t> At(std::size_t k) const {
        return std::span(bytes).subspan(starts[k], starts[k + 1] - starts[k]);
    }
};

const FrameSet& MillionFrames() {
    static const FrameSet set = [] {
        std::vector<std::uint8_t> capture;
        if (const char* path = std::getenv("VELTARA_BENCH_CAPTURE"); path != nullptr) {
            std::string error;
            const auto file = veltara::decoding::OpenForReading(path, error);
            std::uint8_t block[1 << 16];
            std::size_t got = 0;
            while (file && (got = std::fread(block, 1, sizeof block, file.get())) > 0) {
                capture.insert(capture.end(), block, block + got);
            }
        } else {
            veltara::bench::CaptureOptions options;
            options.frames = 1'000'000;
            options.seed = 1;
            capture = veltara::bench::GenerateCapture(options);
        }
        FrameSet frames;
        frames.starts.push_back(0);
        veltara::decoding::KissDeframer deframer;
        deframer.Feed(capture, [&](const veltara::decoding::KissFrame& f) {
            if (!f.bytes.empty() && f.bytes[0] != veltara::decoding::kTimeStampCommand) {
                frames.bytes.insert(frames.bytes.end(), f.bytes.begin(), f.bytes.end());
                frames.starts.push_back(frames.bytes.size());
                frames.telemetry.push_back(TableAccepts(f.bytes));
            }
        });
        return frames;
    }();
    return set;
}

void BM_LayoutVsFieldTable(benchmark::State& state) {
    namespace layout = veltara::decoding::layout;
    const FrameSet& frames = MillionFrames();
    const layout::Layout& builtIn = layout::BuiltInLayout();
    const layout::FrameDecoder decoder(builtIn.frameTypes.at(0));
    const layout::FrameMatcher matcher(builtIn);
    const bool withMatch = state.range(0) != 0;
    std::vector<double> values(decoder.QuantityCount());
    // The machine is shared: processor time rather than the clock on the wall, and the best
    // pass of each side, which the neighbours disturbed least.
    double tableSeconds = 1e300;
    double layoutSeconds = 1e300;
    std::size_t decoded = 0;
    for (auto _ : state) {
        double tableSum = 0;
        double layoutSum = 0;
        std::size_t tableFrames = 0;
        std::size_t layoutFrames = 0;
        const std::clock_t t0 = std::clock();
        for (std::size_t k = 0; k < frames.Count(); ++k) {
            const auto frame = frames.At(k);
            if (withMatch ? !TableAccepts(frame) : !frames.telemetry[k]) {
                continue;
            }
            const auto v = veltara::decoding::DecodeValues(frame);
            tableSum += v[7] + v[32];
            ++tableFrames;
        }
        const std::clock_t t1 = std::clock();
        for (std::size_t k = 0; k < frames.Count(); ++k) {
            const auto frame = frames.At(k);
            if (withMatch ? !matcher.TypeOf(frame, frame.size()) : !frames.telemetry[k]) {
                continue;
            }
            decoder.Decode(frame, values);
            layoutSum += values[7] + values[32];
            ++layoutFrames;
        }
        const std::clock_t t2 = std::clock();
        benchmark::DoNotOptimize(tableSum);
        benchmark::DoNotOptimize(layoutSum);
        if (tableSum != layoutSum || tableFrames != layoutFrames) {
            state.SkipWithError("the layout decoded other values than the field table");
            break;
        }
        tableSeconds = std::min(tableSeconds, static_cast<double>(t1 - t0) / CLOCKS_PER_SEC);
        layoutSeconds = std::min(layoutSeconds, static_cast<double>(t2 - t1) / CLOCKS_PER_SEC);
        decoded += layoutFrames;
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["frames"] = static_cast<double>(decoded) / runs;
    state.counters["table_ms"] = 1000 * tableSeconds;
    state.counters["layout_ms"] = 1000 * layoutSeconds;
    state.counters["layout/table"] = layoutSeconds / tableSeconds;
}
// 0: decoding alone; 1: each frame matched first (acceptance against the layout's rules).
BENCHMARK(BM_LayoutVsFieldTable)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
