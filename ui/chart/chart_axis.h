// The horizontal axis of the trend chart, shared by every quantity drawn over it: the record
// number or the reception time, the place (key) of every record on it, its labels, and how far
// it reaches. The quantities' panels read their points in the axis's order; the navigation keeps
// the view within the reach of the axis.
#pragma once

#include <QMap>
#include <QMetaObject>
#include <QSharedPointer>
#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QCPAxis;
class QCPAxisTickerText;
class QCPRange;

namespace veltara::ui {

class TimeTicker;

// A column of the load handed to the chart by reference count instead of by copy: element k
// belongs to record k + 1. Its owner (ChartColumn in the window) fills it on the window thread:
// it may append to it at any time, since the chart reads only the records it was handed; any
// other change (a new field, a new load) it makes only right before handing the vector to the
// chart again, asking the chart nothing in between. The chart keeps the vector alive until it
// is handed another, so it may outlive its owner.
//
// The chart takes a vector handed again as the same records, grown by those appended: what it
// worked out from the records before (their order on the time axis, summaries) it keeps. Other
// records (a new field, a new load) come in another vector (it may take over the memory of the
// last one).
using SharedColumn = std::shared_ptr<const std::vector<double>>;

// What the chart asks about a record besides its value.
struct TrendRowInfo {
    // The record-number axis label of a row; asked only for the labelled rows.
    std::function<QString(std::size_t row)> label;
    // The reception time shown when hovering a row; may be empty.
    std::function<QString(std::size_t row)> timeText;
};

// Owned by the chart; labels an axis of a QCustomPlot that it does not own.
class ChartAxis {
  public:
    explicit ChartAxis(QCPAxis* axis);
    ~ChartAxis();
    ChartAxis(const ChartAxis&) = delete;
    ChartAxis& operator=(const ChartAxis&) = delete;

    // Records 1..rows; seconds[k] is the reception time of record k + 1 (NaN for one without;
    // records past its end have none; null: none has). Only the time axis needs times.
    void Build(std::size_t rows, SharedColumn seconds, TrendRowInfo info);
    // Reception time in UTC instead of the record number; records without a time are left out.
    void SetTimeAxis(bool on);
    // Key axes of panels stacked below the first: they follow this axis's range and labels;
    // only the lowest shows the labels (this axis itself when there are none).
    void SetFollowers(std::vector<QCPAxis*> followers);
    bool TimeAxis() const { return timeAxis_; }
    QCPAxis* Axis() const { return axis_; }

    std::size_t RowCount() const { return rows_; }
    // Changes whenever the points on the axis change (not when the same records are built
    // again).
    std::size_t Revision() const { return revision_; }
    std::size_t RowsWithoutTime() const { return rowsWithoutTime_; }
    const TrendRowInfo& Info() const { return info_; }

    // The points on the axis, ascending by key; point k is record PointRow(k).
    const std::vector<double>& Keys() const { return keys_; }
    std::size_t PointRow(std::size_t k) const { return timeAxis_ ? timeRows_[k] : k + 1; }
    // The records by point on the time axis; null on the record axis, where point k is k + 1.
    const std::vector<std::size_t>* PointRows() const { return timeAxis_ ? &timeRows_ : nullptr; }
    // The points with keys within range: [first, second).
    std::pair<std::size_t, std::size_t> PointsIn(const QCPRange& range) const;
    // The key of a record; NaN when it has no place on the axis.
    double KeyOfRow(std::size_t row) const;
    // Whether a line from key a to key b would join two passes: on the time axis, points more
    // than ten minutes apart with no point between them lie in different passes.
    bool Apart(double a, double b) const;
    // The reception time of a record (seconds since 1970 UTC); NaN when it has none or the
    // times were not handed.
    double SecondsOfRow(std::size_t row) const;

    // The reach of every point, and a range moved and sized to lie within it (never narrower
    // than a few records or a few seconds).
    QCPRange FullRange() const;
    QCPRange Clamped(const QCPRange& range) const;

    // Labels the records in range; on the record axis a label is asked for again only when the
    // labelled records change.
    void ShowLabels(const QCPRange& range);
    // The labels by key, as drawn.
    QMap<double, QString> Labels() const;

  private:
    QCPAxis* axis_;
    std::vector<QCPAxis*> followers_;
    QMetaObject::Connection follow_;
    QSharedPointer<QCPAxisTickerText> ticker_;
    QSharedPointer<TimeTicker> timeTicker_;
    SharedColumn seconds_;
    TrendRowInfo info_;
    std::size_t rows_ = 0;
    std::size_t rowsWithoutTime_ = 0;
    bool timeAxis_ = false;
    std::size_t revision_ = 0;
    std::size_t secondsSize_ = 0;  // of seconds_ when the keys were built
    std::vector<double> keys_;
    bool keysAreRows_ = false;           // keys_[k] == k + 1
    std::vector<std::size_t> timeRows_;  // records by point on the time axis
    std::vector<double> passStarts_;     // time axis: the first key of every pass but the first
    // The records labelled last.
    std::size_t labelledFirst_ = 0;
    std::size_t labelledLast_ = 0;
    bool labelsStale_ = true;

    void BuildKeys();
    void SetRotation(double degrees);
};

}  // namespace veltara::ui
