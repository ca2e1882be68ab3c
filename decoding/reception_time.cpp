/*
 * Converts reception time stamps to milliseconds since 1970 UTC and back to ISO text.
 * ReceptionMilliseconds finds " UTC", takes the word before it as the time and the word before
 * that as the date, checks the fixed-width digits, and adds the time of day to the day count.
 * WriteIsoUtc goes the other way into a caller's buffer, clamped to four-digit years, and
 * IsoUtcText and TimeOfDayText are built on it. ReceptionTimeReader remembers the last stamp and
 * its result, so a run of records sharing a stamp is parsed once.
 */
#include "decoding/reception_time.h"

#include <algorithm>

namespace veltara::decoding {

namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;

// The value of the `width` characters at p when they are all decimal digits; -1 otherwise.
int Fixed(const char* p, int width) {
    int value = 0;
    for (int k = 0; k < width; ++k) {
        // The subtraction is unsigned, so a character below '0' wraps to a large number and fails
        // the > 9 test just as one above '9' does.
        const unsigned digit = static_cast<unsigned char>(p[k]) - unsigned{'0'};
        if (digit > 9) {
            return -1;
        }
        value = value * 10 + static_cast<int>(digit);
    }
    return value;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(int y, int m, int d) {
    // Counting years from March puts the leap day at the end of the year. For the first day of
    // 1970, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 × 146097 + 135080 −
    // 719468 = 0.
    y -= m <= 2 ? 1 : 0;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}

struct Civil {
    std::int64_t year;
    int month;
    int day;
};

Civil CivilFromDays(std::int64_t days) {
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

char* WriteDigits(char* p, std::int64_t value, int width) {
    for (int k = width - 1; k >= 0; --k) {
        // Digits are written from the right, so a short value is padded with zeros: the value 7 at
        // width 2 gives "07".
        p[k] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return p + width;
}

// -62167219200000 is 0000-01-01 00:00:00.000, 253402300799999 is 9999-12-31 23:59:59.999.
constexpr std::int64_t kFirstFourDigitMs = -62'167'219'200'000;
constexpr std::int64_t kLastFourDigitMs = 253'402'300'799'999;

}  // namespace

std::optional<std::int64_t> ReceptionMilliseconds(std::string_view timeStamp) {
    const std::size_t utc = timeStamp.find(" UTC");
    if (utc == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view before = timeStamp.substr(0, utc);
    // The time is the last word before " UTC" and the date is the word before it, so any text that
    // comes earlier in the stamp is ignored.
    const std::size_t space = before.rfind(' ');
    if (space == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view time = before.substr(space + 1);
    const std::string_view dateRest = before.substr(0, space);
    const std::size_t dateSpace = dateRest.rfind(' ');
    const std::string_view date =
        dateSpace == std::string_view::npos ? dateRest : dateRest.substr(dateSpace + 1);
    if (date.size() != 10 || date[4] != '-' || date[7] != '-' || time.size() < 8 ||
        time[2] != ':' || time[5] != ':') {
        return std::nullopt;
    }
    const int year = Fixed(date.data(), 4);
    const int month = Fixed(date.data() + 5, 2);
    const int day = Fixed(date.data() + 8, 2);
    const int hour = Fixed(time.data(), 2);
    const int minute = Fixed(time.data() + 3, 2);
    const int second = Fixed(time.data() + 6, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 60) {
        return std::nullopt;
    }
    int millis = 0;
    if (time.size() > 8) {
        // A fraction of up to nine digits; those past the milliseconds are cut off.
        const std::size_t digits = time.size() - 9;
        if (time[8] != '.' || digits < 1 || digits > 9 ||
            Fixed(time.data() + 9, static_cast<int>(digits)) < 0) {
            return std::nullopt;
        }
        const int kept = static_cast<int>(std::min<std::size_t>(digits, 3));
        millis = Fixed(time.data() + 9, kept);
        for (int k = kept; k < 3; ++k) {
            millis *= 10;
        }
    }
    return DaysFromCivil(year, month, day) * kMsPerDay +
           ((hour * 60 + minute) * 60 + second) * std::int64_t{1000} + millis;
}

char* WriteIsoUtc(char* p, std::int64_t milliseconds) {
    // The clamp keeps the year between 0 and 9999, so four non-negative digits always suffice for
    // WriteDigits.
    const std::int64_t ms = std::clamp(milliseconds, kFirstFourDigitMs, kLastFourDigitMs);
    // This is floor division for negative values, so rest stays in [0, one day). −1 ms gives day
    // −1 and rest 86399999, which is written as 23:59:59.999.
    const std::int64_t days = (ms >= 0 ? ms : ms - (kMsPerDay - 1)) / kMsPerDay;
    std::int64_t rest = ms - days * kMsPerDay;
    const Civil civil = CivilFromDays(days);
    p = WriteDigits(p, civil.year, 4);
    *p++ = '-';
    p = WriteDigits(p, civil.month, 2);
    *p++ = '-';
    p = WriteDigits(p, civil.day, 2);
    *p++ = 'T';
    p = WriteDigits(p, rest / 3'600'000, 2);
    rest %= 3'600'000;
    *p++ = ':';
    p = WriteDigits(p, rest / 60'000, 2);
    rest %= 60'000;
    *p++ = ':';
    p = WriteDigits(p, rest / 1000, 2);
    *p++ = '.';
    p = WriteDigits(p, rest % 1000, 3);
    *p++ = 'Z';
    return p;
}

std::string IsoUtcText(std::int64_t milliseconds) {
    // kIsoUtcLength must hold the full text that WriteIsoUtc writes, and the string is built from
    // the pointer it returns.
    char buf[kIsoUtcLength];
    return {buf, WriteIsoUtc(buf, milliseconds)};
}

std::string TimeOfDayText(std::int64_t milliseconds) {
    // The ISO text's "hh:mm:ss" stands at positions 11 to 18.
    return IsoUtcText(milliseconds).substr(11, 8);
}

std::optional<std::int64_t> ReceptionTimeReader::Read(std::string_view timeStamp) {
    // any_ tells "nothing read yet" apart from a cached stamp, so the first call is always parsed.
    if (any_ && timeStamp == last_) {
        return lastTime_;
    }
    last_.assign(timeStamp);
    lastTime_ = ReceptionMilliseconds(timeStamp);
    any_ = true;
    return lastTime_;
}

}  // namespace veltara::decoding
