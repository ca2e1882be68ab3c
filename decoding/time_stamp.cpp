/*
 * Turns the text and binary forms of reception times into milliseconds since 1970, and writes
 * times back as text. Each text reader fills a StampTime through ParseDate and ParseTimeOfDay, and
 * Milliseconds converts it with DaysFromCivil. The writers run the other way through
 * CivilFromMilliseconds and CivilFromDays, putting fixed-width digits into a buffer, and they
 * refuse or clamp times outside the four-digit years. ReceptionTimeReader keeps the last stamp and
 * its time, so a repeated text is parsed once.
 */
#include "decoding/time_stamp.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace veltara::decoding {

namespace {

constexpr std::int64_t kMillisPerDay = 86'400'000;

// Digits of a fraction kept: nine fit StampTime::fraction.
constexpr std::size_t kMaxFractionDigits = 9;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Digits only, exactly the length of text.
template <class Int>
bool ReadDigits(std::string_view text, Int& out) {
    // On its own, from_chars would take a leading '-' into a signed Int and stop quietly at the
    // first non-digit; the digit check makes the whole text count, and an overflow still fails
    // through ec.
    if (text.empty() || !std::all_of(text.begin(), text.end(), IsDigit)) {
        return false;
    }
    return std::from_chars(text.data(), text.data() + text.size(), out).ec == std::errc();
}

bool IsLeapYear(std::int64_t year) {
    // A century year is a leap year only when it divides by 400: 1900 is not one, 2000 is.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(std::int64_t year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1-12; ParseDate tests that range before it calls this, so kDays is never
    // indexed outside.
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool IsIsoDateShape(std::string_view text) {
    return text.size() == 10 && text[4] == '-' && text[7] == '-';
}

bool IsDayFirstDateShape(std::string_view text) {
    return text.size() == 10 && text[2] == '.' && text[5] == '.';
}

// The dates stations write: "YYYY-MM-DD" and "DD.MM.YYYY".
bool LooksLikeDate(std::string_view text) {
    return IsIsoDateShape(text) || IsDayFirstDateShape(text);
}

// A date of LooksLikeDate's shapes that is a real day.
bool ParseDate(std::string_view text, StampTime& t) {
    bool digits = false;
    if (IsIsoDateShape(text)) {
        digits = ReadDigits(text.substr(0, 4), t.year) && ReadDigits(text.substr(5, 2), t.month) &&
                 ReadDigits(text.substr(8, 2), t.day);
    } else if (IsDayFirstDateShape(text)) {
        digits = ReadDigits(text.substr(0, 2), t.day) && ReadDigits(text.substr(3, 2), t.month) &&
                 ReadDigits(text.substr(6, 4), t.year);
    }
    return digits && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
           t.day <= DaysInMonth(t.year, t.month);
}

// "hh:mm:ss" with an optional fraction of one or more digits after a point (those past the
// ninth are not kept); "hh:mm" too where the seconds may be left out.
bool ParseTimeOfDay(std::string_view text, StampTime& t, bool secondsRequired) {
    // The parts that a shorter text leaves out are zeroed first, so "08:09" ends with second 0 and
    // no fraction.
    t.second = 0;
    t.fraction = 0;
    t.fractionDigits = 0;
    if (text.size() < 5 || text[2] != ':' || !ReadDigits(text.substr(0, 2), t.hour) ||
        !ReadDigits(text.substr(3, 2), t.minute)) {
        return false;
    }
    if (text.size() == 5) {
        return !secondsRequired && t.hour <= 23 && t.minute <= 59;
    }
    if (text.size() < 8 || text[5] != ':' || !ReadDigits(text.substr(6, 2), t.second)) {
        return false;
    }
    if (text.size() > 8) {
        const std::string_view digits = text.substr(9);
        if (text[8] != '.' || digits.empty() ||
            !std::all_of(digits.begin(), digits.end(), IsDigit)) {
            return false;
        }
        // Every character after the point must be a digit, but only the first nine are read:
        // "30.1234567891" keeps fraction 123456789 with fractionDigits 9, which fits
        // std::uint32_t.
        const std::size_t kept = std::min(digits.size(), kMaxFractionDigits);
        if (!ReadDigits(digits.substr(0, kept), t.fraction)) {
            return false;
        }
        t.fractionDigits = static_cast<int>(kept);
    }
    // second may be 60 for a leap second; the ranges are checked only once all parts are read.
    return t.hour <= 23 && t.minute <= 59 && t.second <= 60;
}

// The time before one "UTC" of a stamp: `before` is the text up to it.
bool ParseStampBefore(std::string_view before, StampTime& t) {
    // Trailing blanks are dropped, so "30.250 UTC" and "30.250UTC" both leave the time as the last
    // word.
    while (!before.empty() && IsBlank(before.back())) {
        before.remove_suffix(1);
    }
    const auto lastBlank = [](std::string_view text) { return text.find_last_of(" \t"); };
    const std::size_t blank = lastBlank(before);
    const std::string_view word = before.substr(blank == std::string_view::npos ? 0 : blank + 1);
    // "2026-03-16T08:09:30.250": date and time in one word.
    if (word.size() > 11 && word[10] == 'T' && LooksLikeDate(word.substr(0, 10))) {
        t.hasDate = ParseDate(word.substr(0, 10), t);
        return t.hasDate && ParseTimeOfDay(word.substr(11), t, true);
    }
    // A time of day is required. The word before it is taken as the date only when it has a date's
    // shape, so a prefix word leaves hasDate false, while "2026-02-30" fails this whole attempt.
    if (!ParseTimeOfDay(word, t, true)) {
        return false;
    }
    if (blank != std::string_view::npos) {
        std::string_view rest = before.substr(0, blank);
        while (!rest.empty() && IsBlank(rest.back())) {
            rest.remove_suffix(1);
        }
        const std::size_t dateBlank = lastBlank(rest);
        const std::string_view date =
            rest.substr(dateBlank == std::string_view::npos ? 0 : dateBlank + 1);
        if (LooksLikeDate(date)) {
            if (!ParseDate(date, t)) {
                return false;
            }
            t.hasDate = true;
        }
    }
    return true;
}

// Whether "UTC" followed by this character is the zone UTC: not when the name goes on
// ("UTCX") or an offset follows ("UTC+2", "UTC-3").
bool EndsZoneName(char next) {
    const bool letter = (next >= 'A' && next <= 'Z') || (next >= 'a' && next <= 'z');
    return !letter && !IsDigit(next) && next != '+' && next != '-';
}

std::int64_t WholeSeconds(const StampTime& t) {
    // A leap second (60) counts on into the next minute.
    return DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

std::int64_t FractionMilliseconds(const StampTime& t) {
    // Scales the fraction to exactly three digits, cutting rather than rounding: ".25" (25, two
    // digits) gives 250, and ".123456" gives 123.
    std::int64_t millis = t.fraction;
    for (int d = t.fractionDigits; d < 3; ++d) {
        millis *= 10;
    }
    for (int d = t.fractionDigits; d > 3; --d) {
        millis /= 10;
    }
    return millis;
}

std::int64_t Milliseconds(const StampTime& t) {
    return WholeSeconds(t) * 1000 + FractionMilliseconds(t);
}

struct Civil {
    CivilDate date;
    std::int64_t hour, minute, second, millisecond;
};

// Civil date and time of day of a millisecond count (days rounded towards the past).
Civil CivilFromMilliseconds(std::int64_t milliseconds) {
    // Division truncates towards zero, so a time before 1970 leaves a negative rest, which is
    // moved into the day before: -1 gives day -1 with rest 86'399'999, that is 1969-12-31
    // 23:59:59.999.
    std::int64_t days = milliseconds / kMillisPerDay;
    std::int64_t rest = milliseconds % kMillisPerDay;
    if (rest < 0) {
        rest += kMillisPerDay;
        --days;
    }
    Civil c{};
    c.date = CivilFromDays(days);
    c.hour = rest / 3'600'000;
    rest -= c.hour * 3'600'000;
    c.minute = rest / 60'000;
    rest -= c.minute * 60'000;
    c.second = rest / 1000;
    c.millisecond = rest - c.second * 1000;
    return c;
}

// The first millisecond of 0000-01-01.
std::int64_t FirstFourDigitYearMilliseconds() {
    return DaysFromCivil(0, 1, 1) * kMillisPerDay;
}

bool HasFourDigitYear(std::int64_t milliseconds) {
    return milliseconds >= FirstFourDigitYearMilliseconds() &&
           milliseconds <= static_cast<std::int64_t>(kLastFourDigitYearMilliseconds);
}

char* WriteDigits(char* p, std::int64_t value, int width) {
    // Writes exactly width digits from the right, with leading zeros; the value must be
    // non-negative and fit the width, which the four-digit-year range gives every field.
    for (int k = width - 1; k >= 0; --k) {
        p[k] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return p + width;
}

// "YYYY-MM-DD?hh:mm:ss[.mmm]" of a time of the four-digit years, ? the separator.
char* WriteDateTime(char* p, std::int64_t milliseconds, char separator, bool withMilliseconds) {
    // Nineteen characters, or 23 with milliseconds.
    const Civil c = CivilFromMilliseconds(milliseconds);
    p = WriteDigits(p, c.date.year, 4);
    *p++ = '-';
    p = WriteDigits(p, c.date.month, 2);
    *p++ = '-';
    p = WriteDigits(p, c.date.day, 2);
    *p++ = separator;
    p = WriteDigits(p, c.hour, 2);
    *p++ = ':';
    p = WriteDigits(p, c.minute, 2);
    *p++ = ':';
    p = WriteDigits(p, c.second, 2);
    if (withMilliseconds) {
        *p++ = '.';
        p = WriteDigits(p, c.millisecond, 3);
    }
    return p;
}

}  // namespace

std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
    // Eras of 400 years of the proleptic Gregorian calendar, counted from 0000-03-01.
    const std::int64_t y = year - (month <= 2 ? 1 : 0);
    // Subtracting 399 makes the division round down for negative years: y = -1 gives era -1, not
    // 0.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day count from 0000-03-01 to 1970-01-01, so that date becomes 0. For (1970, 1,
    // 1): y is 1969, era 4, yoe 369, doy 306, doe 135080, and 4 × 146097 + 135080 − 719468 = 0.
    return era * 146097 + doe - 719468;
}

CivilDate CivilFromDays(std::int64_t days) {
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    CivilDate d;
    d.day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    // mp counts months from March (0) to February (11), so January and February fall in the next
    // calendar year, and the year is raised by one for them.
    d.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    d.year = yearOfEra + era * 400 + (d.month <= 2 ? 1 : 0);
    return d;
}

std::int64_t UtcYear(std::int64_t milliseconds) {
    return CivilFromMilliseconds(milliseconds).date.year;
}

std::optional<std::string> FormatUtcMilliseconds(std::uint64_t milliseconds) {
    // The count is unsigned, so only the upper bound needs a test.
    if (milliseconds > kLastFourDigitYearMilliseconds) {
        return std::nullopt;
    }
    return StampText(static_cast<std::int64_t>(milliseconds), true);
}

std::optional<std::string> FormatIso8601(std::int64_t milliseconds) {
    // Checked here because IsoUtcText would clamp such a time rather than refuse it.
    if (milliseconds < 0 || !HasFourDigitYear(milliseconds)) {
        return std::nullopt;
    }
    return IsoUtcText(milliseconds);
}

std::string StampText(std::int64_t milliseconds, bool withMilliseconds) {
    if (!HasFourDigitYear(milliseconds)) {
        return {};
    }
    char buf[32];
    char* p = WriteDateTime(buf, milliseconds, ' ', withMilliseconds);
    constexpr std::string_view kUtc = " UTC";
    p = std::copy(kUtc.begin(), kUtc.end(), p);
    return {buf, p};
}

std::array<std::uint8_t, kBinaryTimeStampLength> EncodeBinaryTimeStamp(std::uint64_t milliseconds) {
    std::array<std::uint8_t, kBinaryTimeStampLength> bytes{};
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        // Most significant byte first: 1000 ms gives six zero bytes, then 0x03 and 0xE8.
        bytes[k] = static_cast<std::uint8_t>(milliseconds >> (8 * (bytes.size() - 1 - k)));
    }
    return bytes;
}

bool IsBinaryTimeStamp(std::span<const std::uint8_t> data) {
    // Only the length and the first byte are tested; the other seven bytes may hold anything.
    return data.size() == kBinaryTimeStampLength && data[0] == 0;
}

std::optional<std::uint64_t> ReadBinaryTimeStamp(std::span<const std::uint8_t> data) {
    if (data.size() != kBinaryTimeStampLength) {
        return std::nullopt;
    }
    std::uint64_t milliseconds = 0;
    for (const std::uint8_t b : data) {
        milliseconds = (milliseconds << 8) | b;
    }
    return milliseconds;
}

std::optional<StampTime> ParseStampTime(std::string_view stamp) {
    constexpr std::string_view kUtc = "UTC";
    // Each "UTC" is tried in order, and the first whose preceding text reads as a time wins. In
    // "UTC+2 08:00:00 UTC" the first one is skipped as an offset, and the second gives 08:00:00
    // with no date.
    for (std::size_t at = stamp.find(kUtc); at != std::string_view::npos;
         at = stamp.find(kUtc, at + 1)) {
        const std::size_t after = at + kUtc.size();
        if (after < stamp.size() && !EndsZoneName(stamp[after])) {
            continue;
        }
        StampTime t;
        if (ParseStampBefore(stamp.substr(0, at), t)) {
            return t;
        }
    }
    return std::nullopt;
}

std::optional<std::int64_t> StampTimeMilliseconds(const StampTime& time) {
    if (!time.hasDate) {
        return std::nullopt;
    }
    return Milliseconds(time);
}

std::optional<std::int64_t> StampMilliseconds(std::string_view stamp) {
    const auto t = ParseStampTime(stamp);
    return t ? StampTimeMilliseconds(*t) : std::nullopt;
}

std::optional<double> StampSeconds(std::string_view stamp) {
    const auto t = ParseStampTime(stamp);
    if (!t || !t->hasDate) {
        return std::nullopt;
    }
    // Unlike the millisecond readers, this keeps all fraction digits: ".1234" adds 0.1234 s, where
    // StampMilliseconds gives 123 ms.
    return static_cast<double>(WholeSeconds(*t)) +
           t->fraction / std::pow(10.0, static_cast<double>(t->fractionDigits));
}

std::optional<std::string> HourMinuteLabel(std::string_view stamp) {
    const auto t = ParseStampTime(stamp);
    if (!t) {
        return std::nullopt;
    }
    char buf[8];
    // Hour and minute are at most 23 and 59, so the five characters and the terminator fit buf.
    std::snprintf(buf, sizeof buf, "%02d:%02d", t->hour, t->minute);
    return std::string(buf);
}

char* WriteIsoUtc(char* p, std::int64_t milliseconds) {
    p = WriteDateTime(p,
                      std::clamp(milliseconds, FirstFourDigitYearMilliseconds(),
                                 static_cast<std::int64_t>(kLastFourDigitYearMilliseconds)),
                      'T', true);
    *p++ = 'Z';
    return p;
}

std::string IsoUtcText(std::int64_t milliseconds) {
    // The 23 characters and the 'Z' fill buf exactly; no terminator is needed, since the string is
    // built from the written range.
    char buf[kIsoUtcLength];
    return {buf, WriteIsoUtc(buf, milliseconds)};
}

std::string TimeOfDayText(std::int64_t milliseconds) {
    // The ISO text's "hh:mm:ss" stands at positions 11 to 18.
    return IsoUtcText(milliseconds).substr(11, 8);
}

std::optional<std::int64_t> ReceptionTimeReader::Read(std::string_view timeStamp) {
    // any_ makes the first call always parse; last_ keeps its own copy, because the view may not
    // outlive the call.
    if (any_ && timeStamp == last_) {
        return lastTime_;
    }
    last_.assign(timeStamp);
    lastTime_ = StampMilliseconds(timeStamp);
    any_ = true;
    return lastTime_;
}

std::optional<std::int64_t> SatnogsTimeMilliseconds(std::string_view text) {
    StampTime t;
    if (text.size() != 19 || text[10] != ' ' || !IsIsoDateShape(text.substr(0, 10)) ||
        !ParseDate(text.substr(0, 10), t) || !ParseTimeOfDay(text.substr(11), t, true) ||
        t.fractionDigits != 0) {
        return std::nullopt;
    }
    return Milliseconds(t);
}

std::optional<std::string> StampFromSatnogsTime(std::string_view text) {
    const auto milliseconds = SatnogsTimeMilliseconds(text);
    if (!milliseconds) {
        return std::nullopt;
    }
    return StampText(*milliseconds, true);
}

std::optional<std::int64_t> ParseIso8601(std::string_view text) {
    StampTime t;
    // 20 characters is the shortest form, "YYYY-MM-DDThh:mm:ssZ". The time runs from index 11 to
    // just before the 'Z', so "2026-03-16T08:09:30.250Z" gives "08:09:30.250".
    if (text.size() < 20 || text[10] != 'T' || text.back() != 'Z' ||
        !IsIsoDateShape(text.substr(0, 10)) || !ParseDate(text.substr(0, 10), t) ||
        !ParseTimeOfDay(text.substr(11, text.size() - 12), t, true)) {
        return std::nullopt;
    }
    return Milliseconds(t);
}

std::optional<UtcInput> ParseUtcInput(std::string_view text, std::optional<std::int64_t> day) {
    text = TrimBlanks(text);
    bool zone = false;
    // The 'Z' is removed with no trimming after it, so a blank before 'Z' makes the time fail,
    // while blanks may come before "UTC".
    if (text.ends_with('Z')) {
        text.remove_suffix(1);
        zone = true;
    } else if (text.ends_with("UTC")) {
        text.remove_suffix(3);
        text = TrimBlanks(text);
        zone = true;
    }
    StampTime t;
    UtcInput input;
    if (text.size() >= 10 && IsIsoDateShape(text.substr(0, 10))) {
        if (!ParseDate(text.substr(0, 10), t)) {
            return std::nullopt;
        }
        std::string_view time = text.substr(10);
        if (time.empty()) {
            if (zone) {
                return std::nullopt;  // a zone belongs to a time of day
            }
        } else {
            // After a 'T' the time must follow at once; without one, any number of blanks may
            // separate date and time.
            if (time.front() == 'T') {
                time.remove_prefix(1);
            } else if (IsBlank(time.front())) {
                time = TrimBlanks(time);
            } else {
                return std::nullopt;
            }
            if (!ParseTimeOfDay(time, t, false)) {
                return std::nullopt;
            }
        }
        t.hasDate = true;
        input.milliseconds = Milliseconds(t);
        return input;
    }
    if (!day || !ParseTimeOfDay(text, t, false)) {
        return std::nullopt;
    }
    // Only the date of day is used: with day anywhere in 2026-03-16, "08:09" gives 2026-03-16
    // 08:09:00.000.
    const CivilDate date = CivilFromMilliseconds(*day).date;
    t.year = static_cast<int>(date.year);
    t.month = date.month;
    t.day = date.day;
    t.hasDate = true;
    input.milliseconds = Milliseconds(t);
    input.timeOfDayOnly = true;
    return input;
}

}  // namespace veltara::decoding
