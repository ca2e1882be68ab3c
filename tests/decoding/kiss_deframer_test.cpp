/*
 * Checks the KISS deframer. It is fed a byte stream in arbitrary pieces and passes each completed
 * frame to a callback, with the frame's stream offset, its unescaped length, its kept bytes and
 * its escape flags. DeframePieces drives one deframer over the pieces and records each frame as a
 * Got. The table tests can therefore demand the same frames for the whole stream and for every
 * two-way and three-way split. Further tests cover frames longer than the kept bytes, Reset, and
 * captures read from disk.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decoding/kiss_deframer.h"
#include "tests/support/frame_builder.h"

namespace veltara::decoding {
namespace {

using testing::Bytes;
using testing::Kiss;

// What a frame's escapes did to it: false (sound), true (an invalid escape) or kEscapeAtEnd.
constexpr int kEscapeAtEnd = 2;

// One delivered frame in comparable form. offset is the position of the frame's opening FEND in
// the whole stream, counted across all Feed calls. length counts every unescaped byte, even when
// bytes keeps fewer.
struct Got {
    std::uint64_t offset;
    std::uint64_t length;
    Bytes bytes;
    int escapes;
    bool operator==(const Got&) const = default;
};

// The stream fed in pieces that end at the given ascending split points.
std::vector<Got> DeframePieces(const Bytes& stream, const std::vector<std::size_t>& splits,
                               bool* partial = nullptr) {
    KissDeframer deframer;
    std::vector<Got> frames;
    auto collect = [&](const KissFrame& f) {
        // The two flags are never both set: an invalid escape earlier in a frame outranks a
        // dangling escape at its end, which lets one int record a frame's escapes.
        EXPECT_FALSE(f.invalidEscape && f.escapeAtEnd);
        frames.push_back({f.offset, f.length, Bytes(f.bytes.begin(), f.bytes.end()),
                          f.escapeAtEnd ? kEscapeAtEnd : int{f.invalidEscape}});
    };
    const std::span<const std::uint8_t> all(stream);
    // Split points must ascend and stay within the stream. Each piece runs from the previous
    // split, so two equal splits feed an empty piece.
    std::size_t from = 0;
    for (const std::size_t split : splits) {
        deframer.Feed(all.subspan(from, split - from), collect);
        from = split;
    }
    // The tail after the last split is always fed, even when it is empty.
    deframer.Feed(all.subspan(from), collect);
    // HasPartialFrame is read only after the last piece, so it tells whether bytes after an
    // opening FEND were left without a closing one.
    if (partial != nullptr) {
        *partial = deframer.HasPartialFrame();
    }
    return frames;
}

std::vector<Got> Deframe(const Bytes& stream, std::size_t split = 0, bool* partial = nullptr) {
    // A split of 0 stands for no split, and the stream goes in with a single Feed.
    return DeframePieces(stream, split == 0 ? std::vector<std::size_t>{} : std::vector{split},
                         partial);
}

// Kiss escapes the frame, so FEND and FESC among the 256 values travel as two-byte escapes. They
// must come back as single bytes with no flag set.
TEST(KissDeframer, RecoversEveryByteValueFromItsEscapedForm) {
    Bytes all;
    for (int v = 0; v < 256; ++v) {
        all.push_back(static_cast<std::uint8_t>(v));
    }
    const auto frames = Deframe(Kiss(all));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].bytes, all);
    EXPECT_EQ(frames[0].length, 256u);
    EXPECT_EQ(frames[0].escapes, 0);
}

// A stream, the frames it must yield in order, and whether a frame is still open after the last
// byte.
struct FramingCase {
    const char* name;
    Bytes stream;
    std::vector<Got> frames;
    bool partial;
};

void PrintTo(const FramingCase& c, std::ostream* os) {
    *os << c.name;
}

class Framing : public ::testing::TestWithParam<FramingCase> {};

TEST_P(Framing, GivesTheSameFramesWhereverTheStreamIsSplit) {
    const auto& c = GetParam();
    bool partial = false;
    EXPECT_EQ(Deframe(c.stream, 0, &partial), c.frames);
    EXPECT_EQ(partial, c.partial);
    // Cutting once at every position from 1 to size - 1 reaches every boundary, including the one
    // between an FESC and the byte it escapes.
    for (std::size_t split = 1; split < c.stream.size(); ++split) {
        bool splitPartial = false;
        ASSERT_EQ(Deframe(c.stream, split, &splitPartial), c.frames) << "split at " << split;
        EXPECT_EQ(splitPartial, c.partial);
    }
}

// A frame may start in one read and end two reads later, with an escape cut off in between.
TEST_P(Framing, GivesTheSameFramesWhereverTheStreamIsSplitIntoThreePieces) {
    const auto& c = GetParam();
    for (std::size_t first = 1; first < c.stream.size(); ++first) {
        // second starts at first, so the middle piece can be empty. Both loops stay below the
        // size, so the last piece never is.
        for (std::size_t second = first; second < c.stream.size(); ++second) {
            bool partial = false;
            ASSERT_EQ(DeframePieces(c.stream, {first, second}, &partial), c.frames)
                << "split at " << first << " and " << second;
            EXPECT_EQ(partial, c.partial);
        }
    }
}

// Frames longer than the blocks that the search for FEND and FESC reads at once, with a run of
// FENDs between them and an escape past the first block of a frame that follows one handed
// over whole.
FramingCase LongFrames() {
    Bytes first;
    for (std::uint8_t v = 1; v <= 33; ++v) {
        first.push_back(v);
    }
    // second is the decoded form of the escaped run written into the stream below, where DB DC
    // becomes the C0 in its middle.
    Bytes second(20, 0x11);
    second.push_back(0xC0);
    second.insert(second.end(), 19, 0x11);
    const Bytes third(17, 0x22);
    Bytes stream{0xC0};
    stream.insert(stream.end(), first.begin(), first.end());
    stream.insert(stream.end(), {0xC0, 0xC0, 0xC0});  // at 34, 35 and 36
    // Frame two opens at the FEND at 36, and its escaped bytes fill positions 37 to 77, with the
    // escape at 57 and 58.
    stream.insert(stream.end(), 20, 0x11);
    stream.insert(stream.end(), {0xDB, 0xDC});
    stream.insert(stream.end(), 19, 0x11);
    stream.push_back(0xC0);  // at 78
    stream.insert(stream.end(), third.begin(), third.end());
    // The closing FEND of the third frame leaves nothing open, so partial is false.
    stream.push_back(0xC0);
    // Offsets are the opening FENDs: 0, then 36 as the last of the run of three, then 78, which
    // closes frame two and opens frame three.
    return {"LongFramesPastTheSearchBlocks",
            stream,
            {{0, 33, first, false}, {36, 40, second, false}, {78, 17, third, false}},
            false};
}

// In SharedFend one FEND both closes a frame and opens the next. A run of FENDs yields no empty
// frame, and the offset is the run's last FEND. Bytes before the first FEND are dropped. An FESC
// right before a FEND is dropped and flagged, and the FEND still ends the frame, so a following
// 0xDC is plain data of the next frame. An earlier invalid escape keeps the flag at true. A frame
// holding only an FESC is delivered empty, flagged true.
INSTANTIATE_TEST_SUITE_P(
    Cases, Framing,
    ::testing::Values(
        FramingCase{"OwnFends",
                    {0xC0, 1, 2, 0xC0, 0xC0, 3, 0xC0},
                    {{0, 2, {1, 2}, false}, {4, 1, {3}, false}},
                    false},
        FramingCase{"SharedFend",
                    {0xC0, 1, 2, 0xC0, 3, 4, 0xC0},
                    {{0, 2, {1, 2}, false}, {3, 2, {3, 4}, false}},
                    false},
        FramingCase{
            "DoubleFendMakesNoFrame", {0xC0, 0xC0, 0xC0, 7, 0xC0}, {{2, 1, {7}, false}}, false},
        FramingCase{
            "JunkBeforeTheFirstFend", {1, 2, 3, 0xC0, 4, 0xC0}, {{3, 1, {4}, false}}, false},
        FramingCase{"Escapes",
                    {0xC0, 0xDB, 0xDC, 0xDB, 0xDD, 0xDC, 0xDD, 0xC0},
                    {{0, 4, {0xC0, 0xDB, 0xDC, 0xDD}, false}},
                    false},
        FramingCase{"EscapeRightBeforeTheClosingFendIsDropped",
                    {0xC0, 1, 0xDB, 0xC0, 2, 0xC0},
                    {{0, 1, {1}, kEscapeAtEnd}, {3, 1, {2}, false}},
                    false},
        FramingCase{"EscapeAtTheEndAfterAnEscapedByte",
                    {0xC0, 0xDB, 0xDC, 0xDB, 0xC0},
                    {{0, 1, {0xC0}, kEscapeAtEnd}},
                    false},
        FramingCase{"AfterAnEscapeAtTheEndATfendOpensAFrameOfAnotherPort",
                    {0xC0, 1, 2, 0xDB, 0xC0, 0xDC, 3, 0xC0},
                    {{0, 2, {1, 2}, kEscapeAtEnd}, {4, 2, {0xDC, 3}, false}},
                    false},
        FramingCase{"EscapeAtTheEndOfAFrameSpoiltBeforeStaysInvalid",
                    {0xC0, 1, 0xDB, 5, 0xDB, 0xC0, 2, 0xC0},
                    {{0, 2, {1, 5}, true}, {5, 1, {2}, false}},
                    false},
        FramingCase{"EscapeBeforeOtherByte",
                    {0xC0, 1, 0xDB, 5, 6, 0xC0, 2, 0xC0},
                    {{0, 3, {1, 5, 6}, true}, {5, 1, {2}, false}},
                    false},
        FramingCase{"EscapeStateStaysInItsFrame",
                    {0xC0, 0xDB, 0xC0, 0xDC, 0xC0},
                    {{0, 0, {}, true}, {2, 1, {0xDC}, false}},
                    false},
        FramingCase{"CutOffByTheEnd", {0xC0, 1, 0xC0, 2, 3}, {{0, 1, {1}, false}}, true},
        FramingCase{"EndsInsideAnEscape", {0xC0, 1, 0xC0, 0xDB}, {{0, 1, {1}, false}}, true},
        FramingCase{"TrailingFendLeavesNothingOpen", {0xC0, 1, 0xC0}, {{0, 1, {1}, false}}, false},
        LongFrames()),
    [](const auto& p) { return std::string(p.param.name); });

// Only the first 512 decoded bytes are kept, but length still counts all 600.
TEST(KissDeframer, KeepsTheFirst512PositionsOfALongFrameAndCountsTheRest) {
    Bytes raw(600);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        raw[i] = static_cast<std::uint8_t>(i % 251);
    }
    const Bytes stream = testing::Concat({Kiss(raw), Kiss({0x42, 0x43})});
    // The second frame must be found with no split as well as with splits at 300 and 600 inside
    // the stream.
    for (const std::size_t split : {std::size_t{0}, std::size_t{300}, std::size_t{600}}) {
        const auto frames = Deframe(stream, split);
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].length, 600u);
        EXPECT_EQ(frames[0].bytes, Bytes(raw.begin(), raw.begin() + 512));
        EXPECT_EQ(frames[1].bytes, (Bytes{0x42, 0x43}));
    }
}

// Reset drops the frame that first opened and restarts offsets at 0. The 5 in second is junk
// before its first FEND, so the only frame opens at offset 1, and bytes 1 and 2 never complete a
// frame.
TEST(KissDeframer, ResetStartsANewStream) {
    KissDeframer deframer;
    int count = 0;
    const Bytes first{0xC0, 1, 2};
    deframer.Feed(first, [&](const KissFrame&) { ++count; });
    EXPECT_TRUE(deframer.HasPartialFrame());
    deframer.Reset();
    const Bytes second{5, 0xC0, 3, 0xC0};
    std::uint64_t offset = 99;
    deframer.Feed(second, [&](const KissFrame& f) {
        ++count;
        offset = f.offset;
    });
    EXPECT_EQ(count, 1);
    // Offset 1 counts from the start of second, not from the bytes fed before Reset.
    EXPECT_EQ(offset, 1u);
}

// Real receptions by other ground stations; their frame counts were found by two
// independent KISS decoders.
TEST(KissDeframer, FindsTheFramesOfRealCaptures) {
    const char* fromEnvironment = std::getenv("VELTARA_REALDATA_DIR");
    // The environment variable, when set, takes precedence over the directory compiled in as
    // VELTARA_REALDATA_DIR.
    const std::filesystem::path dir =
        fromEnvironment != nullptr ? fromEnvironment : VELTARA_REALDATA_DIR;
    const std::vector<std::pair<const char*, std::size_t>> files{
        {"qb01_tartu_17052017_2123.kss", 42},
        {"qb01_tartu_21052017_2239.kss", 138},
        {"skcube_OM9SAT_concat_1074files.kss", 1074}};
    // Only the first file's presence is checked, and the test is skipped rather than failed when
    // that file is not found.
    if (!std::filesystem::exists(dir / files[0].first)) {
        GTEST_SKIP() << "no real captures at " << dir;
    }
    for (const auto& [name, expected] : files) {
        std::ifstream in(dir / name, std::ios::binary);
        const Bytes stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(stream.empty()) << name;
        // Starting at true makes the check below depend on the value Deframe writes.
        bool partial = true;
        // Splitting at a third puts one cut inside the data, and the whole-stream count must
        // survive it.
        const auto frames = Deframe(stream, stream.size() / 3, &partial);
        EXPECT_EQ(frames.size(), expected) << name;
        EXPECT_FALSE(partial) << name;
        for (const auto& f : frames) {
            // Sound captures contain no invalid or dangling escapes.
            EXPECT_EQ(f.escapes, 0) << name << " at " << f.offset;
        }
    }
}

}  // namespace
}  // namespace veltara::decoding
