/*
 * Tests the conversions between reception times in UTC milliseconds and their text and binary
 * forms. Covered forms are the logger stamp, ISO 8601, SatNOGS export times, typed user input, and
 * civil dates counted in days from the epoch. Parameterised tables check that each form
 * round-trips into the others. They also pin the edges: the epoch, leap days, century years, leap
 * seconds, the four-digit-year limit and refused near-misses. Where a time falls out of range,
 * some functions refuse (nullopt or an empty string) while IsoUtcText clamps, and the tests fix
 * which does which.
 */
#include "decoding/time_stamp.h"

#include <gtest/gtest.h>

#include "stamp_forms.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace veltara::decoding {
namespace {

// One reception time in every form: each form must turn into every other.
struct FormsCase {
    // One row names the same instant in milliseconds, as a logger stamp, in ISO form and as its
    // hour:minute label.
    const char* name;
    std::int64_t milliseconds;
    std::string_view logger;
    std::string_view iso;
    std::string_view label;
};

// gtest uses this to print a failing parameter, so only the case name is shown.
void PrintTo(const FormsCase& c, std::ostream* os) {
    *os << c.name;
}

class TimeStampForms : public ::testing::TestWithParam<FormsCase> {};

TEST_P(TimeStampForms, EveryFormTurnsIntoEveryOther) {
    const FormsCase& c = GetParam();
    // Every row is at or after the epoch, so the cast to unsigned does not wrap.
    const auto ms = static_cast<std::uint64_t>(c.milliseconds);
    EXPECT_EQ(FormatUtcMilliseconds(ms), c.logger);
    EXPECT_EQ(StampMilliseconds(c.logger), c.milliseconds);
    // value_or(-1) turns a refused stamp into a value that fails the compare, instead of
    // dereferencing an empty optional.
    EXPECT_DOUBLE_EQ(StampSeconds(c.logger).value_or(-1), static_cast<double>(ms) / 1000.0);
    EXPECT_EQ(HourMinuteLabel(c.logger), c.label);
    EXPECT_EQ(FormatIso8601(c.milliseconds), c.iso);
    EXPECT_EQ(ParseIso8601(c.iso), c.milliseconds);
    // Every row also round-trips through the 8-byte binary stamp.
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

// Past the last millisecond of year 9999, both text forms are refused. The ISO form also refuses
// any time before the epoch.
TEST(TimeStampForms, NoTextPastTheFourDigitYearsOrBeforeTheEpochInIso) {
    EXPECT_EQ(FormatUtcMilliseconds(kLastFourDigitYearMilliseconds + 1), std::nullopt);
    EXPECT_EQ(FormatIso8601(static_cast<std::int64_t>(kLastFourDigitYearMilliseconds) + 1),
              std::nullopt);
    EXPECT_EQ(FormatIso8601(-1), std::nullopt);
}

// Stamps as stations, other tools and older loggers write them: the one table of stamp forms,
// which the archive's and the SiDS sender's tests read too.
using testing::StampForm;

class StampTexts : public ::testing::TestWithParam<StampForm> {};

TEST_P(StampTexts, GiveOneTimeAndLabelByTheStampGrammar) {
    const StampForm& c = GetParam();
    EXPECT_EQ(StampMilliseconds(c.stamp), c.milliseconds);
    // A stamp gives seconds exactly when it gives milliseconds.
    EXPECT_EQ(StampSeconds(c.stamp).has_value(), c.milliseconds.has_value());
    if (c.milliseconds) {
        // The chart's seconds are the same time, with the fraction's digits past the third.
        EXPECT_NEAR(StampSeconds(c.stamp).value_or(0), static_cast<double>(*c.milliseconds) / 1e3,
                    1e-3);
    }
    EXPECT_EQ(HourMinuteLabel(c.stamp), c.label);
    ReceptionTimeReader reader;
    EXPECT_EQ(reader.Read(c.stamp), c.milliseconds);
    // ParseStampTime accepts whatever has a label, including a time with no date. hasDate is set
    // only for stamps that also give milliseconds.
    const auto t = ParseStampTime(c.stamp);
    EXPECT_EQ(t.has_value(), c.label.has_value());
    EXPECT_EQ(t && t->hasDate, c.milliseconds.has_value());
}

INSTANTIATE_TEST_SUITE_P(Stamps, StampTexts, ::testing::ValuesIn(testing::kStampForms),
                         [](const auto& p) { return std::string(p.param.name); });

struct ConversionCase {
    const char* name;
    std::string_view text;
    // nullopt marks a text that must be refused.
    std::optional<std::string> result;  // nothing: refused
};

void PrintTo(const ConversionCase& c, std::ostream* os) {
    *os << c.name;
}

class SatnogsTimes : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(SatnogsTimes, BecomeTheLoggersStamp) {
    // StampFromSatnogsTime accepts only "YYYY-MM-DD HH:MM:SS" exactly, and appends ".000 UTC".
    EXPECT_EQ(StampFromSatnogsTime(GetParam().text), GetParam().result);
}

// Unlike ParseExportLine, this conversion keeps a time before the epoch. It refuses a fraction, a
// "T", a zone, a sign or an impossible day.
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

// The trailing "Z" and the "T" are both required, and any offset is refused. Fraction digits past
// the third are cut off, not rounded: .250999 gives 250. A "." with no digits after it is refused.
TEST(Iso8601, ReadsOnlyTheUtcFormWithAnyFractionLength) {
    EXPECT_EQ(ParseIso8601("2026-03-16T08:09:30Z"), 1773648570000);
    EXPECT_EQ(ParseIso8601("2026-03-16T08:09:30.5Z"), 1773648570500);
    EXPECT_EQ(ParseIso8601("2026-03-16T08:09:30.250999Z"), 1773648570250);
    EXPECT_EQ(ParseIso8601("2026-03-16T08:09:30.250"), std::nullopt);
    EXPECT_EQ(ParseIso8601("2026-03-16 08:09:30.250Z"), std::nullopt);
    EXPECT_EQ(ParseIso8601("2026-03-16T08:09:30.250+01:00"), std::nullopt);
    EXPECT_EQ(ParseIso8601("2026-03-16T08:09:30.Z"), std::nullopt);
}

// A stamp is 8 bytes in big-endian order, and its first byte must be zero. The first array passes
// even with "UTC" inside it. Text that starts with a digit character fails, and seven bytes are
// too short.
TEST(BinaryTimeStamps, AreEightBytesWithALeadingZero) {
    const std::uint8_t utcInside[] = {0x00, 0x00, 0x01, 0x8E, 'U', 'T', 'C', 0x00};
    EXPECT_TRUE(IsBinaryTimeStamp(utcInside));
    EXPECT_EQ(ReadBinaryTimeStamp(utcInside), 0x0000018E55544300u);
    const std::uint8_t text[] = {'1', '2', ' ', 'U', 'T', 'C', ';', 'x'};
    EXPECT_FALSE(IsBinaryTimeStamp(text));
    const std::uint8_t seven[] = {0, 0, 1, 2, 3, 4, 5};
    EXPECT_FALSE(IsBinaryTimeStamp(seven));
    EXPECT_EQ(ReadBinaryTimeStamp(seven), std::nullopt);
    // Encoding writes the most significant byte first, so 0x0102030405060708 becomes 1, 2, ..., 8.
    EXPECT_EQ(EncodeBinaryTimeStamp(0x0102030405060708u),
              (std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
}

constexpr std::int64_t k20260314At081502 = 1773476102000;  // 2026-03-14 08:15:02 UTC

TEST(ReceptionTime, EveryTextTheDecoderWritesForABinaryStampReadsBackToItsMilliseconds) {
    // The values run from the epoch to kLastFourDigitYearMilliseconds, the last time the stamp
    // text can hold.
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
    // Every expected text has length kIsoUtcLength, the fixed 24-character form
    // "YYYY-MM-DDTHH:MM:SS.mmmZ".
    EXPECT_EQ(GetParam().text.size(), kIsoUtcLength);
}

// Unlike FormatIso8601, IsoUtcText writes times before the epoch. Times outside years 0000 to 9999
// are clamped to the first or last millisecond of that range.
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

// Repeated, empty and changed texts each give their own time. An empty text gives nullopt.
TEST(ReceptionTime, TheReaderGivesEachTextItsOwnTimeWhetherRepeatedOrNot) {
    ReceptionTimeReader reader;
    EXPECT_EQ(reader.Read("2026-03-14 08:15:02.250 UTC"), k20260314At081502 + 250);
    EXPECT_EQ(reader.Read("2026-03-14 08:15:02.250 UTC"), k20260314At081502 + 250);
    EXPECT_EQ(reader.Read(""), std::nullopt);
    EXPECT_EQ(reader.Read("2026-03-14 08:15:03.250 UTC"), k20260314At081502 + 1250);
    // The same bytes in another buffer, as the decoder's current stamp is reused.
    std::string buffer = "2026-03-14 08:15:03.250 UTC";
    EXPECT_EQ(reader.Read(buffer), k20260314At081502 + 1250);
    // Index 18 holds the units digit of the seconds. Changing it from '3' to '4' in the same
    // buffer must give 08:15:04.250, which is k20260314At081502 + 2250.
    buffer[18] = '4';
    EXPECT_EQ(reader.Read(buffer), k20260314At081502 + 2250);
}

// Times typed by a person: Go to time, --from/--to and the web view's from= and to=.
constexpr std::int64_t k20260314 = 1773446400000;  // 2026-03-14 00:00 UTC

struct InputCase {
    const char* name;
    std::string_view text;
    std::optional<std::int64_t> milliseconds;  // nothing: refused
    // timeOfDayOnly is true for rows that have no date, which then need a reference day.
    bool timeOfDayOnly = false;
};

void PrintTo(const InputCase& c, std::ostream* os) {
    *os << c.name;
}

class UtcInputs : public ::testing::TestWithParam<InputCase> {};

TEST_P(UtcInputs, AreReadAsOneGrammar) {
    const InputCase& c = GetParam();
    // A time of day alone is taken on the day of any time of that day.
    const auto input = ParseUtcInput(c.text, k20260314 + 45'296'789);
    ASSERT_EQ(input.has_value(), c.milliseconds.has_value());
    if (input) {
        EXPECT_EQ(input->milliseconds, *c.milliseconds);
        EXPECT_EQ(input->timeOfDayOnly, c.timeOfDayOnly);
    }
    // Without a day only a text with a date gives a time.
    const auto alone = ParseUtcInput(c.text);
    // With no reference time, a row without a date must be refused even when it is valid.
    EXPECT_EQ(alone.has_value(), c.milliseconds && !c.timeOfDayOnly);
}

// (8 × 60 + 15) × 60,000 = 29,700,000 ms after midnight, which is 08:15:00 on 2026-03-14.
constexpr std::int64_t k0815 = k20260314 + (8 * 60 + 15) * 60'000;

// Second 60 is read as the first second of the next minute. An hour of 24, a second of 61,
// one-digit hours, offsets, empty fractions and day-first dates are refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, UtcInputs,
    ::testing::Values(InputCase{"DateAloneIsMidnight", "2026-03-14", k20260314},
                      InputCase{"Minutes", "2026-03-14 08:15", k0815},
                      InputCase{"Seconds", "2026-03-14 08:15:02", k0815 + 2000},
                      InputCase{"TInsteadOfTheSpace", "2026-03-14T08:15:02", k0815 + 2000},
                      InputCase{"BlanksAround", "  2026-03-14 \t 08:15  ", k0815},
                      InputCase{"MillisecondsAndZ", "2026-03-14T08:15:02.250Z", k0815 + 2250},
                      InputCase{"MinutesAndZ", "2026-03-14T08:15Z", k0815},
                      InputCase{"TenthsOnly", "2026-03-14T08:15:02.2", k0815 + 2200},
                      InputCase{"DigitsPastMillisecondsCut", "2026-03-14T08:15:02.2509",
                                k0815 + 2250},
                      InputCase{"RecordsStamp", "2026-03-14 08:15:02.250 UTC", k0815 + 2250},
                      InputCase{"DayFirstDateIsNotTaken", "14.03.2026 08:15", std::nullopt},
                      InputCase{"LeapSecondAsInStamps", "2026-03-14 08:15:60", k0815 + 60'000},
                      InputCase{"Epoch", "1970-01-01 00:00:00", 0},
                      InputCase{"TimeOfDay", "08:15", k0815, true},
                      InputCase{"TimeOfDayWithSeconds", " 08:15:02 ", k0815 + 2000, true},
                      InputCase{"TimeOfDayWithZone", "08:15:02 UTC", k0815 + 2000, true},
                      InputCase{"OneDigitHour", "2026-03-14 8:15", std::nullopt},
                      InputCase{"HourOnly", "2026-03-14T08", std::nullopt},
                      InputCase{"DayThatDoesNotExist", "2026-02-30 08:15", std::nullopt},
                      InputCase{"Hour24", "2026-03-14 24:00", std::nullopt},
                      InputCase{"Second61", "2026-03-14 08:15:61", std::nullopt},
                      InputCase{"ZoneWithoutATime", "2026-03-14Z", std::nullopt},
                      InputCase{"Offset", "2026-03-14T08:15:02+01", std::nullopt},
                      InputCase{"EmptyFraction", "2026-03-14T08:15:02.", std::nullopt},
                      InputCase{"GluedTime", "2026-03-1408:15", std::nullopt},
                      InputCase{"StationPrefix", "rx 2026-03-14 08:15", std::nullopt},
                      InputCase{"Empty", "", std::nullopt}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(UtcInputs, ATimeOfDayAloneIsTakenOnTheUtcDayOfTimesBeforeTheEpochToo) {
    // The reference of -1 falls on the UTC day 1969-12-31. Adding 23:59:60 gives 86,400,000 ms,
    // which carries into the epoch.
    const auto input = ParseUtcInput("23:59:60", -1);  // 1969-12-31 23:59:59.999
    ASSERT_TRUE(input);
    EXPECT_EQ(input->milliseconds, 0);  // the leap second carries into 1970
}

// Days and civil dates, both ways: the program's only date arithmetic.
TEST(CivilDates, KnownDaysAndEveryDayOfTheFourDigitYearsBothWays) {
    // -719528 is day 0000-01-01 and 2932896 is 9999-12-31, the range the loop walks.
    EXPECT_EQ(DaysFromCivil(1970, 1, 1), 0);
    EXPECT_EQ(DaysFromCivil(2000, 3, 1), 11017);
    EXPECT_EQ(DaysFromCivil(1969, 12, 31), -1);
    EXPECT_EQ(DaysFromCivil(0, 1, 1), -719528);
    EXPECT_EQ(DaysFromCivil(9999, 12, 31), 2932896);
    // The start is the day before year 0 begins, so the first step of the loop is a move into a
    // new year.
    CivilDate previous = CivilFromDays(-719529);
    EXPECT_EQ(previous.year, -1);
    EXPECT_EQ(previous.month, 12);
    EXPECT_EQ(previous.day, 31);
    for (std::int64_t day = -719528; day <= 2932896; ++day) {
        const CivilDate d = CivilFromDays(day);
        // Each day is the one after the day before it, by the Gregorian months.
        const bool nextDay =
            d.year == previous.year && d.month == previous.month && d.day == previous.day + 1;
        const bool nextMonth =
            d.year == previous.year && d.month == previous.month + 1 && d.day == 1;
        const bool nextYear = d.year == previous.year + 1 && d.month == 1 && d.day == 1 &&
                              previous.month == 12 && previous.day == 31;
        // Year 0 is a leap year by the rule for years divisible by 400. The leap year is taken
        // from the new day, and that is enough, because February moves to March only within one
        // year.
        const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
        const int monthEnd = previous.month == 2 ? (leap ? 29 : 28)
                             : previous.month == 4 || previous.month == 6 || previous.month == 9 ||
                                     previous.month == 11
                                 ? 30
                                 : 31;
        // Each of about 3.65 million days must follow its predecessor by one day, one month end or
        // one year end. It must also map back to its own day number.
        if (!(nextDay || (nextMonth && previous.day == monthEnd) || nextYear) ||
            DaysFromCivil(d.year, d.month, d.day) != day) {
            ADD_FAILURE() << "day " << day << ": " << d.year << "-" << d.month << "-" << d.day;
            // The first failure ends the loop, so one broken conversion does not report millions
            // of failures.
            break;
        }
        previous = d;
    }
}

// StampText gives an empty string where FormatUtcMilliseconds would give nullopt. It writes times
// before the epoch, so -500 becomes 23:59:59.500 on the day before. Times outside years 0000 to
// 9999 are refused.
TEST(StampTextForms, TheArchivesTextIsTheLoggersWithOrWithoutMilliseconds) {
    EXPECT_EQ(StampText(1773648570250, true), "2026-03-16 08:09:30.250 UTC");
    EXPECT_EQ(StampText(1773648570250, false), "2026-03-16 08:09:30 UTC");
    EXPECT_EQ(StampText(-500, true), "1969-12-31 23:59:59.500 UTC");
    EXPECT_EQ(StampText(static_cast<std::int64_t>(kLastFourDigitYearMilliseconds) + 1, true), "");
    EXPECT_EQ(StampText(DaysFromCivil(0, 1, 1) * 86'400'000 - 1, false), "");
}

}  // namespace
}  // namespace veltara::decoding
