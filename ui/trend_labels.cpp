/*
 * Turns record counts, values and reception stamps into what the trend chart's axis and drawing
 * need. RowsPerLabel and LabelledRows pick which record numbers get an axis label, aiming at about
 * forty, and RowLabel writes one label. NeedsColumnSummary decides when a view holds too many
 * points for its pixel columns, and SummariseRange then reduces each column to its minimum and
 * maximum, with the rows they came from. ReceptionSeconds parses a stamp into seconds from the
 * epoch of DaysFromCivil, for the time axis.
 */
#include "ui/trend_labels.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace veltara::ui {

namespace {
// The number of labels aimed at; RowsPerLabel rounds recordCount / kLabelTarget to the nearest
// whole, and an exact half goes to the even step.
constexpr std::size_t kLabelTarget = 40;
}

std::size_t RowsPerLabel(std::size_t recordCount) {
    if (recordCount <= kLabelTarget) {
        return 1;
    }
    const std::size_t whole = recordCount / kLabelTarget;
    const std::size_t rest = recordCount % kLabelTarget;
    const std::size_t half = kLabelTarget / 2;
    // 100 records give whole 2 and rest 20, so the step stays 2; 140 give whole 3 and rest 20, so
    // the step becomes 4.
    if (rest > half || (rest == half && whole % 2 == 1)) {
        return whole + 1;
    }
    return whole;
}

std::vector<std::size_t> LabelledRows(std::size_t recordCount) {
    std::vector<std::size_t> rows;
    const std::size_t step = RowsPerLabel(recordCount);
    rows.reserve(recordCount / step + 1);
    // Labels start at row 1 and come every step rows; a count of zero gives no rows.
    for (std::size_t row = 1; row <= recordCount; row += step) {
        rows.push_back(row);
    }
    return rows;
}

QString RowLabel(std::string_view timeStamp, std::size_t row) {
    constexpr std::size_t kBack = 13;
    const std::size_t utc = timeStamp.find("UTC");
    // Without "UTC", or with fewer than kBack characters before it, the label falls back to the
    // row number.
    if (utc == std::string_view::npos || utc < kBack) {
        return QString::number(row);
    }
    return QString::fromLatin1(timeStamp.substr(utc - kBack, 5));
}

bool NeedsColumnSummary(std::size_t rowCount, int pixelColumns) {
    // With 1000 pixel columns, 2001 rows are summarised and 2000 are drawn point by point; zero or
    // negative columns never summarise.
    return pixelColumns > 0 && rowCount > 2 * static_cast<std::size_t>(pixelColumns);
}

std::vector<ColumnBar> SummariseColumns(const std::vector<double>& values, int columns) {
    std::vector<double> keys(values.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
        keys[k] = static_cast<double>(k + 1);
    }
    // No more columns than values, so no column is narrower than one row; with no values n is 0
    // and the result is empty.
    const int n =
        static_cast<int>(std::min(values.size(), static_cast<std::size_t>(std::max(columns, 0))));
    return SummariseRange(KeyedSeries{keys, values}, 0.5, static_cast<double>(values.size()) + 0.5,
                          n);
}

std::vector<ColumnBar> SummariseRange(const KeyedSeries& series, double lower, double upper,
                                      int columns) {
    std::vector<ColumnBar> bars;
    const std::vector<double>& keys = series.keys;
    // Keys must be ascending, since column edges are found by binary search; keys below lower are
    // skipped.
    if (keys.empty() || columns <= 0 || !(upper > lower)) {
        return bars;
    }
    bars.reserve(static_cast<std::size_t>(columns));
    const double width = (upper - lower) / columns;
    // Without series.rows, point k is row k + 1.
    const auto rowOf = [&series](std::size_t k) {
        return static_cast<double>(series.rows != nullptr ? (*series.rows)[k] : k + 1);
    };
    auto begin =
        static_cast<std::size_t>(std::lower_bound(keys.begin(), keys.end(), lower) - keys.begin());
    // Column c takes the keys from lower + c*width up to lower + (c+1)*width; a column with no key
    // is skipped, so fewer bars than columns can come back. For lower 0.5, upper 10.5 and 5
    // columns, width is 2 and column 0 holds keys 1 and 2, centred at 1.5.
    for (int c = 0; c < columns && begin < keys.size(); ++c) {
        const auto from = keys.begin() + static_cast<std::ptrdiff_t>(begin);
        // The last column takes its right edge in, so that no point of the range is lost.
        const auto to = c + 1 == columns
                            ? std::upper_bound(from, keys.end(), upper)
                            : std::lower_bound(from, keys.end(), lower + (c + 1) * width);
        const auto end = static_cast<std::size_t>(to - keys.begin());
        if (end == begin) {
            continue;
        }
        std::size_t lo = begin;
        std::size_t hi = begin;
        const double* v = series.values.data();
        for (std::size_t k = begin + 1; k < end; ++k) {
            // Strict comparisons keep the first point among equal minima or maxima.
            lo = v[k] < v[lo] ? k : lo;
            hi = v[k] > v[hi] ? k : hi;
        }
        ColumnBar bar;
        bar.first = rowOf(begin);
        bar.last = rowOf(end - 1);
        bar.min = v[lo];
        bar.max = v[hi];
        bar.minRow = rowOf(lo);
        bar.maxRow = rowOf(hi);
        bar.key = lower + (c + 0.5) * width;
        bar.minKey = keys[lo];
        bar.maxKey = keys[hi];
        bars.push_back(bar);
        begin = end;
    }
    return bars;
}

namespace {

// Digits only, exactly the length of text.
bool ReadDigits(std::string_view text, int& out) {
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    // Also fails when the digits overflow an int.
    return std::from_chars(text.data(), text.data() + text.size(), out).ec == std::errc();
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
long long DaysFromCivil(int y, int m, int d) {
    // January and February count as months of the year before, so the shifted year starts in March
    // and a leap day falls at its end; era rounds down for negative years.
    y -= m <= 2 ? 1 : 0;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<long long>(era) * 146097 + doe - 719468;
}

}  // namespace

std::optional<double> ReceptionSeconds(std::string_view timeStamp) {
    const std::size_t utc = timeStamp.find(" UTC");
    if (utc == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view before = timeStamp.substr(0, utc);
    const std::size_t space = before.rfind(' ');
    if (space == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view time = before.substr(space + 1);
    const std::string_view dateRest = before.substr(0, space);
    const std::string_view date = dateRest.substr(
        dateRest.rfind(' ') == std::string_view::npos ? 0 : dateRest.rfind(' ') + 1);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The date is the last space-separated word before the time and must read four digits, dash,
    // two digits, dash, two digits.
    if (date.size() != 10 || date[4] != '-' || date[7] != '-' ||
        !ReadDigits(date.substr(0, 4), year) || !ReadDigits(date.substr(5, 2), month) ||
        !ReadDigits(date.substr(8, 2), day)) {
        return std::nullopt;
    }
    if (time.size() < 8 || time[2] != ':' || time[5] != ':' ||
        !ReadDigits(time.substr(0, 2), hour) || !ReadDigits(time.substr(3, 2), minute) ||
        !ReadDigits(time.substr(6, 2), second)) {
        return std::nullopt;
    }
    double fraction = 0;
    if (time.size() > 8) {
        const std::string_view digits = time.substr(9);
        int whole = 0;
        // A fraction needs a dot and one to nine digits; nine digits still fit an int, and a bare
        // trailing dot is refused.
        if (time[8] != '.' || digits.size() > 9 || !ReadDigits(digits, whole)) {
            return std::nullopt;
        }
        fraction = whole / std::pow(10.0, static_cast<double>(digits.size()));
    }
    // A second of 60 is accepted, which leaves room for a leap second.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    // Days times 86400 is computed in long long before the fraction is added.
    return static_cast<double>(DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 +
                               second) +
           fraction;
}

}  // namespace veltara::ui
