// What the trend chart shows of the current load: the values of the charted fields (one, or up
// to four stacked) for the records decoded so far. A column only ever grows within a load, so a
// redraw after each file of a load reads only the records that file added, and adding a field
// to the chart reads that field alone.
#pragma once

#include <QElapsedTimer>
#include <cstddef>
#include <memory>
#include <vector>

#include "decoding/record_store.h"
#include "decoding/store_handle.h"
#include "ui/chart/trend_chart.h"
#include "ui/chart/trend_labels.h"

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

    // records and chart belong to the window and outlive the column.
    ChartColumn(const decoding::StoreHandle& records, TrendChart& chart);

    // Brings the chart to field n of every record of the load shown, as bars or as a line; when
    // n leads the fields charted now, to all of them (the fields stacked below it stay). After
    // a new load began, the chart shows the load before until this hands it the new records.
    void Update(int n, bool bars, Redraw when);
    // The same for several fields stacked, top to bottom (at most TrendChart::kMaxQuantities).
    void Update(const std::vector<int>& fields, bool bars, Redraw when);
    // The chart over reception time instead of the record number; redraws the fields.
    void SetTimeAxis(bool on, const std::vector<int>& fields, bool bars);

    // Reads the reception days of a slice of the records that an update following a load left
    // unread (see ReadDays); returns whether every record's day is read. When the labels then
    // need another date than the chart was drawn with, the chart is behind.
    bool ReadDaysAhead();

    bool Behind() const { return behind_; }
    // The fields charted, top to bottom.
    std::vector<int> Fields() const;

  private:
    static constexpr qint64 kRedrawIntervalMs = 250;
    // Reception days read by an update that follows a load, and by each ReadDaysAhead: a few
    // milliseconds of time stamps, so that the window answers the user in between.
    static constexpr std::size_t kDaysPerSlice = std::size_t{1} << 14;

    void AppendSeconds(const decoding::RecordStore& store, std::size_t count);
    // Reads the reception days of the records after those read before, up to record count: the
    // record axis's labels carry the date once the load spans more than one day.
    void ReadDays(const decoding::RecordStore& store, std::size_t count);

    const decoding::StoreHandle& records_;
    TrendChart& chart_;
    // Values of a field for records 1..values->size() of the store read.
    struct Column {
        int field = -1;
        std::shared_ptr<std::vector<double>> values;
    };
    // The vector of field n, kept when held already, else one whose field left the chart
    // (its memory is reused), else a new one.
    void ColumnOf(int n, std::vector<Column>& before);

    // The columns of the charted fields, in the chart's order, and reception times of records
    // 1..seconds_->size(), read only while the time axis is on. The chart reads these vectors
    // instead of copies (see SharedColumn): they change only within Update, which hands them
    // to the chart again before returning.
    std::vector<Column> columns_;
    std::shared_ptr<std::vector<double>> seconds_;
    // The store the vectors were read from; another one in the handle is a new load's. Not
    // kept alive by the column: a store that has gone is simply not the one shown.
    std::weak_ptr<const decoding::RecordStore> read_;
    // The earliest and latest reception time of records 1..daysRead_ (NaN: none yet).
    double firstSeconds_ = 0;
    double lastSeconds_ = 0;
    std::size_t daysRead_ = 0;
    LabelDate drawnDate_ = LabelDate::None;  // of the labels the chart was last handed
    QElapsedTimer drawn_;                    // since the chart was last drawn
    bool behind_ = false;                    // the chart does not show the records decoded so far
};

}  // namespace veltara::ui
