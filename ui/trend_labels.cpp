#include "ui/trend_labels.h"

#include <algorithm>

namespace veltara::ui {

namespace {
constexpr std::size_t kLabelTarget = 40;
}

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
    constexpr std::size_t kBack = 13;
    const std::size_t utc = timeStamp.find("UTC");
    if (utc == std::string_view::npos || utc < kBack) {
        return QString::number(row);
    }
    return QString::fromLatin1(timeStamp.substr(utc - kBack, 5));
}

bool NeedsColumnSummary(std::size_t rowCount, int pixelColumns) {
    return pixelColumns > 0 && rowCount > 2 * static_cast<std::size_t>(pixelColumns);
}

std::vector<ColumnBar> SummariseColumns(const std::vector<double>& values, int columns) {
    std::vector<ColumnBar> bars;
    const std::size_t count = values.size();
    if (count == 0 || columns <= 0) {
        return bars;
    }
    const std::size_t n = std::min(count, static_cast<std::size_t>(columns));
    bars.reserve(n);
    for (std::size_t c = 0; c < n; ++c) {
        const std::size_t begin = c * count / n;
        const std::size_t end = (c + 1) * count / n;
        const auto [lo, hi] = std::minmax_element(values.begin() + static_cast<long>(begin),
                                                  values.begin() + static_cast<long>(end));
        const auto row = [&values](auto it) {
            return static_cast<double>(it - values.begin() + 1);
        };
        bars.push_back(ColumnBar{static_cast<double>(begin + 1), static_cast<double>(end), *lo, *hi,
                                 row(lo), row(hi)});
    }
    return bars;
}

}  // namespace veltara::ui
