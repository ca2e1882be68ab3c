#include "ui/chart_column.h"

#include <limits>
#include <string_view>

#include "decoding/field_table.h"
#include "ui/trend_labels.h"

namespace veltara::ui {

namespace {
constexpr double kNoTime = std::numeric_limits<double>::quiet_NaN();
}

ChartColumn::ChartColumn(const decoding::RecordStore& store, TrendChart& chart)
    : store_(store),
      chart_(chart),
      values_(std::make_shared<std::vector<double>>()),
      seconds_(std::make_shared<std::vector<double>>()) {}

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
    // The vectors the chart reads are changed here only, and handed to it again below before
    // it is asked anything else. Reusing them keeps their memory: a new vector of a million
    // values costs more in fresh pages than reading the values does.
    try {
        if (n != field_ || stale_) {
            values_->clear();
            field_ = n;
        }
        if (stale_) {
            seconds_->clear();
            stale_ = false;
        }
        if (values_->size() < count) {
            store_.AppendColumn(n, values_->size() + 1, count, *values_);
        }
        if (chart_.TimeAxis()) {
            AppendSeconds(count);
        }
    } catch (...) {
        // Without memory for the column the chart must not go on with vectors cut short.
        values_ = std::make_shared<std::vector<double>>();
        seconds_ = std::make_shared<std::vector<double>>();
        field_ = -1;
        chart_.Draw(values_, seconds_, bars, {});
        throw;
    }
    // The chart keeps showing the records it was handed until it is handed others, also once
    // the store was emptied for the next load: those rows have no time stamp to tell any more.
    const auto stamp = [this, load = load_](std::size_t row) {
        return load == load_ && row <= store_.RecordCount() ? store_.TimeStamp(row)
                                                            : std::string_view();
    };
    TrendRowInfo info;
    info.label = [stamp](std::size_t row) { return RowLabel(stamp(row), row); };
    info.timeText = [stamp](std::size_t row) { return QString::fromLatin1(stamp(row)); };
    chart_.Draw(values_, seconds_, bars, std::move(info));
    behind_ = false;
    drawn_.start();
}

void ChartColumn::AppendSeconds(std::size_t count) {
    std::vector<double>& seconds = *seconds_;
    seconds.reserve(count);
    // Records between two time-stamp frames share one stored text: read it once.
    std::string_view last;
    double lastSeconds = kNoTime;
    for (std::size_t row = seconds.size() + 1; row <= count; ++row) {
        const std::string_view stamp = store_.TimeStamp(row);
        if (stamp.data() != last.data() || stamp.size() != last.size()) {
            last = stamp;
            lastSeconds = ReceptionSeconds(stamp).value_or(kNoTime);
        }
        seconds.push_back(lastSeconds);
    }
}

void ChartColumn::Clear() {
    // The chart keeps the last load's records in view until the next update hands it the new
    // load's: the vectors are emptied then.
    stale_ = true;
    ++load_;
}

void ChartColumn::SetTimeAxis(bool on, int n, bool bars) {
    chart_.SetTimeAxis(on);
    Update(n, bars, Redraw::Now);
}

}  // namespace veltara::ui
