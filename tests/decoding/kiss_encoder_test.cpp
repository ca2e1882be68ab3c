/*
 * Checks AppendKissFrame, which wraps a frame in FENDs and escapes FEND and FESC inside it. Its
 * output is compared with the expected wire bytes and fed back through KissDeframer. Both
 * overloads must write the same bytes: the whole frame, and a command byte plus payload. Each call
 * appends after what the buffer already holds.
 */
#include "decoding/kiss_encoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "decoding/kiss_deframer.h"

namespace veltara::decoding {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct EncodingCase {
    const char* name;
    Bytes frame;  // command byte first
    Bytes wire;
};

void PrintTo(const EncodingCase& c, std::ostream* os) {
    *os << c.name;
}

class KissEncoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(KissEncoding, WritesTheWireBytesAndTheDeframerReadsTheFrameBack) {
    const auto& c = GetParam();
    Bytes whole;
    // The first byte of frame is the command byte, and it is escaped like any other byte.
    AppendKissFrame(whole, c.frame);
    EXPECT_EQ(whole, c.wire);
    // The command-byte overload needs a first byte, so an empty frame is checked only as a whole.
    if (!c.frame.empty()) {
        Bytes split;
        AppendKissFrame(split, c.frame[0], std::span(c.frame).subspan(1));
        EXPECT_EQ(split, c.wire);
    }

    KissDeframer deframer;
    std::vector<Bytes> frames;
    deframer.Feed(whole, [&](const KissFrame& f) {
        EXPECT_FALSE(f.invalidEscape);
        frames.emplace_back(f.bytes.begin(), f.bytes.end());
    });
    // An empty frame goes on the wire as two FENDs, which the deframer treats as no frame at all.
    const auto expected = c.frame.empty() ? std::vector<Bytes>{} : std::vector<Bytes>{c.frame};
    EXPECT_EQ(frames, expected);
}

// In EscapesPastASixteenByteRun the FEND comes after seventeen plain data bytes and must still be
// escaped.
INSTANTIATE_TEST_SUITE_P(
    Kiss, KissEncoding,
    ::testing::Values(
        EncodingCase{"Plain", {0x00, 0x41, 0x42}, {0xC0, 0x00, 0x41, 0x42, 0xC0}},
        EncodingCase{
            "FendAndFescInData", {0x00, 0xC0, 0xDB}, {0xC0, 0x00, 0xDB, 0xDC, 0xDB, 0xDD, 0xC0}},
        EncodingCase{"TfendAndTfescStayPlain", {0x00, 0xDC, 0xDD}, {0xC0, 0x00, 0xDC, 0xDD, 0xC0}},
        EncodingCase{"CommandByteIsEscapedToo", {0xC0, 0x01}, {0xC0, 0xDB, 0xDC, 0x01, 0xC0}},
        EncodingCase{"EscapesPastASixteenByteRun",
                     {0x09, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 0xC0, 18},
                     {0xC0, 0x09, 1,  2,  3,  4,  5,  6,    7,    8,  9,   10,
                      11,   12,   13, 14, 15, 16, 17, 0xDB, 0xDC, 18, 0xC0}},
        EncodingCase{"EmptyFrame", {}, {0xC0, 0xC0}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(KissEncoder, AppendsBehindWhatTheBufferHolds) {
    Bytes out{0x11, 0x22};
    AppendKissFrame(out, 0x09, Bytes{0x55});
    AppendKissFrame(out, Bytes{0x00, 0xDB});
    // The second call's DB becomes DB DD, while the first call's plain 0x55 stays as it is.
    EXPECT_EQ(out, (Bytes{0x11, 0x22, 0xC0, 0x09, 0x55, 0xC0, 0xC0, 0x00, 0xDB, 0xDD, 0xC0}));
}

}  // namespace
}  // namespace veltara::decoding
