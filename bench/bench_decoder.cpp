// Decoder throughput in bytes per second over a generated capture held in memory, so that no
// file system is measured: the deframer alone, the decoder into a sink that only counts, and
// the decoder into the record store that the window and the CLI use. The chunk size (the
// argument) shows what the push interface costs when the caller hands over small pieces.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bench/capture_generator.h"
#include "decoding/capture_decoder.h"
#include "decoding/kiss_deframer.h"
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

}  // namespace
