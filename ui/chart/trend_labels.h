// What the trend chart is handed: which rows carry a label and what the label says, and the
// per-pixel-column summary that keeps bar drawing independent of the record count.
#pragma once

#include <QString>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace veltara::ui {

// Rows per axis label: every row up to 40 records, above that N / 40 rounded to the nearest
// integer, halves to even (41 -> 1, 60 -> 2, 100 -> 2, 140 -> 4), so about 40 labels fit.
std::size_t RowsPerLabel(std::size_t recordCount);

// The labelled rows 1, 1 + k, 1 + 2k ... up to recordCount.
std::vector<std::size_t> LabelledRows(std::size_t recordCount);

// The label of row i: the five characters that start thirteen before the first "UTC" of its
// time stamp, the hours and minutes of the logger's "[date ]hh:mm:ss.mmm UTC" ("08:15"); for a
// time of day with whole seconds or other fraction digits, its hours and minutes
// (decoding::HourMinuteLabel). The record number when the stamp is empty, has no "UTC" or has
// fewer than thirteen characters before it.
QString RowLabel(std::string_view timeStamp, std::size_t row);

// How much of the date the record axis's labels carry: none within one day, the month and day
// when the load's reception times fall on more than one day ("03-16 08:15"), and the year too
// when they fall in more than one year ("2026-12-31 23:59"). Only a stamp whose date is known
// ("YYYY-MM-DD" right before its time of day) carries it; the others keep their time of day.
enum class LabelDate { None, Day, Year };
QString RowLabel(std::string_view timeStamp, std::size_t row, LabelDate date);
// The date a load's labels need, for its earliest and latest reception time (seconds since
// 1970 UTC).
LabelDate LabelDateFor(double first, double last);

// The reception time of a time stamp in seconds since 1970-01-01 UTC (decoding::StampSeconds):
// the date and time of day that stand right before its first " UTC"; nothing when the text has
// no such time.
std::optional<double> ReceptionSeconds(std::string_view timeStamp);

// The date-time format of the time axis' tick labels for a view of [lower, upper] seconds since
// 1970 with ticks tickStep seconds apart: hours and minutes, seconds too when the ticks are
// closer than a minute, the month and day as soon as the view crosses midnight, and the year as
// soon as it crosses a new year, so that no two ticks of the view read the same.
QString TimeTickFormat(double lower, double upper, double tickStep);

// One bar of the summarised chart: rows first..last share one pixel column.
struct ColumnBar {
    double first = 0;  // rows, 1-based
    double last = 0;
    double min = 0;
    double max = 0;
    double minRow = 0;  // where the extremes are
    double maxRow = 0;
    double key = 0;     // the middle of the column on the chart's x axis
    double minKey = 0;  // where the extremes are on the x axis
    double maxKey = 0;
};

// The extremes of a block of kBlockPoints consecutive points of a series, and where they are
// first (point indices): a summary reads a block whole from here instead of point by point.
struct BlockExtremes {
    double min = 0;
    double max = 0;
    std::size_t minAt = 0;
    std::size_t maxAt = 0;
};
inline constexpr std::size_t kBlockPoints = 64;
// The blocks of values: block b holds points [b * kBlockPoints, (b + 1) * kBlockPoints); a last
// block that is not full is left out.
std::vector<BlockExtremes> BlocksOf(const std::vector<double>& values);
// Adds the blocks that values completed since blocks were made of its first points.
void ExtendBlocks(const std::vector<double>& values, std::vector<BlockExtremes>& blocks);

// A series on the chart's x axis: keys ascending, rows[k] the record of point k (1-based; when
// rows is null, point k is record k + 1); blocks, when given, are BlocksOf(values).
struct KeyedSeries {
    const std::vector<double>& keys;
    const std::vector<double>& values;
    const std::vector<std::size_t>* rows = nullptr;
    const std::vector<BlockExtremes>* blocks = nullptr;
};

// The points with keys in [lower, upper] summarised per column: the range is cut into `columns`
// equal parts, each summarised by its minimum and maximum; parts without a point are left out.
std::vector<ColumnBar> SummariseRange(const KeyedSeries& series, double lower, double upper,
                                      int columns);

// True when rows are so dense (more than two per pixel column) that the chart gets one
// summary per column instead: a bar, or the line through the column's extremes.
bool NeedsColumnSummary(std::size_t rowCount, int pixelColumns);

// values[k] is row k + 1. The rows are split into `columns` runs of (nearly) equal length,
// each summarised by its minimum and maximum.
std::vector<ColumnBar> SummariseColumns(const std::vector<double>& values, int columns);

}  // namespace veltara::ui
