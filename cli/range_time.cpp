#include "cli/range_time.h"

#include "archive/schema.h"
#include "decoding/time_stamp.h"

namespace veltara::cli {

std::optional<std::int64_t> ParseRangeTime(std::string_view text) {
    // The forms the programs write are taken as they stand: csv --time and events write
    // "2026-03-16T08:09:30.250Z", records' time stamps "2026-03-16 08:09:30.250 UTC".
    if (text.size() > 20 && text[10] == ' ' && text.ends_with(" UTC")) {
        const auto stamp = decoding::ParseStampTime(text);
        if (!stamp || !stamp->hasDate || text.find(' ') != 10) {
            return std::nullopt;
        }
        return decoding::StampMilliseconds(text);
    }
    if (text.ends_with('Z')) {
        return text.size() >= 20 && text[16] == ':' ? decoding::ParseIso8601(text) : std::nullopt;
    }
    unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    const auto digits = [&](std::size_t at, std::size_t count, unsigned& v) {
        if (at + count > text.size()) {
            return false;
        }
        v = 0;
        for (std::size_t k = at; k < at + count; ++k) {
            if (text[k] < '0' || text[k] > '9') {
                return false;
            }
            v = v * 10 + static_cast<unsigned>(text[k] - '0');
        }
        return true;
    };
    if (!digits(0, 4, y) || text.size() < 10 || text[4] != '-' || !digits(5, 2, mo) ||
        text[7] != '-' || !digits(8, 2, d)) {
        return std::nullopt;
    }
    if (text.size() > 10) {
        if (text[10] != 'T' || !digits(11, 2, h) || text.size() < 16 || text[13] != ':' ||
            !digits(14, 2, mi)) {
            return std::nullopt;
        }
        if (text.size() > 16 && (text.size() < 19 || text[16] != ':' || !digits(17, 2, s))) {
            return std::nullopt;
        }
        // Milliseconds: one to three digits after the seconds.
        if (text.size() > 19 && (text[19] != '.' || text.size() < 21 || text.size() > 23 ||
                                 !digits(20, text.size() - 20, ms))) {
            return std::nullopt;
        }
        for (std::size_t k = text.size(); k < 23 && text.size() > 19; ++k) {
            ms *= 10;
        }
    }
    static constexpr unsigned kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] || (mo == 2 && d == 29 && !leap) ||
        h > 23 || mi > 59 || s > 59) {
        return std::nullopt;
    }
    const std::int64_t days = archive::DaysFromCivil(y, mo, d);
    return ((days * 24 + h) * 60 + mi) * 60000 + std::int64_t{s} * 1000 + ms;
}

}  // namespace veltara::cli
