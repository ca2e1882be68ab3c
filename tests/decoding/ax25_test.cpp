/*
 * Tests the AX.25 address helpers. They encode a call, SSID, command bit and last-address flag
 * into wire bytes, decode those bytes back to "CALL-SSID" text, build a UI header, and match a
 * call while ignoring SSID and low bits. Frames come from the shared TelemetryFrame builder, whose
 * raw bytes hold the destination and source addresses at kDestinationFirst and kSourceFirst. Each
 * parameterized case is checked in both directions, so encoding and decoding must agree byte for
 * byte.
 */
#include "decoding/ax25.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/frame_builder.h"

namespace veltara::decoding {
namespace {

using testing::Bytes;
using testing::TelemetryFrame;

// The builder always addresses its frames to "CQ". A two-byte buffer cannot hold a whole address
// at kDestinationFirst, so DecodeCall must give nullopt instead of reading past the end.
TEST(DecodeCall, ReadsShiftedCallsWithTheirSsid) {
    const Bytes raw = TelemetryFrame(148, "NOCALL", 5).Raw();
    EXPECT_EQ(DecodeCall(raw, kSourceFirst), "NOCALL-5");
    EXPECT_EQ(DecodeCall(raw, kDestinationFirst), "CQ");
    EXPECT_EQ(DecodeCall(Bytes{0x00, 0x9C}, kDestinationFirst), std::nullopt);
}

// One address per case: the EncodeAddress inputs, the exact bytes expected on the wire, and the
// text DecodeCall should give for those bytes. An SSID of 0 decodes with no "-0" suffix, as the CQ
// case shows.
struct AddressCase {
    const char* name;
    std::string call;
    int ssid;
    bool commandBit;
    bool last;
    Bytes bytes;
    std::string decoded;
};

// Lets gtest name a failing case instead of dumping its bytes.
void PrintTo(const AddressCase& c, std::ostream* os) {
    *os << c.name;
}

class Address : public ::testing::TestWithParam<AddressCase> {};

TEST_P(Address, EncodesToTheWireBytesAndDecodesBack) {
    const auto& c = GetParam();
    const auto address = EncodeAddress(c.call, c.ssid, c.commandBit, c.last);
    EXPECT_EQ(Bytes(address.begin(), address.end()), c.bytes);
    // Offset 0, because the case bytes hold only the one address.
    EXPECT_EQ(DecodeCall(c.bytes, 0), c.decoded);
    // HasCall takes the bare call, so the "-SSID" suffix is cut off. When there is no '-', find
    // gives npos and substr keeps the whole text.
    EXPECT_TRUE(HasCall(c.bytes, 0, c.decoded.substr(0, c.decoded.find('-'))));
}

// The last case shows that a call longer than six characters is truncated rather than rejected.
INSTANTIATE_TEST_SUITE_P(Ax25, Address,
                         ::testing::Values(AddressCase{"DestinationWithCommandBit",
                                                       "CQ",
                                                       0,
                                                       true,
                                                       false,
                                                       {0x86, 0xA2, 0x40, 0x40, 0x40, 0x40, 0xE0},
                                                       "CQ"},
                                           AddressCase{"LastSourceWithSsid",
                                                       "NOCALL",
                                                       5,
                                                       false,
                                                       true,
                                                       {0x9C, 0x9E, 0x86, 0x82, 0x98, 0x98, 0x6B},
                                                       "NOCALL-5"},
                                           AddressCase{"HighestSsid",
                                                       "VX3SAT",
                                                       15,
                                                       false,
                                                       false,
                                                       {0xAC, 0xB0, 0x66, 0xA6, 0x82, 0xA8, 0x7E},
                                                       "VX3SAT-15"},
                                           AddressCase{"LongCallIsCutToSix",
                                                       "ABCDEFGH",
                                                       0,
                                                       false,
                                                       true,
                                                       {0x82, 0x84, 0x86, 0x88, 0x8A, 0x8C, 0x61},
                                                       "ABCDEF"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(UiHeader, IsBothAddressesThenControlAndPidWhereTheDecoderLooks) {
    const auto header = EncodeUiHeader("CQ", 0, "NOCALL", 5, true);
    EXPECT_EQ(Bytes(header.begin(), header.end()),
              (Bytes{0x86, 0xA2, 0x40, 0x40, 0x40, 0x40, 0xE0, 0x9C, 0x9E, 0x86, 0x82, 0x98, 0x98,
                     0x6B, 0x03, 0xF0}));
    // The leading zero byte takes the place of the KISS command byte, so the header lands at the
    // indices the decoder's constants name. With it, the frame ends exactly at kInformationFirst.
    Bytes frame{0x00};
    frame.insert(frame.end(), header.begin(), header.end());
    EXPECT_EQ(DecodeCall(frame, kDestinationFirst), "CQ");
    EXPECT_EQ(DecodeCall(frame, kSourceFirst), "NOCALL-5");
    EXPECT_EQ(frame[kControlIndex], kUiControl);
    EXPECT_EQ(frame[kPidIndex], kNoLayer3Pid);
    EXPECT_EQ(frame.size(), kInformationFirst);
    // Passing false as the last argument changes the seventh byte of the destination address,
    // compared with the first header above.
    EXPECT_EQ(EncodeUiHeader("CQ", 0, "NOCALL", 0, false)[kAddressLength - 1], 0x60);
}

// The source SSID here is 7, yet a bare "NOCALL" still matches. A shorter call that is a prefix
// does not, so the whole call is compared.
TEST(HasCall, ComparesTheCallButNotTheSsidNorTheLowBit) {
    const Bytes raw = TelemetryFrame(148, "NOCALL", 7).Raw();
    EXPECT_TRUE(HasCall(raw, kSourceFirst, "NOCALL"));
    EXPECT_FALSE(HasCall(raw, kSourceFirst, "NOCAL"));
    EXPECT_FALSE(HasCall(raw, kDestinationFirst, "NOCALL"));
    Bytes lowBits = raw;
    for (std::size_t k = 0; k < kCallLength; ++k) {
        // Sets bit 0 in every call byte of the source address; the match must still hold because
        // the compare ignores that bit.
        lowBits[kSourceFirst + k] |= 1;
    }
    EXPECT_TRUE(HasCall(lowBits, kSourceFirst, "NOCALL"));
    // Fourteen bytes leave the source address incomplete, so HasCall must fail instead of reading
    // beyond the buffer.
    EXPECT_FALSE(HasCall(Bytes(raw.begin(), raw.begin() + 14), kSourceFirst, "NOCALL"));
}

}  // namespace
}  // namespace veltara::decoding
