// The pass split, the limit-event scan and the extremes per pass over a load of a million
// records, next to the plain read of one column of the same store (what the chart does when a
// field is picked), so the ratio says what they add whatever the machine.
//
// The records are those of the generated capture; their reception times are ten seconds apart
// with a gap of 90 minutes after every 600 records, as a day of passes gives, and every record
// has a time stamp text of its own (no repeats for the reader to skip).
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bench/capture_generator.h"
#include "decoding/capture_decoder.h"
#include "decoding/conversions.h"
#include "decoding/limit_events.h"
#include "decoding/passes.h"
#include "decoding/record_store.h"
#include "decoding/time_stamp.h"

namespace {

using veltara::decoding::LimitEventScanner;
using veltara::decoding::PassSplitter;
using veltara::decoding::RecordStore;

constexpr std::uint64_t kRecords = 1'000'000;
constexpr std::size_t kPassRecords = 600;
constexpr int kBattVolt = 7;

const char* const kLimits =
    "Batt Volt  = 7400, 7600, 8300, 8400\n"
    "Batt Temp1 = 0, 5, 35, 45\n"
    "Batt Temp2 = 0, 5, 35, 45\n"
    "Temp BC1 = -20, -10, 28, 40\n"
    "Temp BC2 = -20, -10, 28, 40\n"
    "Temp BC3 = -20, -10, 28, 40\n"
    "Temp OB  = -20, -10, 28, 40\n"
    "MSP430 Temp = -25, -15, 35, 50\n"
    "Solar Curr = , , 400, 500\n";

// Stores every record under a reception time of its own with the gaps of a day of passes.
class GappedSink final : public veltara::decoding::RecordSink {
  public:
    explicit GappedSink(RecordStore& store) : store_(store) {}
    void StoreRecord(std::string_view, std::span<const std::uint8_t> frame) override {
        constexpr std::uint64_t kStart = 1773648570250;  // 2026-03-16 08:09:30.250 UTC
        const std::uint64_t pass = n_ / kPassRecords;
        const std::uint64_t ms = kStart + n_ * 10'000 + pass * 90 * 60'000;
        store_.StoreRecord(*veltara::decoding::FormatUtcMilliseconds(ms), frame);
        ++n_;
    }

  private:
    RecordStore& store_;
    std::uint64_t n_ = 0;
};

const RecordStore& Store() {
    static const RecordStore* store = [] {
        auto* s = new RecordStore();
        veltara::bench::CaptureOptions options;
        options.frames = kRecords;
        const auto bytes = veltara::bench::GenerateCapture(options);
        GappedSink sink(*s);
        veltara::decoding::CaptureDecoder decoder(sink);
        decoder.BeginFile();
        decoder.Feed(bytes);
        decoder.EndFile();
        return s;
    }();
    return *store;
}

void SetRate(benchmark::State& state) {
    state.counters["records/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(Store().RecordCount()),
        benchmark::Counter::kIsRate);
}

// The yardstick: one column of every record, as the chart reads it.
void BM_ReadColumn(benchmark::State& state) {
    const RecordStore& store = Store();
    std::vector<double> column;
    for (auto _ : state) {
        column.clear();
        store.AppendColumn(kBattVolt, 1, store.RecordCount(), column);
        benchmark::DoNotOptimize(column.data());
    }
    SetRate(state);
}
BENCHMARK(BM_ReadColumn)->Unit(benchmark::kMillisecond);

void BM_PassSplit(benchmark::State& state) {
    const RecordStore& store = Store();
    std::size_t passes = 0;
    for (auto _ : state) {
        PassSplitter splitter;
        splitter.BeginFile(1, false);
        splitter.CatchUp(store);
        passes = splitter.Passes().size();
        benchmark::DoNotOptimize(passes);
    }
    if (passes != (store.RecordCount() + kPassRecords - 1) / kPassRecords) {
        state.SkipWithError("the split found another number of passes");
    }
    state.counters["passes"] = static_cast<double>(passes);
    SetRate(state);
}
BENCHMARK(BM_PassSplit)->Unit(benchmark::kMillisecond);

void BM_LimitEventScan(benchmark::State& state) {
    const RecordStore& store = Store();
    PassSplitter splitter;
    splitter.CatchUp(store);
    const auto limits = veltara::decoding::ParseLimits(kLimits);
    std::size_t events = 0;
    for (auto _ : state) {
        LimitEventScanner scanner(limits);
        scanner.CatchUp(store, &splitter);
        events = scanner.Events().size();
        benchmark::DoNotOptimize(events);
    }
    state.counters["events"] = static_cast<double>(events);
    SetRate(state);
}
BENCHMARK(BM_LimitEventScan)->Unit(benchmark::kMillisecond);

void BM_ExtremesOfEveryPass(benchmark::State& state) {
    const RecordStore& store = Store();
    PassSplitter splitter;
    splitter.CatchUp(store);
    for (auto _ : state) {
        const auto extremes =
            veltara::decoding::ExtremesOfPasses(store, kBattVolt, splitter.Passes());
        benchmark::DoNotOptimize(extremes.data());
    }
    SetRate(state);
}
BENCHMARK(BM_ExtremesOfEveryPass)->Unit(benchmark::kMillisecond);

// A live pass: a record added to the split and the scan of a load that already holds a
// million, as the window does for each record that arrives; the cost of one record does not
// grow with the load before it.
void BM_LiveRecordAfterAMillion(benchmark::State& state) {
    const RecordStore& store = Store();
    PassSplitter splitter;
    splitter.CatchUp(store);
    LimitEventScanner scanner(veltara::decoding::ParseLimits(kLimits));
    scanner.CatchUp(store, &splitter);
    veltara::decoding::ReceptionTimeReader times;
    std::size_t i = 1;
    for (auto _ : state) {
        const auto time = times.Read(store.TimeStamp(i));
        const bool startsPass = splitter.AddRecord(time);
        benchmark::DoNotOptimize(scanner.AddRecord(store.LogBytes(i), time, startsPass));
        i = i % store.RecordCount() + 1;
    }
}
BENCHMARK(BM_LiveRecordAfterAMillion);

}  // namespace
