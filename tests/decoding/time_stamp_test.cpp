#include "decoding/time_stamp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace veltara::decoding {
namespace {

// One reception time in every form: each form must turn into every other.
struct FormsCase {
    const char* name;
    std::int64_t milliseconds;
    std::string_view logger;
    std::string_view iso;
    std::string_view label;
};

void PrintTo(const FormsCase& c, std::ostream* os) {
    *os << c.name;
}

class TimeStampForms : public ::testing::TestWithParam<FormsCase> {};

TEST_P(TimeStampForms, EveryFormTurnsIntoEveryOther) {
    const FormsCase& c = GetParam();
    const auto ms = static_cast<std::uint64_t>(c.milliseconds);
    EXPECT_EQ(FormatUtcMilliseconds(ms), c.logger);
    EXPECT_EQ(StampMilliseconds(c.logger), c.milliseconds);
    EXPECT_DOUBLE_EQ(StampSeconds(c.logger).value_or(-1), static_cast<double>(ms) / 1000.0);
    EXPECT_EQ(HourMinuteLabel(c.logger), c.label);
    EXPECT_EQ(FormatIso8601(c.milliseconds), c.iso);
    EXPECT_EQ(ParseIso8601(c.iso), c.milliseconds);
    const auto binary = EncodeBinaryTimeStamp(ms);
    EXPECT_TRUE(IsBinaryTimeStamp(binary));
    EXPECT_EQ(ReadBinaryTimeStamp(binary), ms);
}

INSTANTIATE_TEST_SUITE_P(
    Times, TimeStampForms,
    ::testing::Values(FormsCase{"Epoch", 0, "1970-01-01 00:00:00.000 UTC",
                                "1970-01-01T00:00:00.000Z", "00:00"},
                      FormsCase{"LoggerSample", 1773476102250, "2026-03-14 08:15:02.250 UTC",
                                "2026-03-14T08:15:02.250Z", "08:15"},
                      FormsCase{"LastMillisecondOfTheCentury", 946684799999,
                                "1999-12-31 23:59:59.999 UTC", "1999-12-31T23:59:59.999Z", "23:59"},
                      FormsCase{"LeapDay", 1582977600123, "2020-02-29 12:00:00.123 UTC",
                                "2020-02-29T12:00:00.123Z", "12:00"},
                      FormsCase{"AfterTheFebruaryOfACenturyThatIsNoLeapYear", 4107542400000,
                                "2100-03-01 00:00:00.000 UTC", "2100-03-01T00:00:00.000Z", "00:00"},
                      FormsCase{"LastFourDigitYear", 253402300799999, "9999-12-31 23:59:59.999 UTC",
                                "9999-12-31T23:59:59.999Z", "23:59"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(TimeStampForms, NoTextPastTheFourDigitYearsOrBeforeTheEpochInIso) {
    EXPECT_EQ(FormatUtcMilliseconds(kLastFourDigitYearMilliseconds + 1), std::nullopt);
    EXPECT_EQ(FormatIso8601(static_cast<std::int64_t>(kLastFourDigitYearMilliseconds) + 1),
              std::nullopt);
    EXPECT_EQ(FormatIso8601(-1), std::nullopt);
}

// Stamps as other tools and older loggers write them.
struct StampCase {
    const char* name;
    std::string_view stamp;
    std::optional<std::int64_t> milliseconds;  // nothing: no reception time
    std::optional<std::string> label;          // nothing: no time of day
};

void PrintTo(const StampCase& c, std::ostream* os) {
    *os << c.name;
}

class StampTexts : public ::testing::TestWithParam<StampCase> {};

TEST_P(StampTexts, GiveTheTimeBeforeTheirFirstUtc) {
    const StampCase& c = GetParam();
    EXPECT_EQ(StampMilliseconds(c.stamp), c.milliseconds);
    EXPECT_EQ(StampSeconds(c.stamp).has_value(), c.milliseconds.has_value());
    EXPECT_EQ(HourMinuteLabel(c.stamp), c.label);
}

INSTANTIATE_TEST_SUITE_P(
    Stamps, StampTexts,
    ::testing::Values(
        StampCase{"WithTheFrequencyAfterIt", "2026-03-16 08:09:30.250 UTC;437.425 MHz",
                  1773648570250, "08:09"},
        StampCase{"TextBeforeTheDate", "rx 2026-03-16 08:09:30.250 UTC", 1773648570250, "08:09"},
        StampCase{"WholeSeconds", "2026-03-16 08:09:30 UTC", 1773648570000, "08:09"},
        StampCase{"NineFractionDigitsCutToMilliseconds", "2026-03-16 08:09:30.250999999 UTC",
                  1773648570250, "08:09"},
        StampCase{"OnlyTheFirstUtcCounts", "2026-03-16 08:09:30.250 UTC UTC", 1773648570250,
                  "08:09"},
        StampCase{"ALeapSecondIsTheNextMinutesFirst", "2026-03-16 08:09:60 UTC", 1773648600000,
                  "08:09"},
        StampCase{"TimeOfDayWithoutADate", "08:15:02.250 UTC", std::nullopt, "08:15"},
        StampCase{"DayFirstDateWithPoints", "16.03.2026 08:25:00.000 UTC", std::nullopt, "08:25"},
        StampCase{"OneDigitHour", "8:15:02.250 UTC", std::nullopt, std::nullopt},
        StampCase{"NoUtc", "2026-03-16 08:09:30.250 GMT", std::nullopt, std::nullopt},
        StampCase{"LowerCaseUtc", "2026-03-16 08:09:30.250 utc", std::nullopt, std::nullopt},
        StampCase{"UtcWithoutASpace", "2026-03-16 08:09:30.250UTC", std::nullopt, std::nullopt},
        StampCase{"Empty", "", std::nullopt, std::nullopt},
        StampCase{"Month13", "2026-13-16 08:09:30.250 UTC", std::nullopt, std::nullopt},
        StampCase{"February29OfACommonYear", "2026-02-29 08:09:30 UTC", std::nullopt, std::nullopt},
        StampCase{"Hour24", "2026-03-16 24:09:30.250 UTC", std::nullopt, std::nullopt},
        StampCase{"LetterInTheTime", "2026-03-16 08:O9:30.250 UTC", std::nullopt, std::nullopt},
        StampCase{"TenFractionDigits", "2026-03-16 08:09:30.2500000000 UTC", std::nullopt,
                  std::nullopt}),
    [](const auto& p) { return std::string(p.param.name); });

struct ConversionCase {
    const char* name;
    std::string_view text;
    std::optional<std::string> result;  // nothing: refused
};

void PrintTo(const ConversionCase& c, std::ostream* os) {
    *os << c.name;
}

class SatnogsTimes : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(SatnogsTimes, BecomeTheLoggersStamp) {
    EXPECT_EQ(StampFromSatnogsTime(GetParam().text), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    Exports, SatnogsTimes,
    ::testing::Values(
        ConversionCase{"Plain", "2026-03-16 08:09:30", "2026-03-16 08:09:30.000 UTC"},
        ConversionCase{"BeforeTheEpoch", "1969-12-31 23:59:59", "1969-12-31 23:59:59.000 UTC"},
        ConversionCase{"LeapDay", "2024-02-29 00:00:00", "2024-02-29 00:00:00.000 UTC"},
        ConversionCase{"WithAFraction", "2026-03-16 08:09:30.250", std::nullopt},
        ConversionCase{"IsoSeparator", "2026-03-16T08:09:30", std::nullopt},
        ConversionCase{"WithAZone", "2026-03-16 08:09:30Z", std::nullopt},
        ConversionCase{"ADayThatDoesNotExist", "2026-04-31 08:09:30", std::nullopt},
        ConversionCase{"SignInTheYear", "+026-03-16 08:09:30", std::nullopt},
        ConversionCase{"Empty", "", std::nullopt}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Iso8601, ReadsOnlyTheUtcFormWithAnyFractionLength) {
    EXPECT_EQ(ParseIso8601("2026-03-16T08:09:30Z"), 1773648570000);
    EXPECT_EQ(ParseIso8601("2026-03-16T08:09:30.5Z"), 1773648570500);
    EXPECT_EQ(ParseIso8601("2026-03-16T08:09:30.250999Z"), 1773648570250);
    EXPECT_EQ(ParseIso8601("2026-03-16T08:09:30.250"), std::nullopt);
    EXPECT_EQ(ParseIso8601("2026-03-16 08:09:30.250Z"), std::nullopt);
    EXPECT_EQ(ParseIso8601("2026-03-16T08:09:30.250+01:00"), std::nullopt);
    EXPECT_EQ(ParseIso8601("2026-03-16T08:09:30.Z"), std::nullopt);
}

TEST(BinaryTimeStamps, AreEightBytesWithALeadingZero) {
    const std::uint8_t utcInside[] = {0x00, 0x00, 0x01, 0x8E, 'U', 'T', 'C', 0x00};
    EXPECT_TRUE(IsBinaryTimeStamp(utcInside));
    EXPECT_EQ(ReadBinaryTimeStamp(utcInside), 0x0000018E55544300u);
    const std::uint8_t text[] = {'1', '2', ' ', 'U', 'T', 'C', ';', 'x'};
    EXPECT_FALSE(IsBinaryTimeStamp(text));
    const std::uint8_t seven[] = {0, 0, 1, 2, 3, 4, 5};
    EXPECT_FALSE(IsBinaryTimeStamp(seven));
    EXPECT_EQ(ReadBinaryTimeStamp(seven), std::nullopt);
    EXPECT_EQ(EncodeBinaryTimeStamp(0x0102030405060708u),
              (std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// Reception times of records read from their stamp texts, and written as ISO 8601 for the
// exports.
constexpr std::int64_t k20260314At081502 = 1773476102000;  // 2026-03-14 08:15:02 UTC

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
    EXPECT_EQ(StampMilliseconds(GetParam().text), GetParam().milliseconds);
    ReceptionTimeReader reader;
    EXPECT_EQ(reader.Read(GetParam().text), GetParam().milliseconds);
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
        ReadCase{"DayTheMonthHasNot", "2026-02-30 08:15:02.250 UTC", std::nullopt},
        ReadCase{"Hour24", "2026-03-14 24:00:00 UTC", std::nullopt},
        ReadCase{"CommaFraction", "2026-03-14 08:15:02,250 UTC", std::nullopt},
        ReadCase{"SignInANumber", "2026-03-14 08:+5:02 UTC", std::nullopt}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ReceptionTime, EveryTextTheDecoderWritesForABinaryStampReadsBackToItsMilliseconds) {
    for (const std::uint64_t ms :
         {std::uint64_t{0}, std::uint64_t{951782400000}, std::uint64_t{1582977600123},
          std::uint64_t{1773476102250}, kLastFourDigitYearMilliseconds}) {
        const auto text = FormatUtcMilliseconds(ms);
        ASSERT_TRUE(text);
        EXPECT_EQ(StampMilliseconds(*text), static_cast<std::int64_t>(ms)) << *text;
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
