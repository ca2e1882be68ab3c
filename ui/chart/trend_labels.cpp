#include "ui/chart/trend_labels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "decoding/time_stamp.h"

namespace veltara::ui {

namespace {
constexpr std::size_t kLabelTarget = 40;
// A row's label starts this many characters before its stamp's first "UTC".
constexpr std::size_t kUtcBack = 13;
}  // namespace

std::size_t RowsPerLabel(std::size_t recordCount) {
    if (recordCount <= kLabelTarget) {
        return 1;
    }
    const std::size_t whole = recordCount / kLabelTarget;
    const std::size_t rest = recordCount % kLabelTarget;
    const std::size_t half = kLabelTarget / 2;
    if (rest > half || (rest == half && whole % 2 == 1)) {
        return whole + 1;
    }
    return whole;
}

std::vector<std::size_t> LabelledRows(std::size_t recordCount) {
    std::vector<std::size_t> rows;
    const std::size_t step = RowsPerLabel(recordCount);
    rows.reserve(recordCount / step + 1);
    for (std::size_t row = 1; row <= recordCount; row += step) {
        rows.push_back(row);
    }
    return rows;
}

QString RowLabel(std::string_view timeStamp, std::size_t row) {
    // The label is the five characters that start thirteen before the first "UTC" (the hours and
    // minutes of the logger's time of day); a stamp too short for that keeps the record number.
    const std::size_t utc = timeStamp.find("UTC");
    if (utc == std::string_view::npos || utc < kUtcBack) {
        return QString::number(row);
    }
    // Whole seconds, or another number of fraction digits, put other characters there: such a
    // time of day gives its own hours and minutes. Only the first "UTC" counts, so a later
    // " UTC" is no time of day of this stamp.
    if (timeStamp[utc - 1] == ' ') {
        if (const auto label = decoding::HourMinuteLabel(timeStamp)) {
            return QString::fromLatin1(label->data(), static_cast<qsizetype>(label->size()));
        }
    }
    return QString::fromLatin1(timeStamp.substr(utc - kUtcBack, 5));
}

QString RowLabel(std::string_view timeStamp, std::size_t row, LabelDate date) {
    const QString label = RowLabel(timeStamp, row);
    if (date == LabelDate::None) {
        return label;
    }
    // The date goes before the time only where the stamp has one in the logger's form, right
    // before the time of day that gave the label.
    const std::size_t utc = timeStamp.find("UTC");
    if (utc == std::string_view::npos || utc < kUtcBack || timeStamp[utc - 1] != ' ') {
        return label;
    }
    const std::optional<decoding::StampTime> t = decoding::ParseStampTime(timeStamp);
    if (!t || !t->hasDate) {
        return label;
    }
    const QString day = date == LabelDate::Year
                            ? QString::asprintf("%04d-%02d-%02d ", t->year, t->month, t->day)
                            : QString::asprintf("%02d-%02d ", t->month, t->day);
    return day + label;
}

LabelDate LabelDateFor(double first, double last) {
    if (!(first <= last)) {
        return LabelDate::None;
    }
    const auto yearOf = [](double seconds) {
        return decoding::UtcYear(static_cast<std::int64_t>(std::floor(seconds * 1000)));
    };
    if (yearOf(first) != yearOf(last)) {
        return LabelDate::Year;
    }
    constexpr double kDay = 86400;
    return std::floor(first / kDay) != std::floor(last / kDay) ? LabelDate::Day : LabelDate::None;
}

std::optional<double> ReceptionSeconds(std::string_view timeStamp) {
    return decoding::StampSeconds(timeStamp);
}

QString TimeTickFormat(double lower, double upper, double tickStep) {
    const auto yearOf = [](double seconds) {
        return decoding::UtcYear(static_cast<std::int64_t>(std::floor(seconds * 1000)));
    };
    constexpr double kDay = 86400;
    QString format;
    if (yearOf(lower) != yearOf(upper)) {
        format = QStringLiteral("yyyy-MM-dd hh:mm");
    } else if (std::floor(lower / kDay) != std::floor(upper / kDay)) {
        format = QStringLiteral("MM-dd hh:mm");
    } else {
        format = QStringLiteral("hh:mm");
    }
    // A step of 2.5 minutes puts every other tick on a half minute.
    if (tickStep < 60 || std::fmod(tickStep, 60) != 0) {
        format += QStringLiteral(":ss");
    }
    return format;
}

std::vector<BlockExtremes> BlocksOf(const std::vector<double>& values) {
    std::vector<BlockExtremes> blocks;
    ExtendBlocks(values, blocks);
    return blocks;
}

void ExtendBlocks(const std::vector<double>& values, std::vector<BlockExtremes>& blocks) {
    const std::size_t made = std::min(blocks.size(), values.size() / kBlockPoints);
    blocks.resize(values.size() / kBlockPoints);
    const double* v = values.data();
    for (std::size_t b = made; b < blocks.size(); ++b) {
        const std::size_t first = b * kBlockPoints;
        std::size_t lo = first;
        std::size_t hi = first;
        for (std::size_t k = first + 1; k < first + kBlockPoints; ++k) {
            lo = v[k] < v[lo] ? k : lo;
            hi = v[k] > v[hi] ? k : hi;
        }
        blocks[b] = BlockExtremes{v[lo], v[hi], lo, hi};
    }
}

bool NeedsColumnSummary(std::size_t rowCount, int pixelColumns) {
    return pixelColumns > 0 && rowCount > 2 * static_cast<std::size_t>(pixelColumns);
}

std::vector<ColumnBar> SummariseColumns(const std::vector<double>& values, int columns) {
    std::vector<double> keys(values.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
        keys[k] = static_cast<double>(k + 1);
    }
    const int n =
        static_cast<int>(std::min(values.size(), static_cast<std::size_t>(std::max(columns, 0))));
    return SummariseRange(KeyedSeries{keys, values}, 0.5, static_cast<double>(values.size()) + 0.5,
                          n);
}

std::vector<ColumnBar> SummariseRange(const KeyedSeries& series, double lower, double upper,
                                      int columns) {
    std::vector<ColumnBar> bars;
    const std::vector<double>& keys = series.keys;
    if (keys.empty() || columns <= 0 || !(upper > lower)) {
        return bars;
    }
    bars.reserve(static_cast<std::size_t>(columns));
    const double width = (upper - lower) / columns;
    const auto rowOf = [&series](std::size_t k) {
        return static_cast<double>(series.rows != nullptr ? (*series.rows)[k] : k + 1);
    };
    auto begin =
        static_cast<std::size_t>(std::lower_bound(keys.begin(), keys.end(), lower) - keys.begin());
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
        std::size_t k = begin + 1;
        // Whole blocks within the column are read from their extremes: the first of a smaller
        // minimum (or larger maximum) is where the point-by-point walk would have stopped.
        const std::size_t firstBlock = (k + kBlockPoints - 1) / kBlockPoints;
        if (series.blocks != nullptr && (firstBlock + 1) * kBlockPoints <=
                                            std::min(end, series.blocks->size() * kBlockPoints)) {
            for (; k < firstBlock * kBlockPoints; ++k) {
                lo = v[k] < v[lo] ? k : lo;
                hi = v[k] > v[hi] ? k : hi;
            }
            const BlockExtremes* blocks = series.blocks->data();
            for (std::size_t b = firstBlock;
                 b < series.blocks->size() && (b + 1) * kBlockPoints <= end; ++b) {
                lo = blocks[b].min < v[lo] ? blocks[b].minAt : lo;
                hi = blocks[b].max > v[hi] ? blocks[b].maxAt : hi;
                k = (b + 1) * kBlockPoints;
            }
        }
        for (; k < end; ++k) {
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

}  // namespace veltara::ui
