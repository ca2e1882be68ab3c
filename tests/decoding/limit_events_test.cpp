// Limit events: entering and leaving a state, a worse state, red over yellow, events still
// open, the end of a pass, and the same list whether records come at once or as a live pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decoding/conversions.h"
#include "decoding/limit_events.h"
#include "decoding/passes.h"
#include "decoding/record_store.h"
#include "tests/support/frame_builder.h"

namespace veltara::decoding {
namespace {

using testing::TelemetryFrame;

// Field numbers as they appear in LimitEvent::field. When two events start at the same record,
// they are listed in this order, Batt Volt before Temp BC1.
constexpr int kBattVolt = 7;
constexpr int kTempBc1 = 9;
// Byte offsets in the raw frame where FrameOf writes each field as 16 bits.
constexpr std::size_t kBattVoltPosition = 32;
constexpr std::size_t kTempBc1Position = 36;
constexpr std::int64_t kBase = 1773476102000;  // 2026-03-14 08:15:02 UTC
constexpr std::int64_t kHour = 3'600'000;

// Read with the cases below: Batt Volt is in range at 7600 and at 8300. It is yellow-low at 7500
// and red-low at 7300, yellow-high at 8350 and red-high at 8500. Temp BC1 has no low thresholds,
// so -100 starts no event, while 30 is yellow-high and 41 is red-high.
const char* const kLimits =
    "Batt Volt = 7400, 7600, 8300, 8400\n"
    "Temp BC1 = , , 28, 40\n";

// One record: Batt Volt in mV, Temp BC1 in C, and whether a new pass starts with it.
struct Row {
    std::uint16_t battVolt;
    // Stays at 20 unless a case sets it, which is inside Temp BC1's range, so Batt Volt cases get
    // no temperature events.
    std::int16_t tempBc1 = 20;
    bool newPass = false;
};

// One expected event. first, last and worstRecord are 1-based record numbers. open means the event
// still runs at the last record.
struct Want {
    int field;
    LimitState state;
    std::size_t first;
    std::size_t last;
    // The lowest value for a low state and the highest for a high one. On a tie the earlier record
    // is kept, as the 7500, 7500 and 7300, 7300 cases show.
    double worst;
    std::size_t worstRecord;
    bool open;
};

struct EventCase {
    const char* name;
    std::vector<Row> rows;
    std::vector<Want> events;
};

// Lets gtest print a case by its name in failure output.
std::ostream& operator<<(std::ostream& os, const EventCase& c) {
    return os << c.name;
}

TelemetryFrame FrameOf(const Row& row) {
    TelemetryFrame frame;
    // The signed temperature is cast so its two's-complement bits are stored, letting -100 go in
    // as a 16-bit word.
    frame.Put16(kBattVoltPosition, row.battVolt)
        .Put16(kTempBc1Position, static_cast<std::uint16_t>(row.tempBc1));
    return frame;
}

// Record i (1-based) is received i seconds after kBase, or an hour later for each new pass.
std::vector<std::int64_t> TimesOf(const std::vector<Row>& rows) {
    std::vector<std::int64_t> times;
    std::int64_t shift = 0;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        // The shift adds up, so every record from a new pass on stays an hour later. For rows 1,
        // 2, 3 with only row 3 starting a pass, the times are kBase+1000, kBase+2000 and
        // kBase+3'603'000.
        shift += rows[k].newPass ? kHour : 0;
        times.push_back(kBase + shift + static_cast<std::int64_t>(k + 1) * 1000);
    }
    return times;
}

void ExpectEvents(const std::vector<LimitEvent>& got, const std::vector<Want>& want,
                  const std::vector<std::int64_t>& times) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        SCOPED_TRACE("event " + std::to_string(k + 1));
        EXPECT_EQ(got[k].field, want[k].field);
        EXPECT_EQ(LimitStateName(got[k].state), LimitStateName(want[k].state));
        EXPECT_EQ(got[k].firstRecord, want[k].first);
        EXPECT_EQ(got[k].lastRecord, want[k].last);
        // Records() must agree with the inclusive span. An event over records 2 to 4 counts 3.
        EXPECT_EQ(got[k].Records(), want[k].last - want[k].first + 1);
        EXPECT_EQ(got[k].worst, want[k].worst);
        EXPECT_EQ(got[k].worstRecord, want[k].worstRecord);
        EXPECT_EQ(got[k].open, want[k].open);
        // times is 0-based while record numbers are 1-based, so the event's first and last records
        // map to times[first-1] and times[last-1].
        EXPECT_EQ(got[k].firstTime, times[want[k].first - 1]);
        EXPECT_EQ(got[k].lastTime, times[want[k].last - 1]);
    }
}

class LimitEvents : public ::testing::TestWithParam<EventCase> {};

// Each case is checked twice and must give the same list both times. First, records go straight to
// AddRecord with the pass starts given. Second, records go through a RecordStore and PassSplitter,
// where pass starts come only from the stored time stamps.
TEST_P(LimitEvents, ListEveryRunOfOneStateInTheOrderTheyStarted) {
    const EventCase& c = GetParam();
    const LimitTable limits = ParseLimits(kLimits);
    const auto times = TimesOf(c.rows);

    // Record by record with the pass starts given.
    LimitEventScanner scanner(limits);
    for (std::size_t k = 0; k < c.rows.size(); ++k) {
        const auto frame = FrameOf(c.rows[k]);
        // The newPass flag goes in here directly. The store path below must find the same pass
        // starts from the hour gap alone.
        scanner.AddRecord(LogBytesOf(frame.Raw()), times[k], c.rows[k].newPass);
    }
    {
        SCOPED_TRACE("added record by record");
        ExpectEvents(scanner.Events(), c.events, times);
    }

    // From a store, the passes found by the split, caught up after every record as a live
    // pass does.
    RecordStore store;
    PassSplitter passes;
    LimitEventScanner live(limits);
    for (std::size_t k = 0; k < c.rows.size(); ++k) {
        // The optional is dereferenced, which assumes every time built by TimesOf can be
        // formatted.
        const std::string stamp = *FormatUtcMilliseconds(static_cast<std::uint64_t>(times[k]));
        store.StoreRecord(stamp, FrameOf(c.rows[k]).Raw());
        // The split is caught up before the scanner, because CatchUp only reads records the split
        // has already seen. In the other order the scanner would lag one record behind.
        passes.CatchUp(store);
        live.CatchUp(store, &passes);
    }
    SCOPED_TRACE("caught up from a store after every record");
    ExpectEvents(live.Events(), c.events, times);
}

constexpr auto kYellowLow = LimitState::YellowLow;
constexpr auto kRedLow = LimitState::RedLow;
constexpr auto kYellowHigh = LimitState::YellowHigh;
constexpr auto kRedHigh = LimitState::RedHigh;

INSTANTIATE_TEST_SUITE_P(
    Runs, LimitEvents,
    ::testing::Values(EventCase{"InRangeGivesNone", {{8000}, {7600}, {8300}}, {}},
                      EventCase{"EnteringAndLeaving",
                                {{8000}, {7590}, {7500}, {7550}, {8000}},
                                {{kBattVolt, kYellowLow, 2, 4, 7500, 3, false}}},
                      EventCase{"AWorseStateStartsAnEventAndEasingBackAnother",
                                {{7500}, {7300}, {7200}, {7300}, {7500}, {8000}},
                                {{kBattVolt, kYellowLow, 1, 1, 7500, 1, false},
                                 {kBattVolt, kRedLow, 2, 4, 7200, 3, false},
                                 {kBattVolt, kYellowLow, 5, 5, 7500, 5, false}}},
                      EventCase{"RedWinsOverYellowForAValueBeyondBoth",
                                {{7000}, {6900}},
                                {{kBattVolt, kRedLow, 1, 2, 6900, 2, true}}},
                      EventCase{"TheWorstOfAHighStateIsItsHighest",
                                {{8350}, {8399}, {8310}},
                                {{kBattVolt, kYellowHigh, 1, 3, 8399, 2, true}}},
                      EventCase{"FromLowToHighInOneStepIsTwoEvents",
                                {{7000}, {8500}, {8000}},
                                {{kBattVolt, kRedLow, 1, 1, 7000, 1, false},
                                 {kBattVolt, kRedHigh, 2, 2, 8500, 2, false}}},
                      EventCase{"AnExcursionAtTheEndIsOpen",
                                {{8000}, {8350}, {8360}},
                                {{kBattVolt, kYellowHigh, 2, 3, 8360, 3, true}}},
                      EventCase{"AFieldWithOnlyAHighThresholdAndTwoEventsAtOneRecordInFieldOrder",
                                {{8000, 30}, {7500, 41}, {7500, 41}, {8000, -100}},
                                {{kTempBc1, kYellowHigh, 1, 1, 30, 1, false},
                                 {kBattVolt, kYellowLow, 2, 3, 7500, 2, false},
                                 {kTempBc1, kRedHigh, 2, 3, 41, 2, false}}},
                      EventCase{"ANewPassEndsEveryEvent",
                                {{7300}, {7300}, {7300, 20, true}, {7200}},
                                {{kBattVolt, kRedLow, 1, 2, 7300, 1, false},
                                 {kBattVolt, kRedLow, 3, 4, 7200, 4, true}}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(LimitEventsLive, EachRecordTellsWhichEventsItStartedAndTheNewestOpenOneIsNamed) {
    LimitEventScanner scanner(ParseLimits(kLimits));
    // Every record here has newPass false, so all of them fall in one pass. The time may be
    // absent.
    const auto add = [&](std::uint16_t battVolt, std::int16_t temp,
                         std::optional<std::int64_t> time) {
        const auto frame = FrameOf({battVolt, temp});
        return scanner.AddRecord(LogBytesOf(frame.Raw()), time, false);
    };
    // AddRecord returns how many events the record started. An in-range record starts none, and no
    // event is open.
    EXPECT_EQ(add(8000, 20, kBase), 0u);
    EXPECT_EQ(scanner.NewestOpen(), nullptr);
    EXPECT_EQ(add(7500, 20, kBase + 1000), 1u);
    EXPECT_EQ(add(7500, 20, kBase + 2000), 0u) << "the same state goes on";
    ASSERT_NE(scanner.NewestOpen(), nullptr);
    // The text names the field, the state and the first record's time, here kBase+1000 as
    // HH:MM:SS.
    EXPECT_EQ(SinceText(*scanner.NewestOpen()), "Batt Volt yellow-low since 08:15:03 UTC");
    // 2026-03-14 08:31:02 UTC: red, with the temperature going high at the same record.
    EXPECT_EQ(add(7300, 45, kBase + 960'000), 2u);
    ASSERT_EQ(scanner.Events().size(), 3u);
    EXPECT_FALSE(scanner.Events()[0].open) << "yellow ended where red began";
    EXPECT_EQ(SinceText(*scanner.NewestOpen()), "Temp BC1 red-high since 08:31:02 UTC");
    EXPECT_EQ(add(7300, 20, std::nullopt), 0u);
    // Temp BC1 is back in range at this record, so its event closes. The newest event still open
    // is now the Batt Volt red-low one.
    EXPECT_EQ(SinceText(*scanner.NewestOpen()), "Batt Volt red-low since 08:31:02 UTC");
    EXPECT_EQ(scanner.Events()[1].lastTime, std::nullopt) << "its last record had no time";
    EXPECT_EQ(add(8000, 20, std::nullopt), 0u);
    EXPECT_EQ(scanner.NewestOpen(), nullptr);
    EXPECT_EQ(add(8500, 20, std::nullopt), 1u);
    // Record 7 has no time, so the text gives its record number in place of a time.
    EXPECT_EQ(SinceText(*scanner.NewestOpen()), "Batt Volt red-high since record 7");

    scanner.Clear();
    EXPECT_TRUE(scanner.Events().empty());
    EXPECT_EQ(scanner.RecordCount(), 0u);
    // Clear resets the events and the record count but keeps the limits, so 7300 still starts a
    // red-low event.
    EXPECT_EQ(add(7300, 20, kBase), 1u) << "the limits stay after Clear";
}

TEST(LimitEventsLive, CatchUpStopsAtTheRecordsThatTheSplitHasSeenAndNamesTheNewEvents) {
    RecordStore store;
    PassSplitter passes;
    LimitEventScanner scanner(ParseLimits(kLimits));
    // Empty stamps are fine here because this test checks counts, not times.
    for (const int v : {8000, 7500, 7500}) {
        store.StoreRecord({}, FrameOf({static_cast<std::uint16_t>(v)}).Raw());
    }
    // CatchUp returns the index in Events() of the first event it added. With nothing new it
    // returns the current event count, so 0 here, then 1 for the red event, then 2 when nothing
    // changes.
    EXPECT_EQ(scanner.CatchUp(store, &passes), 0u);
    EXPECT_EQ(scanner.RecordCount(), 0u) << "the split has not seen them yet";
    passes.CatchUp(store);
    EXPECT_EQ(scanner.CatchUp(store, &passes), 0u);
    EXPECT_EQ(scanner.Events().size(), 1u);
    store.StoreRecord({}, FrameOf({7300}).Raw());
    passes.CatchUp(store);
    EXPECT_EQ(scanner.CatchUp(store, &passes), 1u) << "the red event is the new one";
    EXPECT_EQ(scanner.CatchUp(store, &passes), 2u) << "nothing new";
    // With a null splitter the same count comes back, as no records are left to read.
    EXPECT_EQ(scanner.CatchUp(store, nullptr), 2u);
}

TEST(LimitEventsLive, NoLimitsGiveNoEvents) {
    // A text holding only a comment line gives no limits, so even 0 mV and -300 C start no event.
    LimitEventScanner scanner(ParseLimits("# nothing\n"));
    const auto frame = FrameOf({0, -300});
    EXPECT_EQ(scanner.AddRecord(LogBytesOf(frame.Raw()), kBase, false), 0u);
    EXPECT_TRUE(scanner.Events().empty());
}

}  // namespace
}  // namespace veltara::decoding
