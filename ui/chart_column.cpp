#include "ui/chart_column.h"

#include "decoding/field_table.h"
#include "ui/trend_labels.h"

namespace veltara::ui {

ChartColumn::ChartColumn(const decoding::RecordStore& store, TrendChart& chart)
    : store_(store), chart_(chart) {}

void ChartColumn::Update(int n, bool bars, Redraw when) {
    if (n < 0 || n >= decoding::kFieldCount) {
        return;
    }
    const bool due = !drawn_.isValid() || drawn_.elapsed() >= kRedrawIntervalMs;
    if ((when == Redraw::WhenDue && !due) || (when == Redraw::IfBehind && !behind_)) {
        behind_ = behind_ || when == Redraw::WhenDue;
        return;
    }
    const std::size_t count = store_.RecordCount();
    if (n != field_) {
        values_.clear();
        field_ = n;
    }
    if (values_.size() < count) {
        store_.AppendColumn(n, values_.size() + 1, count, values_);
    }
    chart_.Draw(values_, bars,
                [this](std::size_t row) { return RowLabel(store_.TimeStamp(row), row); });
    behind_ = false;
    drawn_.start();
}

void ChartColumn::Clear() {
    values_.clear();
}

}  // namespace veltara::ui
