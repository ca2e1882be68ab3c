// What the trend chart shows of the current load: the values of one field for the records
// decoded so far. The column only ever grows within a load, so a redraw after each file of a
// load reads only the records that file added.
#pragma once

#include <QElapsedTimer>
#include <cstddef>
#include <memory>
#include <vector>

#include "decoding/record_store.h"
#include "ui/trend_chart.h"

namespace veltara::ui {

class ChartColumn {
  public:
    enum class Redraw {
        Now,
        // Between the files of a load the chart is redrawn a few times a second at most:
        // drawing every record again after each of hundreds of small files would take longer
        // than decoding them. An update that is not due leaves the chart behind.
        WhenDue,
        // Only what an earlier WhenDue left behind (the end of a load).
        IfBehind,
    };

    // store and chart belong to the window and outlive the column.
    ChartColumn(const decoding::RecordStore& store, TrendChart& chart);

    // Brings the chart to field n of every record in the store, as bars or as a line.
    void Update(int n, bool bars, Redraw when);
    // Call when the store is emptied for a new load; the chart shows the last load until the
    // next update.
    void Clear();
    // The chart over reception time instead of the record number; redraws field n.
    void SetTimeAxis(bool on, int n, bool bars);

    bool Behind() const { return behind_; }

  private:
    static constexpr qint64 kRedrawIntervalMs = 250;

    void AppendSeconds(std::size_t count);

    const decoding::RecordStore& store_;
    TrendChart& chart_;
    // Values of field field_ for records 1..values_->size() of the current load, and reception
    // times of records 1..seconds_->size(), read only while the time axis is on. The chart
    // reads these vectors instead of copies (see SharedColumn): they change only within Update,
    // which hands them to the chart again before returning.
    std::shared_ptr<std::vector<double>> values_;
    std::shared_ptr<std::vector<double>> seconds_;
    int field_ = -1;
    bool stale_ = false;    // the vectors hold the previous load's records
    std::size_t load_ = 0;  // counts Clear: the records the chart was handed are of this load
    QElapsedTimer drawn_;   // since the chart was last drawn
    bool behind_ = false;   // the chart does not show the records decoded so far
};

}  // namespace veltara::ui
