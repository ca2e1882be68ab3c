// Time stamps as stations write them, with the reception time and the record-axis label each
// gives. One table for every reader of stamps (the chart's, the archive's, the SiDS sender's):
// they all must give every stamp the same time.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string_view>

namespace veltara::testing {

struct StampForm {
    const char* name;
    std::string_view stamp;
    std::optional<std::int64_t> milliseconds;  // nothing: no reception time
    std::optional<std::string_view> label;     // nothing: no time of day
};

inline void PrintTo(const StampForm& form, std::ostream* os) {
    *os << form.name;
}

// 2026-03-16 08:09:30.250 UTC and 2026-03-14 08:15:02 UTC.
inline constexpr std::int64_t kStampFormsAt0809 = 1773648570250;
inline constexpr std::int64_t kStampFormsAt0815 = 1773476102000;

inline constexpr StampForm kStampForms[] = {
    // The logger's own form and what stations add to it.
    {"LoggerForm", "2026-03-16 08:09:30.250 UTC", kStampFormsAt0809, "08:09"},
    {"WithTheFrequencyAfterIt", "2026-03-16 08:09:30.250 UTC;437.425 MHz", kStampFormsAt0809,
     "08:09"},
    {"ReceptionFieldsAfterIt", "2026-03-16 08:09:30.250 UTC;437.425 MHz;+9800 Hz;-128 dBm",
     kStampFormsAt0809, "08:09"},
    {"ReceptionFieldsAfterASpace", "2026-03-16 08:09:30.250 UTC 437.425 MHz -128 dBm",
     kStampFormsAt0809, "08:09"},
    {"TextBeforeTheDate", "rx 2026-03-16 08:09:30.250 UTC", kStampFormsAt0809, "08:09"},
    {"StationPrefix", "DL0VLT-2: 2026-03-16 08:09:30.250 UTC", kStampFormsAt0809, "08:09"},
    {"TBetweenDateAndTime", "2026-03-16T08:09:30.250 UTC", kStampFormsAt0809, "08:09"},
    {"TBetweenDateAndTimeAfterAPrefix", "rx 2026-03-16T08:09:30.250 UTC", kStampFormsAt0809,
     "08:09"},
    {"DayFirstDateWithPoints", "16.03.2026 08:25:00.000 UTC", 1773649500000, "08:25"},
    {"DayFirstDateAfterAPrefix", "DL0VLT 16.03.2026 08:09:30.250 UTC", kStampFormsAt0809, "08:09"},
    {"WholeSeconds", "2026-03-16 08:09:30 UTC", kStampFormsAt0809 - 250, "08:09"},
    {"OneFractionDigitIsTenths", "2026-03-14 08:15:02.2 UTC", kStampFormsAt0815 + 200, "08:15"},
    {"NineFractionDigitsCutToMilliseconds", "2026-03-16 08:09:30.250999999 UTC", kStampFormsAt0809,
     "08:09"},
    {"TenFractionDigitsCutToMilliseconds", "2026-03-16 08:09:30.2509999999 UTC", kStampFormsAt0809,
     "08:09"},
    {"UtcWithoutASpace", "2026-03-16 08:09:30.250UTC", kStampFormsAt0809, "08:09"},
    {"TwoSpacesBeforeUtc", "2026-03-16 08:09:30.250  UTC", kStampFormsAt0809, "08:09"},
    {"LeapDay", "2024-02-29 23:59:59.999 UTC", 1709251199999, "23:59"},
    {"BeforeTheEpoch", "1969-12-31 23:59:59.500 UTC", -500, "23:59"},
    // A leap second is the first second of the next minute, whatever the minute.
    {"LeapSecondIsTheNextMinutesFirst", "2026-03-16 08:09:60 UTC", 1773648600000, "08:09"},
    {"LeapSecondAtTheEndOfAYear", "2016-12-31 23:59:60.500 UTC", 1483228800500, "23:59"},
    {"Second61", "2026-03-16 08:09:61 UTC", std::nullopt, std::nullopt},
    // Which "UTC" counts.
    {"OnlyTheFirstUtcCounts", "2026-03-16 08:09:30.250 UTC UTC", kStampFormsAt0809, "08:09"},
    {"AUtcThatEndsNoTimeIsPassedOver", "UTC 2026-03-16 08:09:30.250 UTC", kStampFormsAt0809,
     "08:09"},
    {"UtcInAPrefixWordIsNoZone", "UTC-LOGGER 2026-03-16 08:09:30.250 UTC", kStampFormsAt0809,
     "08:09"},
    {"AnOffsetMakesItAnotherZone", "2026-03-16 08:09:30.250 UTC+2", std::nullopt, std::nullopt},
    {"ALongerZoneName", "2026-03-16 08:09:30.250 UTCX", std::nullopt, std::nullopt},
    {"UtcOnlyAfterASemicolon", "2026-03-16 08:00:50;UTC", std::nullopt, std::nullopt},
    // A time of day without a date labels its records but gives them no reception time.
    {"TimeOfDayWithoutADate", "08:15:02.250 UTC", std::nullopt, "08:15"},
    {"TimeOfDayAfterAPrefix", "DL0VLT 08:15:02.250 UTC", std::nullopt, "08:15"},
    {"ADateInAnotherOrderIsNoDate", "2026/03/16 08:09:30.250 UTC", std::nullopt, "08:09"},
    // Texts that give nothing.
    {"OneDigitHour", "8:15:02.250 UTC", std::nullopt, std::nullopt},
    {"NoUtc", "2026-03-16 08:09:30.250 GMT", std::nullopt, std::nullopt},
    {"NoZoneAtAll", "2026-03-14 08:15:02.250", std::nullopt, std::nullopt},
    {"LowerCaseUtc", "2026-03-16 08:09:30.250 utc", std::nullopt, std::nullopt},
    {"Empty", "", std::nullopt, std::nullopt},
    {"Month13", "2026-13-16 08:09:30.250 UTC", std::nullopt, std::nullopt},
    {"DayTheMonthHasNot", "2026-02-30 08:15:02.250 UTC", std::nullopt, std::nullopt},
    {"February29OfACommonYear", "2026-02-29 08:09:30 UTC", std::nullopt, std::nullopt},
    {"DayFirstDateThatDoesNotExist", "31.04.2026 08:09:30 UTC", std::nullopt, std::nullopt},
    {"Hour24", "2026-03-16 24:09:30.250 UTC", std::nullopt, std::nullopt},
    {"LetterInTheTime", "2026-03-16 08:O9:30.250 UTC", std::nullopt, std::nullopt},
    {"PointWithoutDigits", "2026-03-16 08:09:30. UTC", std::nullopt, std::nullopt},
    {"CommaFraction", "2026-03-14 08:15:02,250 UTC", std::nullopt, std::nullopt},
    {"SignInANumber", "2026-03-14 08:+5:02 UTC", std::nullopt, std::nullopt},
    {"TWithoutATime", "2026-03-16T UTC", std::nullopt, std::nullopt},
};

}  // namespace veltara::testing
