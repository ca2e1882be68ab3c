#include "decoding/time_stamp.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace veltara::decoding {

namespace {

constexpr std::int64_t kMillisPerDay = 86'400'000;

// Digits only, exactly the length of text.
template <class Int>
bool ReadDigits(std::string_view text, Int& out) {
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    return std::from_chars(text.data(), text.data() + text.size(), out).ec == std::errc();
}

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool LooksLikeDate(std::string_view text) {
    return text.size() == 10 && text[4] == '-' && text[7] == '-';
}

// "YYYY-MM-DD" of a real day.
bool ParseDate(std::string_view text, StampTime& t) {
    if (!LooksLikeDate(text) || !ReadDigits(text.substr(0, 4), t.year) ||
        !ReadDigits(text.substr(5, 2), t.month) || !ReadDigits(text.substr(8, 2), t.day)) {
        return false;
    }
    return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= DaysInMonth(t.year, t.month);
}

// "hh:mm:ss" with an optional fraction of one to nine digits after a point.
bool ParseTimeOfDay(std::string_view text, StampTime& t) {
    if (text.size() < 8 || text[2] != ':' || text[5] != ':' ||
        !ReadDigits(text.substr(0, 2), t.hour) || !ReadDigits(text.substr(3, 2), t.minute) ||
        !ReadDigits(text.substr(6, 2), t.second)) {
        return false;
    }
    t.fraction = 0;
    t.fractionDigits = 0;
    if (text.size() > 8) {
        const std::string_view digits = text.substr(9);
        if (text[8] != '.' || digits.size() > 9 || !ReadDigits(digits, t.fraction)) {
            return false;
        }
        t.fractionDigits = static_cast<int>(digits.size());
    }
    return t.hour <= 23 && t.minute <= 59 && t.second <= 60;
}

std::int64_t WholeSeconds(const StampTime& t) {
    return DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

std::int64_t Milliseconds(const StampTime& t) {
    std::int64_t millis = t.fraction;
    for (int d = t.fractionDigits; d < 3; ++d) {
        millis *= 10;
    }
    for (int d = t.fractionDigits; d > 3; --d) {
        millis /= 10;
    }
    return WholeSeconds(t) * 1000 + millis;
}

struct Civil {
    std::int64_t year, month, day, hour, minute, second, millisecond;
};

// Civil date and time of day of a millisecond count (days rounded towards the past).
Civil CivilFromMilliseconds(std::int64_t milliseconds) {
    std::int64_t days = milliseconds / kMillisPerDay;
    std::int64_t rest = milliseconds % kMillisPerDay;
    if (rest < 0) {
        rest += kMillisPerDay;
        --days;
    }
    // Eras of 400 years of the proleptic Gregorian calendar.
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    Civil c{};
    c.day = dayOfYear - (153 * mp + 2) / 5 + 1;
    c.month = mp < 10 ? mp + 3 : mp - 9;
    c.year = yearOfEra + era * 400 + (c.month <= 2 ? 1 : 0);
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

char* WriteDigits(char* p, std::int64_t value, int width) {
    for (int k = width - 1; k >= 0; --k) {
        p[k] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return p + width;
}

enum class Form { Logger, Iso8601 };

std::optional<std::string> Format(std::int64_t milliseconds, Form form) {
    if (milliseconds < FirstFourDigitYearMilliseconds() ||
        milliseconds > static_cast<std::int64_t>(kLastFourDigitYearMilliseconds)) {
        return std::nullopt;
    }
    const Civil c = CivilFromMilliseconds(milliseconds);
    const auto y = static_cast<long long>(c.year);
    const auto mo = static_cast<long long>(c.month);
    const auto d = static_cast<long long>(c.day);
    const auto h = static_cast<long long>(c.hour);
    const auto mi = static_cast<long long>(c.minute);
    const auto s = static_cast<long long>(c.second);
    const auto ms = static_cast<long long>(c.millisecond);
    char buf[64];
    if (form == Form::Logger) {
        std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld.%03lld UTC", y,
                      mo, d, h, mi, s, ms);
    } else {
        std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ", y, mo,
                      d, h, mi, s, ms);
    }
    return std::string(buf);
}

}  // namespace

std::int64_t DaysFromCivil(int year, int month, int day) {
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}

std::int64_t UtcYear(std::int64_t milliseconds) {
    return CivilFromMilliseconds(milliseconds).year;
}

std::optional<std::string> FormatUtcMilliseconds(std::uint64_t milliseconds) {
    if (milliseconds > kLastFourDigitYearMilliseconds) {
        return std::nullopt;
    }
    return Format(static_cast<std::int64_t>(milliseconds), Form::Logger);
}

std::optional<std::string> FormatIso8601(std::int64_t milliseconds) {
    if (milliseconds < 0) {
        return std::nullopt;
    }
    return Format(milliseconds, Form::Iso8601);
}

std::array<std::uint8_t, kBinaryTimeStampLength> EncodeBinaryTimeStamp(std::uint64_t milliseconds) {
    std::array<std::uint8_t, kBinaryTimeStampLength> bytes{};
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        bytes[k] = static_cast<std::uint8_t>(milliseconds >> (8 * (bytes.size() - 1 - k)));
    }
    return bytes;
}

bool IsBinaryTimeStamp(std::span<const std::uint8_t> data) {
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
    const std::size_t utc = stamp.find(" UTC");
    if (utc == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view before = stamp.substr(0, utc);
    const std::size_t space = before.rfind(' ');
    StampTime t;
    if (!ParseTimeOfDay(before.substr(space == std::string_view::npos ? 0 : space + 1), t)) {
        return std::nullopt;
    }
    if (space != std::string_view::npos) {
        const std::string_view dateRest = before.substr(0, space);
        const std::size_t dateSpace = dateRest.rfind(' ');
        const std::string_view date =
            dateRest.substr(dateSpace == std::string_view::npos ? 0 : dateSpace + 1);
        if (LooksLikeDate(date)) {
            if (!ParseDate(date, t)) {
                return std::nullopt;
            }
            t.hasDate = true;
        }
    }
    return t;
}

std::optional<std::int64_t> StampMilliseconds(std::string_view stamp) {
    const auto t = ParseStampTime(stamp);
    if (!t || !t->hasDate) {
        return std::nullopt;
    }
    return Milliseconds(*t);
}

std::optional<double> StampSeconds(std::string_view stamp) {
    const auto t = ParseStampTime(stamp);
    if (!t || !t->hasDate) {
        return std::nullopt;
    }
    return static_cast<double>(WholeSeconds(*t)) +
           t->fraction / std::pow(10.0, static_cast<double>(t->fractionDigits));
}

std::optional<std::string> HourMinuteLabel(std::string_view stamp) {
    const auto t = ParseStampTime(stamp);
    if (!t) {
        return std::nullopt;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d:%02d", t->hour, t->minute);
    return std::string(buf);
}

char* WriteIsoUtc(char* p, std::int64_t milliseconds) {
    const Civil c = CivilFromMilliseconds(
        std::clamp(milliseconds, FirstFourDigitYearMilliseconds(),
                   static_cast<std::int64_t>(kLastFourDigitYearMilliseconds)));
    p = WriteDigits(p, c.year, 4);
    *p++ = '-';
    p = WriteDigits(p, c.month, 2);
    *p++ = '-';
    p = WriteDigits(p, c.day, 2);
    *p++ = 'T';
    p = WriteDigits(p, c.hour, 2);
    *p++ = ':';
    p = WriteDigits(p, c.minute, 2);
    *p++ = ':';
    p = WriteDigits(p, c.second, 2);
    *p++ = '.';
    p = WriteDigits(p, c.millisecond, 3);
    *p++ = 'Z';
    return p;
}

std::string IsoUtcText(std::int64_t milliseconds) {
    char buf[kIsoUtcLength];
    return {buf, WriteIsoUtc(buf, milliseconds)};
}

std::string TimeOfDayText(std::int64_t milliseconds) {
    // The ISO text's "hh:mm:ss" stands at positions 11 to 18.
    return IsoUtcText(milliseconds).substr(11, 8);
}

std::optional<std::int64_t> ReceptionTimeReader::Read(std::string_view timeStamp) {
    if (any_ && timeStamp == last_) {
        return lastTime_;
    }
    last_.assign(timeStamp);
    lastTime_ = StampMilliseconds(timeStamp);
    any_ = true;
    return lastTime_;
}

std::optional<std::string> StampFromSatnogsTime(std::string_view text) {
    StampTime t;
    if (text.size() != 19 || text[10] != ' ' || !ParseDate(text.substr(0, 10), t) ||
        !ParseTimeOfDay(text.substr(11), t)) {
        return std::nullopt;
    }
    return Format(Milliseconds(t), Form::Logger);
}

std::optional<std::int64_t> ParseIso8601(std::string_view text) {
    StampTime t;
    if (text.size() < 20 || text[10] != 'T' || text.back() != 'Z' ||
        !ParseDate(text.substr(0, 10), t) ||
        !ParseTimeOfDay(text.substr(11, text.size() - 12), t)) {
        return std::nullopt;
    }
    return Milliseconds(t);
}

}  // namespace veltara::decoding
