/*
 * Tests CaptureDecoder, which turns a KISS byte stream of time-stamp frames and telemetry frames
 * into records in a RecordStore. A stamp frame sets the current time text, and each later accepted
 * telemetry record stores it; a stamp without "UTC" clears it. Every frame ends in one
 * FrameOutcome, reported to the OnFrame hook and counted in DecodeCounters. Only Accepted frames
 * add a record and pass their logged bytes to OnRecordStored. Decode drives one in-memory stream
 * through BeginFile, Feed and EndFile, while DecodeCaptureFile reads from disk in blocks and keeps
 * the current stamp across the files one decoder loads.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "decoding/capture_decoder.h"
#include "tests/support/frame_builder.h"

namespace veltara::decoding {
namespace {

using testing::BinaryTimeStampFrame;
using testing::Bytes;
using testing::Concat;
using testing::Kiss;
using testing::TelemetryFrame;
using testing::TimeStampFrame;

// Everything one run produces: the store, plus what each hook saw and the counters of the file.
struct Capture {
    RecordStore store;
    std::vector<std::string> shown;
    std::vector<Bytes> hexLog;
    std::vector<FrameOutcome> outcomes;
    DecodeCounters counters;
};

// The hooks capture run by reference, so run must outlive the decoder; Decode keeps both alive for
// the same scope.
CaptureDecoder::Hooks HooksFor(Capture& run) {
    CaptureDecoder::Hooks hooks;
    hooks.OnTimeStamp = [&run](std::string_view t) { run.shown.emplace_back(t); };
    hooks.OnRecordStored = [&run](std::span<const std::uint8_t> b) {
        run.hexLog.emplace_back(b.begin(), b.end());
    };
    hooks.OnFrame = [&run](const FrameEvent& e) { run.outcomes.push_back(e.outcome); };
    return hooks;
}

// A fresh decoder on every call, so no stamp carries over between runs. EndFile returns the
// counters for this one stream.
void Decode(Capture& run, const Bytes& stream) {
    CaptureDecoder decoder(run.store, HooksFor(run));
    decoder.BeginFile();
    decoder.Feed(stream);
    run.counters = decoder.EndFile();
}

TEST(CaptureDecoder, StoresATelemetryFrameWithTheTimeStampBeforeIt) {
    TelemetryFrame frame;
    // Put writes values at raw frame positions. The checks below show how they are read back:
    // 12345 at 19 becomes 123.45, and 0xFF9C at 36 becomes -100, so that field is signed. The two
    // 32-bit values at 75 and 79 stay unsigned.
    frame.Put32(19, 12345).Put8(23, 0xA5).Put16(24, 10000).Put16(36, 0xFF9C);
    frame.Put32(75, 0x80000000u).Put32(79, 0xFFFFFFFFu).Put8(66, 0x81);
    Capture run;
    Decode(run, Concat({Kiss(TimeStampFrame("2026-03-14 08:15:02.250 UTC;437.425 MHz;-95 dBm")),
                        frame.Kissed()}));

    ASSERT_EQ(run.store.RecordCount(), 1u);
    // Only the text before the first ';' becomes the record's stamp.
    EXPECT_EQ(run.store.TimeStamp(1), "2026-03-14 08:15:02.250 UTC");
    EXPECT_EQ(run.shown, std::vector<std::string>{"2026-03-14 08:15:02.250 UTC"});
    const auto v = run.store.Values(1);
    EXPECT_DOUBLE_EQ(v[0], 123.45);
    // 0xA5 at position 23 gives 160 (0xA0) here and its low nibble, 5, in the next value.
    EXPECT_EQ(v[1], 160);  // "Power Mode" keeps its nibble in place
    EXPECT_EQ(v[2], 5);
    EXPECT_EQ(v[3], 10000);
    EXPECT_EQ(v[9], -100);
    EXPECT_EQ(v[25], 0x81);
    EXPECT_EQ(v[32], 2147483648.0);
    EXPECT_EQ(v[33], 4294967295.0);
    ASSERT_EQ(run.hexLog.size(), 1u);
    // The logged bytes run from position 17 to the end of the raw frame: 131 bytes for a 148-byte
    // frame.
    EXPECT_EQ(run.hexLog[0], Bytes(frame.Raw().begin() + 17, frame.Raw().end()));
    EXPECT_EQ(run.hexLog[0].size(), 131u);
    // Two frames, because the stamp counts as a frame but not as a record.
    EXPECT_EQ(run.counters.Frames(), 2u);
    EXPECT_EQ(run.counters.TimeStamps(), 1u);
    EXPECT_EQ(run.counters.Records(), 1u);
}

struct AcceptanceCase {
    const char* name;
    Bytes stream;
    FrameOutcome outcome;
};

// A stray FESC right before the closing FEND.
Bytes WithEscapeAtTheEnd(Bytes kissed) {
    // Inserts before the last byte, which is the closing FEND. The cases below expect such a frame
    // to decode as if the escape were absent.
    kissed.insert(kissed.end() - 1, 0xDB);
    return kissed;
}

Bytes WithInvalidEscape() {
    Bytes k = TelemetryFrame().Kissed();
    const Bytes badEscape{0xDB, 0x41};
    // 0xDB followed by a byte that is not a valid escape partner, placed inside the frame body.
    k.insert(k.begin() + 40, badEscape.begin(), badEscape.end());
    return k;
}

void PrintTo(const AcceptanceCase& c, std::ostream* os) {
    *os << c.name;
}

class Acceptance : public ::testing::TestWithParam<AcceptanceCase> {};

TEST_P(Acceptance, DecidesEachFrameOnItsOwnBytes) {
    Capture run;
    // A long telemetry frame first: nothing of it may help the frame under test.
    Decode(run, Concat({TelemetryFrame(148, "NOCALL", 0, 0x77).Kissed(), GetParam().stream}));
    ASSERT_EQ(run.outcomes.size(), 2u);
    EXPECT_EQ(run.outcomes[1], GetParam().outcome);
    const bool accepted = GetParam().outcome == FrameOutcome::Accepted;
    // The first frame is always stored, so an accepted frame makes two records.
    EXPECT_EQ(run.store.RecordCount(), accepted ? 2u : 1u);
    // Only outcomes for which IsRejection holds add to Rejected; stamps and accepted frames do
    // not.
    EXPECT_EQ(run.counters.Rejected(), IsRejection(GetParam().outcome) ? 1u : 0u);
}

// 82 raw positions are the minimum that holds every field, and 81 gives Short. Frames too short
// even for the address give Source, because the source check fails before the length check.
// "NOCAL" is rejected too, since the call must match exactly.
INSTANTIATE_TEST_SUITE_P(
    Frames, Acceptance,
    ::testing::Values(
        AcceptanceCase{"FromNocall", TelemetryFrame().Kissed(), FrameOutcome::Accepted},
        AcceptanceCase{"AnySsid", TelemetryFrame(148, "NOCALL", 5).Kissed(),
                       FrameOutcome::Accepted},
        AcceptanceCase{"EightyTwoPositionsHoldEveryField", TelemetryFrame(82).Kissed(),
                       FrameOutcome::Accepted},
        AcceptanceCase{"LongerThan512", TelemetryFrame(700).Kissed(), FrameOutcome::Accepted},
        AcceptanceCase{"OtherStation", TelemetryFrame(148, "OM9SAT").Kissed(),
                       FrameOutcome::Source},
        AcceptanceCase{"CallContainingNocall", TelemetryFrame(148, "NOCAL").Kissed(),
                       FrameOutcome::Source},
        AcceptanceCase{"OtherPacketType", TelemetryFrame().Put8(18, 0xE5).Kissed(),
                       FrameOutcome::PacketType},
        AcceptanceCase{"TooShortForEveryField", TelemetryFrame(81).Kissed(), FrameOutcome::Short},
        AcceptanceCase{"TooShortForTheAddress", Kiss({0x00, 0x9C, 0x9E}), FrameOutcome::Source},
        AcceptanceCase{"CommandByteOnly", Kiss({0x00}), FrameOutcome::Source},
        AcceptanceCase{"InvalidEscape", WithInvalidEscape(), FrameOutcome::InvalidEscape},
        AcceptanceCase{"EscapeBeforeTheClosingFend", WithEscapeAtTheEnd(TelemetryFrame().Kissed()),
                       FrameOutcome::Accepted},
        AcceptanceCase{"EscapeBeforeTheClosingFendOfATimeStamp",
                       WithEscapeAtTheEnd(Kiss(TimeStampFrame("x UTC"))), FrameOutcome::TimeStamp},
        AcceptanceCase{
            "InvalidEscapeInAnEmptyFrame", {0xC0, 0xDB, 0xC0}, FrameOutcome::InvalidEscape},
        AcceptanceCase{"TimeStampWithoutUtc", Kiss(TimeStampFrame("2026-03-14 08:15:02 GMT")),
                       FrameOutcome::NoUtc},
        AcceptanceCase{"TimeStamp", Kiss(TimeStampFrame("x UTC")), FrameOutcome::TimeStamp}),
    [](const auto& p) { return std::string(p.param.name); });

struct KissTypeCase {
    const char* name;
    // Only this byte is overwritten; the rest of the frame keeps the builder's content.
    std::uint8_t type;  // the frame's first byte
    bool stamp;         // a time-stamp frame; else a telemetry frame
    FrameOutcome outcome;
};

void PrintTo(const KissTypeCase& c, std::ostream* os) {
    *os << c.name;
}

class KissTypes : public ::testing::TestWithParam<KissTypeCase> {};

// The port never decides what a frame is: a stamp is a stamp and data is data on every port,
// and a modem's other commands are no frames heard, whatever their bytes hold.
TEST_P(KissTypes, PortAndCommandAreReadApart) {
    const KissTypeCase& c = GetParam();
    Bytes frame = c.stamp ? TimeStampFrame("2026-03-14 08:15:02.250 UTC") : TelemetryFrame().Raw();
    // The last case is a stamp's text under a command type, which must still count as a command.
    // So the type byte alone decides, and the payload is never used to guess.
    frame[0] = c.type;
    // KissType::Of must round-trip every byte it is given, port nibble included.
    EXPECT_EQ(KissType::Of(c.type).Byte(), c.type);
    Capture run;
    // The earlier stamp comes first, so the final record shows whether the tested frame replaced
    // it. The last telemetry frame, with filler 0x11, always gives a record.
    Decode(run, Concat({Kiss(TimeStampFrame("earlier UTC")), Kiss(frame),
                        TelemetryFrame(148, "NOCALL", 0, 0x11).Kissed()}));
    ASSERT_EQ(run.outcomes.size(), 3u);
    EXPECT_EQ(run.outcomes[1], c.outcome);
    const bool stored = c.outcome == FrameOutcome::Accepted;
    ASSERT_EQ(run.store.RecordCount(), stored ? 2u : 1u);
    // The record after it carries this frame's stamp only when it was one.
    EXPECT_EQ(run.store.TimeStamp(run.store.RecordCount()),
              c.outcome == FrameOutcome::TimeStamp ? "2026-03-14 08:15:02.250 UTC" : "earlier UTC");
    // The bool compares as 0 or 1 against the count.
    EXPECT_EQ(run.counters.Count(FrameOutcome::Command), c.outcome == FrameOutcome::Command);
}

INSTANTIATE_TEST_SUITE_P(
    Types, KissTypes,
    ::testing::Values(KissTypeCase{"DataOnPort0", 0x00, false, FrameOutcome::Accepted},
                      KissTypeCase{"DataOnPort1", 0x10, false, FrameOutcome::Accepted},
                      KissTypeCase{"DataOnPort15", 0xF0, false, FrameOutcome::Accepted},
                      KissTypeCase{"StampOnPort0", 0x09, true, FrameOutcome::TimeStamp},
                      KissTypeCase{"StampOnPort1", 0x19, true, FrameOutcome::TimeStamp},
                      KissTypeCase{"StampOnPort15", 0xF9, true, FrameOutcome::TimeStamp},
                      KissTypeCase{"TxDelayOnPort0", 0x01, false, FrameOutcome::Command},
                      KissTypeCase{"PersistenceOnPort1", 0x12, false, FrameOutcome::Command},
                      KissTypeCase{"HardwareOnPort15", 0xF6, false, FrameOutcome::Command},
                      KissTypeCase{"TextUnderACommandOnPort1", 0x1A, true, FrameOutcome::Command}),
    [](const auto& p) { return std::string(p.param.name); });

struct BinaryStampCase {
    std::string_view name;
    Bytes frame;
    // For the NoUtc cases, an empty string checks that the earlier stamp was cleared, not kept.
    std::string_view timeStamp;  // of the record after it; empty: the stamp was cleared
    FrameOutcome outcome;
};

void PrintTo(const BinaryStampCase& c, std::ostream* os) {
    *os << c.name;
}

class BinaryTimeStamp : public ::testing::TestWithParam<BinaryStampCase> {};

TEST_P(BinaryTimeStamp, BecomesTheTimeOfTheNextRecord) {
    Capture run;
    // The earlier stamp shows that a rejected binary stamp clears the time instead of leaving the
    // previous one.
    Decode(run, Concat({Kiss(TimeStampFrame("earlier UTC")), Kiss(GetParam().frame),
                        TelemetryFrame().Kissed()}));
    ASSERT_EQ(run.store.RecordCount(), 1u);
    EXPECT_EQ(run.store.TimeStamp(1), GetParam().timeStamp);
    ASSERT_EQ(run.outcomes.size(), 3u);
    EXPECT_EQ(run.outcomes[1], GetParam().outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Stamps, BinaryTimeStamp,
    ::testing::Values(BinaryStampCase{"Epoch", BinaryTimeStampFrame(0),
                                      "1970-01-01 00:00:00.000 UTC", FrameOutcome::TimeStamp},
                      BinaryStampCase{"LeapDay2020", BinaryTimeStampFrame(1582977600123),
                                      "2020-02-29 12:00:00.123 UTC", FrameOutcome::TimeStamp},
                      BinaryStampCase{"September2020", BinaryTimeStampFrame(1600000000123),
                                      "2020-09-13 12:26:40.123 UTC", FrameOutcome::TimeStamp},
                      BinaryStampCase{"LastValidDate", BinaryTimeStampFrame(253402300799999),
                                      "9999-12-31 23:59:59.999 UTC", FrameOutcome::TimeStamp},
                      BinaryStampCase{"PastTheLastValidDate", BinaryTimeStampFrame(253402300800000),
                                      "", FrameOutcome::NoUtc},
                      BinaryStampCase{"LargestEightByteValue", BinaryTimeStampFrame(~0ull), "",
                                      FrameOutcome::NoUtc},
                      BinaryStampCase{"SevenBytes", BinaryTimeStampFrame(1600000000123, 7), "",
                                      FrameOutcome::NoUtc},
                      BinaryStampCase{"NineBytes", BinaryTimeStampFrame(1600000000123, 9), "",
                                      FrameOutcome::NoUtc},
                      BinaryStampCase{"EightBytesWithUtcAreText", TimeStampFrame("12 UTC;x"),
                                      "12 UTC", FrameOutcome::TimeStamp},
                      // 00 00 01 8E 55 54 43 00: "UTC" among the bytes of a real time.
                      BinaryStampCase{"LeadingZeroIsBinaryEvenWhenTheBytesSpellUtc",
                                      BinaryTimeStampFrame(0x0000018E55544300),
                                      "2024-03-19 06:09:29.344 UTC", FrameOutcome::TimeStamp}),
    [](const auto& p) { return std::string(p.param.name); });

// The second frame is shorter than the first. Its logged bytes must hold none of the first frame's
// 0x77 filler, and its last field must read the 0x11 filler.
TEST(CaptureDecoder, KeepsOnlyTheFramesOwnBytesForTheHexLog) {
    Capture run;
    Decode(run, Concat({TelemetryFrame(148, "NOCALL", 0, 0x77).Kissed(),
                        TelemetryFrame(90, "NOCALL", 0, 0x11).Kissed()}));
    ASSERT_EQ(run.store.RecordCount(), 2u);
    EXPECT_EQ(run.store.LogBytes(2).size(), 73u);  // positions 18 to 90
    EXPECT_EQ(run.hexLog[1], Bytes(run.store.LogBytes(2).begin(), run.store.LogBytes(2).end()));
    for (const std::uint8_t b : run.hexLog[1]) {
        EXPECT_NE(b, 0x77);
    }
    EXPECT_EQ(run.store.Value(2, 33), 0x11111111);
}

// The middle stamp has no "UTC", so record 2 gets an empty time. OnTimeStamp fires only for the
// two stamps that do, which is why shown has two entries.
TEST(CaptureDecoder, TimeStampWithoutUtcClearsTheCurrentOne) {
    Capture run;
    Decode(run, Concat({Kiss(TimeStampFrame("10:00:00.000 UTC")), TelemetryFrame().Kissed(),
                        Kiss(TimeStampFrame("no time here")), TelemetryFrame().Kissed(),
                        Kiss(TimeStampFrame("10:00:20.000 UTC")), TelemetryFrame().Kissed()}));
    ASSERT_EQ(run.store.RecordCount(), 3u);
    EXPECT_EQ(run.store.TimeStamp(1), "10:00:00.000 UTC");
    EXPECT_EQ(run.store.TimeStamp(2), "");
    EXPECT_EQ(run.store.TimeStamp(3), "10:00:20.000 UTC");
    EXPECT_EQ(run.shown.size(), 2u);
}

// Each record takes the first field of its own stamp, whether the stamp has the length of the
// one before it (copied over it in place), another length, "UTC" only in a later field, or
// follows a stamp that cleared the time.
TEST(CaptureDecoder, EachRecordTakesTheFirstFieldOfItsOwnStamp) {
    struct Case {
        std::string_view stamp;
        std::string_view recordTime;
    };
    const Case cases[] = {
        {"2026-03-14 08:15:02.250 UTC;437.425 MHz", "2026-03-14 08:15:02.250 UTC"},
        {"2026-03-14 08:15:12.870 UTC;437.425 MHz;-95 dBm", "2026-03-14 08:15:12.870 UTC"},
        {"2026-03-14 08:15:22.870 UTC", "2026-03-14 08:15:22.870 UTC"},
        {"08:15:32.000 UTC;x", "08:15:32.000 UTC"},
        {"2026-03-14 08:15:42.999 UTC+0;x", "2026-03-14 08:15:42.999 UTC+0"},
        {"2026-03-14 08:15:52.000;437.425 MHz;UTC", "2026-03-14 08:15:52.000"},
        {"2026-03-14 08:16:02.000;UT;C", ""},
        {"2026-03-14 08:16:12.000 UTC", "2026-03-14 08:16:12.000 UTC"},
        {"local 08:16:22;UT", ""},
        {"2026-03-14 08:16:32.000 UTC;", "2026-03-14 08:16:32.000 UTC"},
        {";UTC", ""},
        {"2026-03-14 08:16:42.000 UTC", "2026-03-14 08:16:42.000 UTC"},
    };
    Bytes stream;
    for (const Case& c : cases) {
        stream = Concat({stream, Kiss(TimeStampFrame(c.stamp)), TelemetryFrame().Kissed()});
    }
    Capture run;
    Decode(run, stream);
    ASSERT_EQ(run.store.RecordCount(), std::size(cases));
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        EXPECT_EQ(run.store.TimeStamp(k + 1), cases[k].recordTime) << cases[k].stamp;
    }
}

TEST(CaptureDecoder, DropsAFrameCutOffByTheEndOfItsFile) {
    Bytes cut = TelemetryFrame().Kissed();
    // Drops the closing FEND. The unfinished frame is counted in cutOffFrames but not in Frames,
    // and it adds no record.
    cut.pop_back();
    Capture run;
    Decode(run, Concat({TelemetryFrame().Kissed(), cut}));
    EXPECT_EQ(run.store.RecordCount(), 1u);
    EXPECT_EQ(run.counters.cutOffFrames, 1u);
    EXPECT_EQ(run.counters.Frames(), 1u);
}

class TempDir : public ::testing::Test {
  protected:
    void SetUp() override {
        // The random seed plus the test name give each test its own directory, which TearDown
        // deletes with everything in it.
        dir_ = std::filesystem::temp_directory_path() /
               ("veltara-decoder-test-" +
                std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Path(const char* name) const { return (dir_ / name).string(); }
    std::filesystem::path dir_;
};

using DecodeCaptureFile = TempDir;

TEST_F(DecodeCaptureFile, CarriesTheTimeStampAcrossTheFilesOfOneLoadOnly) {
    const auto a = Path("a.kss");
    const auto b = Path("b.kss");
    testing::WriteFile(
        a, Concat({Kiss(TimeStampFrame("08:00:00.000 UTC")), TelemetryFrame().Kissed()}));
    // b starts inside a frame: a file always starts a fresh stream.
    testing::WriteFile(b, Concat({{0x01, 0x02}, TelemetryFrame().Kissed()}));
    RecordStore store;
    {
        CaptureDecoder load(store);
        EXPECT_TRUE(load.DecodeCaptureFile(a).opened);
        const auto result = load.DecodeCaptureFile(b);
        EXPECT_TRUE(result.opened);
        EXPECT_EQ(result.counters.Records(), 1u);
        EXPECT_EQ(load.Totals().Records(), 2u);
    }
    ASSERT_EQ(store.RecordCount(), 2u);
    // The second record, from file b, still has a's stamp, because one decoder keeps the current
    // stamp across its files.
    EXPECT_EQ(store.TimeStamp(2), "08:00:00.000 UTC");

    RecordStore next;
    CaptureDecoder nextLoad(next);
    nextLoad.DecodeCaptureFile(b);
    ASSERT_EQ(next.RecordCount(), 1u);
    // A new decoder starts with no stamp, so the same file now gives an empty time.
    EXPECT_EQ(next.TimeStamp(1), "");
}

TEST_F(DecodeCaptureFile, ReadsInBlocksAndCanBeCancelled) {
    const auto path = Path("big.kss");
    Bytes stream;
    for (int i = 0; i < 20000; ++i) {  // about 3 MB
        const Bytes f = TelemetryFrame().Put32(19, static_cast<std::uint32_t>(i)).Kissed();
        stream.insert(stream.end(), f.begin(), f.end());
    }
    testing::WriteFile(path, stream);

    RecordStore store;
    std::vector<DecodeProgress> seen;
    CaptureDecoder::Hooks hooks;
    hooks.ContinueAfterBlock = [&seen](const DecodeProgress& p) {
        seen.push_back(p);
        return true;
    };
    const auto whole = CaptureDecoder(store, hooks).DecodeCaptureFile(path);
    EXPECT_FALSE(whole.cancelled);
    EXPECT_EQ(store.RecordCount(), 20000u);
    // The last frame holds 19999 at position 19, which reads back as 199.99 on the same scale as
    // 123.45.
    EXPECT_EQ(store.Value(20000, 0), 199.99);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.back().bytesTotal, stream.size());
    // Fewer than ten progress reports for about 3 MB shows that ContinueAfterBlock runs once per
    // block.
    EXPECT_LT(seen.size(), 10u) << "progress comes per block, not per frame";

    RecordStore next;
    // Returning false stops decoding after the first block, so not every frame is stored.
    hooks.ContinueAfterBlock = [](const DecodeProgress&) { return false; };
    const auto cancelled = CaptureDecoder(next, hooks).DecodeCaptureFile(path);
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_LT(next.RecordCount(), 20000u);
}

TEST_F(DecodeCaptureFile, ReportsAFileThatCannotBeRead) {
    RecordStore store;
    CaptureDecoder decoder(store);
    const auto result = decoder.DecodeCaptureFile(Path("missing.kss"));
    EXPECT_FALSE(result.opened);
    // A file that cannot be opened still gives an error text, and nothing is stored.
    EXPECT_FALSE(result.error.empty());
    EXPECT_EQ(store.RecordCount(), 0u);
}

TEST_F(DecodeCaptureFile, ReportsADirectoryGivenAsACaptureAndGoesOnWithTheNextFile) {
    const auto good = Path("good.kss");
    testing::WriteFile(
        good, Concat({Kiss(TimeStampFrame("08:00:00.000 UTC")), TelemetryFrame().Kissed()}));
    std::filesystem::create_directory(Path("folder.kss"));
    RecordStore store;
    CaptureDecoder decoder(store);
    const auto folder = decoder.DecodeCaptureFile(Path("folder.kss"));
    // Some systems refuse to open a directory, others open it and fail the first read.
    EXPECT_FALSE(folder.error.empty());
    EXPECT_FALSE(folder.cancelled);
    EXPECT_EQ(folder.counters.Frames(), 0u);
    EXPECT_EQ(folder.counters.bytes, 0u);

    // The same decoder must go on with the next file normally. The good file's own stamp then sets
    // the time of its record.
    const auto next = decoder.DecodeCaptureFile(good);
    EXPECT_TRUE(next.opened);
    EXPECT_TRUE(next.error.empty()) << next.error;
    ASSERT_EQ(store.RecordCount(), 1u);
    EXPECT_EQ(store.TimeStamp(1), "08:00:00.000 UTC");
}

}  // namespace
}  // namespace veltara::decoding
