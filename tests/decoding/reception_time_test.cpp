// Reception times read from time stamp texts and written as ISO 8601.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "decoding/conversions.h"
#include "decoding/reception_time.h"

namespace veltara::decoding {
namespace {

constexpr std::int64_t k20260314At081502 = 1773476102000;  // 2026-03-14 08:15:02 UTC

// milliseconds counts from the Unix epoch and is unset when the text gives no time.
struct ReadCase {
    const char* name;
    std::string text;
    std::optional<std::int64_t> milliseconds;
};

std::ostream& operator<<(std::ostream& os, const ReadCase& c) {
    return os << c.name;
}

class ReceptionTimeRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReceptionTimeRead, GivesTheTimeBeforeUtcOrNothing) {
    EXPECT_EQ(ReceptionMilliseconds(GetParam().text), GetParam().milliseconds);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ReceptionTimeRead,
    ::testing::Values(
        ReadCase{"LoggerText", "2026-03-14 08:15:02.250 UTC", k20260314At081502 + 250},
        ReadCase{"NoFraction", "2026-03-14 08:15:02 UTC", k20260314At081502},
        ReadCase{"OneFractionDigitIsTenths", "2026-03-14 08:15:02.2 UTC", k20260314At081502 + 200},
        ReadCase{"DigitsPastMillisecondsAreCutOff", "2026-03-14 08:15:02.250999 UTC",
                 k20260314At081502 + 250},
        ReadCase{"WordsBeforeTheDate", "RX 2026-03-14 08:15:02.250 UTC", k20260314At081502 + 250},
        ReadCase{"LeapDay", "2024-02-29 23:59:59.999 UTC", 1709251199999},
        ReadCase{"BeforeTheEpoch", "1969-12-31 23:59:59.500 UTC", -500},
        ReadCase{"Empty", "", std::nullopt},
        ReadCase{"NoUtc", "2026-03-14 08:15:02.250", std::nullopt},
        ReadCase{"UtcWithoutSpace", "2026-03-14 08:15:02.250UTC", std::nullopt},
        ReadCase{"NoDate", "08:15:02.250 UTC", std::nullopt},
        ReadCase{"MonthThirteen", "2026-13-14 08:15:02.250 UTC", std::nullopt},
        ReadCase{"Hour24", "2026-03-14 24:00:00 UTC", std::nullopt},
        ReadCase{"CommaFraction", "2026-03-14 08:15:02,250 UTC", std::nullopt},
        ReadCase{"SignInANumber", "2026-03-14 08:+5:02 UTC", std::nullopt}),
    [](const auto& p) { return std::string(p.param.name); });

// Milliseconds to text and back must be lossless, from the epoch up to
// kLastFourDigitYearMilliseconds.
TEST(ReceptionTime, EveryTextTheDecoderWritesForABinaryStampReadsBackToItsMilliseconds) {
    for (const std::uint64_t ms :
         {std::uint64_t{0}, std::uint64_t{951782400000}, std::uint64_t{1582977600123},
          std::uint64_t{1773476102250}, kLastFourDigitYearMilliseconds}) {
        const auto text = FormatUtcMilliseconds(ms);
        ASSERT_TRUE(text);
        EXPECT_EQ(ReceptionMilliseconds(*text), static_cast<std::int64_t>(ms)) << *text;
    }
}

struct IsoCase {
    const char* name;
    std::int64_t milliseconds;
    std::string text;
};

std::ostream& operator<<(std::ostream& os, const IsoCase& c) {
    return os << c.name;
}

class IsoUtc : public ::testing::TestWithParam<IsoCase> {};

TEST_P(IsoUtc, WritesDateTimeMillisecondsAndZ) {
    EXPECT_EQ(IsoUtcText(GetParam().milliseconds), GetParam().text);
    // Every text has the fixed length kIsoUtcLength, so times outside years 0 to 9999 are clamped
    // to that span's first or last millisecond.
    EXPECT_EQ(GetParam().text.size(), kIsoUtcLength);
}

INSTANTIATE_TEST_SUITE_P(
    Times, IsoUtc,
    ::testing::Values(
        IsoCase{"Epoch", 0, "1970-01-01T00:00:00.000Z"},
        IsoCase{"Pass", 1773648570250, "2026-03-16T08:09:30.250Z"},
        IsoCase{"LeapDay", 1709251199999, "2024-02-29T23:59:59.999Z"},
        IsoCase{"LastMillisecondBeforeTheEpoch", -1, "1969-12-31T23:59:59.999Z"},
        IsoCase{"PastYear9999IsClampedToItsEnd", 253402300800000, "9999-12-31T23:59:59.999Z"},
        IsoCase{"BeforeYear0IsClampedToItsStart", -62167219200001, "0000-01-01T00:00:00.000Z"}),
    [](const auto& p) { return std::string(p.param.name); });

// The reader must go by a text's bytes, not by the buffer holding it. Index 18 is the last digit
// of the seconds, so changing it from 3 to 4 moves the result from +1250 to +2250 ms.
TEST(ReceptionTime, TheReaderGivesEachTextItsOwnTimeWhetherRepeatedOrNot) {
    ReceptionTimeReader reader;
    EXPECT_EQ(reader.Read("2026-03-14 08:15:02.250 UTC"), k20260314At081502 + 250);
    EXPECT_EQ(reader.Read("2026-03-14 08:15:02.250 UTC"), k20260314At081502 + 250);
    EXPECT_EQ(reader.Read(""), std::nullopt);
    EXPECT_EQ(reader.Read("2026-03-14 08:15:03.250 UTC"), k20260314At081502 + 1250);
    // The same bytes in another buffer, as the decoder's current stamp is reused.
    std::string buffer = "2026-03-14 08:15:03.250 UTC";
    EXPECT_EQ(reader.Read(buffer), k20260314At081502 + 1250);
    buffer[18] = '4';
    EXPECT_EQ(reader.Read(buffer), k20260314At081502 + 2250);
}

}  // namespace
}  // namespace veltara::decoding
