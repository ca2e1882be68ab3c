// The split of a load into passes: gaps in the reception time, files, records without a time,
// the same split whether the records come at once or one by one, and the extremes per pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decoding/capture_decoder.h"
#include "decoding/conversions.h"
#include "decoding/passes.h"
#include "decoding/record_store.h"
#include "tests/support/frame_builder.h"

namespace veltara::decoding {
namespace {

using testing::Concat;
using testing::Kiss;
using testing::TelemetryFrame;

// Reception times in these tests are milliseconds after this base; Stamp and shifted add it back.
constexpr std::int64_t kBase = 1773476102000;  // 2026-03-14 08:15:02 UTC
// A gap must exceed this to start a new pass; a jump of exactly this much does not.
constexpr std::int64_t kTenMinutes = 600'000;

// The stamp the logger writes kBase + ms.
std::string Stamp(std::int64_t ms) {
    // Formats the time with the decoder's own formatter and appends a frequency after ";". A stamp
    // with text after its time must still read as timed. The optional is dereferenced without a
    // check.
    return *FormatUtcMilliseconds(static_cast<std::uint64_t>(kBase + ms)) + ";437.425 MHz";
}

// A time-stamp frame of text, KISS-framed.
testing::Bytes StampFrame(const std::string& text) {
    // A single lead byte, then the raw stamp text, wrapped by Kiss so the decoder reads it as one
    // frame of a capture.
    testing::Bytes raw{0x09};
    raw.insert(raw.end(), text.begin(), text.end());
    return Kiss(raw);
}

// One step of a load: a file begins, or a record arrives with a time (ms after kBase) or none.
struct Step {
    // kind says which other fields count: carried only for File, at and text only for Record.
    enum Kind { File, Record } kind;
    bool carried = false;            // File: a time stamp carried over into it
    std::optional<std::int64_t> at;  // Record: its time; none for a record without one
    std::string text;                // Record: a stamp text without a time, when set
};

Step FileWithStamp() {
    return {Step::File, true, {}, {}};
}
Step FileWithoutStamp() {
    return {Step::File, false, {}, {}};
}
Step At(std::int64_t ms) {
    return {Step::Record, false, ms, {}};
}
// Without text the record's stamp is empty; with text it has a stamp holding no readable time.
Step Untimed(std::string text = {}) {
    return {Step::Record, false, {}, std::move(text)};
}

// first and last are 1-based record numbers, both inclusive; start and end stay unset when no
// record of the pass has a time.
struct Expected {
    std::size_t first;
    std::size_t last;
    std::optional<std::int64_t> start;  // ms after kBase
    std::optional<std::int64_t> end;
};

struct SplitCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<Expected> passes;
};

std::ostream& operator<<(std::ostream& os, const SplitCase& c) {
    return os << c.name;
}

// Runs the steps into a store and a splitter; with oneByOne the splitter catches up after
// every record, as during a live pass, else once at the end.
std::vector<Pass> Split(const std::vector<Step>& steps, bool oneByOne) {
    RecordStore store;
    PassSplitter splitter;
    for (const Step& step : steps) {
        if (step.kind == Step::File) {
            // Called before the file's first record is stored, so RecordCount() + 1 is that
            // record's number.
            splitter.BeginFile(store.RecordCount() + 1, step.carried);
            continue;
        }
        store.StoreRecord(step.at ? Stamp(*step.at) : step.text, TelemetryFrame().Raw());
        if (oneByOne) {
            splitter.CatchUp(store);
        }
    }
    // A final catch-up in both modes; the check below then proves the splitter took exactly the
    // records stored.
    splitter.CatchUp(store);
    EXPECT_EQ(splitter.RecordCount(), store.RecordCount());
    return splitter.Passes();
}

class PassSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(PassSplit, GivesThePassesWithTheirRecordsAndTimes) {
    const SplitCase& c = GetParam();
    // Both modes must give the same passes, so the split cannot depend on how often CatchUp runs.
    for (const bool oneByOne : {false, true}) {
        SCOPED_TRACE(oneByOne ? "one record at a time" : "all records at once");
        const std::vector<Pass> passes = Split(c.steps, oneByOne);
        ASSERT_EQ(passes.size(), c.passes.size());
        for (std::size_t k = 0; k < passes.size(); ++k) {
            SCOPED_TRACE("pass " + std::to_string(k + 1));
            const auto shifted = [](std::optional<std::int64_t> t) {
                return t ? std::optional<std::int64_t>(*t + kBase) : std::nullopt;
            };
            EXPECT_EQ(passes[k].firstRecord, c.passes[k].first);
            EXPECT_EQ(passes[k].lastRecord, c.passes[k].last);
            EXPECT_EQ(passes[k].start, shifted(c.passes[k].start));
            EXPECT_EQ(passes[k].end, shifted(c.passes[k].end));
        }
    }
}

// With times 60000, 0, 30000 a single pass runs from 0 to 60000, so start and end are the extreme
// times, not those of the first and last records. In the untimed case the gap to 600001 counts
// from record 1's time 0, so record 4 opens pass 2, and untimed records join the pass in force. An
// empty file is overruled by the next file announced at the same record number.
INSTANTIATE_TEST_SUITE_P(
    Loads, PassSplit,
    ::testing::Values(SplitCase{"RecordsSecondsApartAreOnePass",
                                {FileWithoutStamp(), At(0), At(10'000), At(20'000)},
                                {{1, 3, 0, 20'000}}},
                      SplitCase{"AJumpOfMoreThanTenMinutesStartsAPass",
                                {FileWithoutStamp(), At(0), At(1000), At(1000 + kTenMinutes + 1),
                                 At(kTenMinutes * 2)},
                                {{1, 2, 0, 1000}, {3, 4, 1000 + kTenMinutes + 1, kTenMinutes * 2}}},
                      SplitCase{"AJumpOfExactlyTenMinutesDoesNot",
                                {FileWithoutStamp(), At(0), At(kTenMinutes)},
                                {{1, 2, 0, kTenMinutes}}},
                      SplitCase{"AJumpBackOfMoreThanTenMinutesStartsAPass",
                                {FileWithoutStamp(), At(3 * kTenMinutes), At(0), At(5000)},
                                {{1, 1, 3 * kTenMinutes, 3 * kTenMinutes}, {2, 3, 0, 5000}}},
                      SplitCase{"ASmallStepBackStaysAndTheEndIsTheLatestTime",
                                {FileWithoutStamp(), At(60'000), At(0), At(30'000)},
                                {{1, 3, 0, 60'000}}},
                      SplitCase{"AFileWithoutACarriedStampStartsAPassEvenSecondsLater",
                                {FileWithoutStamp(), At(0), At(1000), FileWithoutStamp(), At(2000)},
                                {{1, 2, 0, 1000}, {3, 3, 2000, 2000}}},
                      SplitCase{"AFileWithACarriedStampGoesOnWithThePass",
                                {FileWithoutStamp(), At(0), FileWithStamp(), At(1000), At(2000)},
                                {{1, 3, 0, 2000}}},
                      SplitCase{"AFileWithACarriedStampIsStillSplitByAGap",
                                {FileWithoutStamp(), At(0), FileWithStamp(), At(2 * kTenMinutes)},
                                {{1, 1, 0, 0}, {2, 2, 2 * kTenMinutes, 2 * kTenMinutes}}},
                      SplitCase{"FilesOfRecordsWithoutTimesAreAPassEach",
                                {FileWithoutStamp(), Untimed(), Untimed(), FileWithoutStamp(),
                                 Untimed(), FileWithoutStamp(), Untimed()},
                                {{1, 2, {}, {}}, {3, 3, {}, {}}, {4, 4, {}, {}}}},
                      SplitCase{"AFileWithoutRecordsLeavesTheWordToTheNextFile",
                                {FileWithoutStamp(), At(0), FileWithoutStamp(), FileWithStamp(),
                                 At(1000)},
                                {{1, 2, 0, 1000}}},
                      SplitCase{"RecordsWithoutTimeStayInTheirPassAndTheGapCountsFromTheLastTime",
                                {FileWithoutStamp(), At(0), Untimed(), Untimed("NO TIME"),
                                 At(kTenMinutes + 1), Untimed()},
                                {{1, 3, 0, 0}, {4, 5, kTenMinutes + 1, kTenMinutes + 1}}},
                      SplitCase{"UntimedRecordsBeforeTheFirstTimeGiveThePassItsStartLater",
                                {FileWithoutStamp(), Untimed(), At(5000), At(6000)},
                                {{1, 3, 5000, 6000}}},
                      SplitCase{"AStampWithoutADateIsNoTime",
                                {FileWithoutStamp(), At(0), Untimed("08:40:00.000 UTC"), At(1000)},
                                {{1, 3, 0, 1000}}}),
    [](const auto& p) { return std::string(p.param.name); });

// The splitter wired to the decoder as a load does it: the decoder's current time stamp before
// each file says whether one is carried over.
std::vector<Pass> DecodeFiles(const std::vector<testing::Bytes>& files) {
    RecordStore store;
    CaptureDecoder decoder(store);
    PassSplitter splitter;
    for (const auto& bytes : files) {
        splitter.BeginFile(store.RecordCount() + 1, !decoder.CurrentTimeStamp().empty());
        decoder.BeginFile();
        decoder.Feed(bytes);
        decoder.EndFile();
    }
    splitter.CatchUp(store);
    return splitter.Passes();
}

TEST(PassSplit, AFileThatGoesOnUnderTheLastStampOfTheFileBeforeContinuesItsPass) {
    const auto record = TelemetryFrame().Kissed();
    // The second file has no stamp of its own, but the carried stamp keeps its record in the pass.
    // All three records share one time, so the duration is 0.
    const auto passes = DecodeFiles({Concat({StampFrame(Stamp(0)), record, record}), record});
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0].Records(), 3u);
    EXPECT_EQ(passes[0].DurationMilliseconds(), 0);
}

TEST(PassSplit, AFileAfterAStampWithoutUtcStartsAPassOfItsOwn) {
    const auto record = TelemetryFrame().Kissed();
    // The stamp without "UTC" at the end of the first file leaves the decoder without a time.
    const auto passes = DecodeFiles({Concat({StampFrame(Stamp(0)), record, StampFrame("no time")}),
                                     Concat({record, StampFrame(Stamp(1000)), record})});
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[0].lastRecord, 1u);
    EXPECT_EQ(passes[1].firstRecord, 2u);
    // Record 2 has no time, so pass 2 starts at record 3's stamp, 1000 ms after the base.
    EXPECT_EQ(passes[1].start, kBase + 1000);
}

// Records 1 to 5 at 0, 1000, 30 min, 60 min and 60 min make passes 1-2, 3 and 4-5.
TEST(PassSplit, PassOfFindsThePassOfEveryRecordAndNoneForOthers) {
    PassSplitter splitter;
    for (const std::int64_t at :
         {std::int64_t{0}, std::int64_t{1000}, 3 * kTenMinutes, 6 * kTenMinutes, 6 * kTenMinutes}) {
        splitter.AddRecord(kBase + at);
    }
    ASSERT_EQ(splitter.Passes().size(), 3u);
    // Pass indices for records 0 to 6: records 0 and 6 lie outside 1..5 and get 3, the number of
    // passes, as none.
    const std::vector<std::size_t> expected = {3, 0, 0, 1, 2, 2, 3};
    for (std::size_t record = 0; record < expected.size(); ++record) {
        EXPECT_EQ(splitter.PassOf(record), expected[record]) << "record " << record;
    }
    splitter.Clear();
    EXPECT_TRUE(splitter.Passes().empty());
    // After Clear the splitter starts over, and AddRecord returns true for the first record it
    // then gets.
    EXPECT_TRUE(splitter.AddRecord(kBase + 9 * kTenMinutes));
}

// CatchUp returns the earliest changed pass, or the pass count when none changed. So: record 1
// makes pass 0; the empty repeat gives 1; 1000 ms extends pass 0 and 30 min opens pass 1, giving
// 0; 60 min opens only pass 2.
TEST(PassSplit, CatchUpNamesThePassesThatChanged) {
    RecordStore store;
    PassSplitter splitter;
    store.StoreRecord(Stamp(0), TelemetryFrame().Raw());
    EXPECT_EQ(splitter.CatchUp(store), 0u);
    EXPECT_EQ(splitter.CatchUp(store), 1u) << "nothing new: no pass changed";
    store.StoreRecord(Stamp(1000), TelemetryFrame().Raw());
    store.StoreRecord(Stamp(3 * kTenMinutes), TelemetryFrame().Raw());
    EXPECT_EQ(splitter.CatchUp(store), 0u) << "the first pass grew";
    store.StoreRecord(Stamp(6 * kTenMinutes), TelemetryFrame().Raw());
    EXPECT_EQ(splitter.CatchUp(store), 2u) << "only a new pass";
}

// A window catches up to the records it may read while the load stores more: the records of a
// file announced later must wait for its BeginFile, so that its pass starts where it should.
TEST(PassSplit, CatchUpStopsAtTheRecordsGiven) {
    RecordStore store;
    PassSplitter splitter;
    splitter.BeginFile(1, false);
    store.StoreRecord("", TelemetryFrame().Raw());
    store.StoreRecord("", TelemetryFrame().Raw());
    store.StoreRecord("", TelemetryFrame().Raw());  // the first of the next file, not yet said
    // The limit 2 stops before record 3, although the store already holds it.
    EXPECT_EQ(splitter.CatchUp(store, 2), 0u);
    EXPECT_EQ(splitter.RecordCount(), 2u);
    // Announced before record 3 is taken, so record 3 opens its own pass instead of joining pass
    // 0.
    splitter.BeginFile(3, false);
    EXPECT_EQ(splitter.CatchUp(store, 10), 1u) << "no more than the store holds";
    EXPECT_EQ(splitter.RecordCount(), 3u);
    ASSERT_EQ(splitter.Passes().size(), 2u);
    EXPECT_EQ(splitter.Passes()[1].firstRecord, 3u);
}

// record is the 1-based number expected from FirstRecordAtOrAfter, 0 when no record is at or after
// the time.
struct GoToCase {
    const char* name;
    std::int64_t at;     // ms after kBase
    std::size_t record;  // 0: none
};

std::ostream& operator<<(std::ostream& os, const GoToCase& c) {
    return os << c.name;
}

class GoToTime : public ::testing::TestWithParam<GoToCase> {};

TEST_P(GoToTime, FindsTheRecordReceivedFirstAtOrAfterTheTime) {
    // Three passes, the third received between the first two (files given out of order), and
    // records without a time.
    RecordStore store;
    using Ms = std::optional<std::int64_t>;
    // Records 1 to 8 get 0, none, 10000, 10000, 30 min, 30 min + 5 s, 15 min and none. The jump up
    // to 30 min and the one back to 15 min each exceed ten minutes, giving passes 1-4, 5-6 and
    // 7-8.
    for (const Ms at : {Ms(0), Ms(), Ms(10'000), Ms(10'000), Ms(3 * kTenMinutes),
                        Ms(3 * kTenMinutes + 5000), Ms(15 * 60'000), Ms()}) {
        store.StoreRecord(at ? Stamp(*at) : std::string(), TelemetryFrame().Raw());
    }
    PassSplitter splitter;
    splitter.CatchUp(store);
    ASSERT_EQ(splitter.Passes().size(), 3u);
    EXPECT_EQ(FirstRecordAtOrAfter(store, splitter.Passes(), kBase + GetParam().at),
              GetParam().record);
}

// Untimed records are left out, so 1 ms finds record 3. 20000 finds record 7 at 15 min, stored
// last but next in time. 30 min + 5001 is past every time, so 0.
INSTANTIATE_TEST_SUITE_P(
    Times, GoToTime,
    ::testing::Values(GoToCase{"BeforeEverythingIsTheFirstRecord", -1000, 1},
                      GoToCase{"ATimeSharedByTwoRecordsIsTheFirstOfThem", 10'000, 3},
                      GoToCase{"BetweenTwoRecordsIsTheLaterOne", 1, 3},
                      GoToCase{"AfterAPassEndsIsTheNextReceived", 20'000, 7},
                      GoToCase{"ThePassLoadedLastCanHoldIt", 15 * 60'000, 7},
                      GoToCase{"InsideALaterPass", 3 * kTenMinutes + 1, 6},
                      GoToCase{"AfterEverythingIsNone", 3 * kTenMinutes + 5001, 0}),
    [](const auto& p) { return std::string(p.param.name); });

// The frame offset that Put16 writes to; field kBattVolt must read that 16-bit value back
// unchanged.
constexpr std::size_t kBattVoltPosition = 32;
constexpr int kBattVolt = 7;

TEST(PassExtremes, OneWalkOverTheStoreGivesWhatTheColumnGivesPerPass) {
    // Passes of more than one block of the walk, and one of a single record.
    RecordStore store;
    std::vector<double> column;
    const std::vector<std::size_t> lengths = {40'000, 1, 17'000, 5};
    std::vector<Pass> passes;
    // A fixed seed, so every run stores the same values.
    std::uint32_t seed = 7;
    for (const std::size_t length : lengths) {
        const std::size_t first = store.RecordCount() + 1;
        for (std::size_t k = 0; k < length; ++k) {
            seed = seed * 1103515245u + 12345u;
            // The upper 16 bits of the state, modulo 3000, keep each value between 6000 and 8999.
            const auto value = static_cast<std::uint16_t>(6000 + (seed >> 16) % 3000);
            store.StoreRecord({}, TelemetryFrame().Put16(kBattVoltPosition, value).Raw());
            column.push_back(value);
        }
        // Times stay unset; extremes need only the record range.
        passes.push_back(Pass{first, store.RecordCount(), {}, {}});
    }
    const std::vector<Extremes> got = ExtremesOfPasses(store, kBattVolt, passes);
    ASSERT_EQ(got.size(), passes.size());
    for (std::size_t k = 0; k < passes.size(); ++k) {
        const Extremes want = ExtremesOf(column, passes[k].firstRecord, passes[k].lastRecord);
        EXPECT_EQ(got[k].min, want.min) << k;
        EXPECT_EQ(got[k].max, want.max) << k;
        EXPECT_EQ(got[k].minRecord, want.minRecord) << k;
        EXPECT_EQ(got[k].maxRecord, want.maxRecord) << k;
        // column is 0-based, while record numbers start at 1.
        EXPECT_EQ(column[want.minRecord - 1], want.min);
        EXPECT_EQ(column[want.maxRecord - 1], want.max);
        EXPECT_GE(want.minRecord, passes[k].firstRecord);
        EXPECT_LE(want.maxRecord, passes[k].lastRecord);
    }
    EXPECT_EQ(got[1].min, got[1].max);
}

TEST(PassExtremes, TheFirstRecordOfAnExtremeCountsAndNaNIsPassedOver) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Records 1 to 7 hold NaN, 5, 2, 9, 2, 9, NaN. Ties keep the first record: min 2 is at record
    // 3, not 5, and max 9 is at record 4, not 6. The range 1..100 runs past the column's end.
    const std::vector<double> column = {nan, 5, 2, 9, 2, 9, nan};
    const Extremes e = ExtremesOf(column, 1, 100);
    EXPECT_EQ(e.min, 2);
    EXPECT_EQ(e.minRecord, 3u);
    EXPECT_EQ(e.max, 9);
    EXPECT_EQ(e.maxRecord, 4u);
    EXPECT_EQ(ExtremesOf(column, 7, 7).minRecord, 0u) << "only NaN: no extreme";
    // In 5..6 the minimum 2 sits at record 5, the first of the range.
    EXPECT_EQ(ExtremesOf(column, 5, 6).minRecord, 5u);
}

}  // namespace
}  // namespace veltara::decoding
