#include "ui/chart/chart_column.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "decoding/field_table.h"
#include "ui/chart/trend_labels.h"

namespace veltara::ui {

namespace {
constexpr double kNoTime = std::numeric_limits<double>::quiet_NaN();

// The time stamp of row in store; none when the store has gone or does not hold the row.
std::string_view StampOf(const decoding::RecordStore* store, std::size_t row) {
    return store != nullptr && row >= 1 && row <= store->RecordCount() ? store->TimeStamp(row)
                                                                       : std::string_view();
}

// An empty vector in place of column, keeping its memory. The chart takes a vector it was handed
// before as the same records grown (see SharedColumn): other records go into another vector.
void Renew(std::shared_ptr<std::vector<double>>& column) {
    column = std::make_shared<std::vector<double>>(std::move(*column));
    column->clear();
}
}  // namespace

ChartColumn::ChartColumn(const decoding::StoreHandle& records, TrendChart& chart)
    : records_(records),
      chart_(chart),
      seconds_(std::make_shared<std::vector<double>>()),
      firstSeconds_(kNoTime),
      lastSeconds_(kNoTime) {}

void ChartColumn::Update(int n, bool bars, Redraw when) {
    std::vector<int> fields = Fields();
    if (fields.empty() || fields.front() != n) {
        fields = {n};
    }
    Update(fields, bars, when);
}

std::vector<int> ChartColumn::Fields() const {
    std::vector<int> fields;
    fields.reserve(columns_.size());
    for (const Column& column : columns_) {
        fields.push_back(column.field);
    }
    return fields;
}

void ChartColumn::ColumnOf(int n, std::vector<Column>& before) {
    for (Column& column : before) {
        if (column.field == n && column.values) {
            columns_.push_back(std::move(column));
            column = Column{};
            return;
        }
    }
    columns_.push_back(Column{n, nullptr});
}

void ChartColumn::Update(const std::vector<int>& fields, bool bars, Redraw when) {
    if (fields.empty() || fields.size() > TrendChart::kMaxQuantities ||
        std::any_of(fields.begin(), fields.end(),
                    [](int n) { return n < 0 || n >= decoding::kFieldCount; })) {
        return;
    }
    const bool due = !drawn_.isValid() || drawn_.elapsed() >= kRedrawIntervalMs;
    if ((when == Redraw::WhenDue && !due) || (when == Redraw::IfBehind && !behind_)) {
        behind_ = behind_ || when == Redraw::WhenDue;
        return;
    }
    // Held while it is read; the chart's labels keep only a weak hold.
    const std::shared_ptr<const decoding::RecordStore> store = records_.Share();
    const std::size_t count = store->RecordCount();
    const bool stale = read_.lock() != store;  // the vectors hold the records of another load
    // The vectors the chart reads are changed here only, and handed to it again below before
    // it is asked anything else. Reusing them keeps their memory: a new vector of a million
    // values costs more in fresh pages than reading the values does.
    try {
        std::vector<Column> before = std::move(columns_);
        columns_.clear();
        for (const int n : fields) {
            ColumnOf(n, before);
        }
        // Fields that left the chart lend their vectors to those that came.
        auto spare = before.begin();
        for (Column& column : columns_) {
            if (column.values) {
                if (stale) {
                    Renew(column.values);
                }
                continue;
            }
            while (spare != before.end() && !spare->values) {
                ++spare;
            }
            if (spare != before.end()) {
                column.values = std::move(spare->values);
                Renew(column.values);
                ++spare;
            } else {
                column.values = std::make_shared<std::vector<double>>();
            }
        }
        if (stale) {
            Renew(seconds_);
            firstSeconds_ = kNoTime;
            lastSeconds_ = kNoTime;
            daysRead_ = 0;
            read_ = store;
        }
        for (Column& column : columns_) {
            if (column.values->size() < count) {
                store->AppendColumn(column.field, column.values->size() + 1, count, *column.values);
            }
        }
        if (chart_.TimeAxis()) {
            AppendSeconds(*store, count);
        }
        // Following a load, the labels' date may lag behind for a moment: ReadDaysAhead reads
        // the rest between turns of the event loop instead of all of it here at once.
        ReadDays(*store, when == Redraw::Now ? count : std::min(count, daysRead_ + kDaysPerSlice));
    } catch (...) {
        // Without memory for the columns the chart must not go on with vectors cut short.
        columns_.clear();
        seconds_ = std::make_shared<std::vector<double>>();
        read_.reset();
        chart_.Draw(std::make_shared<const std::vector<double>>(), seconds_, bars, {});
        throw;
    }
    // The chart keeps showing the records it was handed until it is handed others, also once a
    // new load began; once nobody holds their store any more, those rows have no time stamp to
    // tell. The store is held while a stamp of it is read.
    const std::weak_ptr<const decoding::RecordStore> shown = store;
    TrendRowInfo info;
    const LabelDate date = LabelDateFor(firstSeconds_, lastSeconds_);
    drawnDate_ = date;
    info.label = [shown, date](std::size_t row) {
        const auto held = shown.lock();
        return RowLabel(StampOf(held.get(), row), row, date);
    };
    info.timeText = [shown](std::size_t row) {
        const auto held = shown.lock();
        return QString::fromLatin1(StampOf(held.get(), row));
    };
    std::vector<SharedColumn> shared;
    shared.reserve(columns_.size());
    for (const Column& column : columns_) {
        shared.push_back(column.values);
    }
    chart_.Draw(std::move(shared), seconds_, bars, std::move(info));
    behind_ = false;
    drawn_.start();
}

void ChartColumn::AppendSeconds(const decoding::RecordStore& store, std::size_t count) {
    std::vector<double>& seconds = *seconds_;
    seconds.reserve(count);
    // Records between two time-stamp frames share one stored text: read it once.
    std::string_view last;
    double lastSeconds = kNoTime;
    for (std::size_t row = seconds.size() + 1; row <= count; ++row) {
        const std::string_view stamp = store.TimeStamp(row);
        if (stamp.data() != last.data() || stamp.size() != last.size()) {
            last = stamp;
            lastSeconds = ReceptionSeconds(stamp).value_or(kNoTime);
        }
        seconds.push_back(lastSeconds);
    }
}

bool ChartColumn::ReadDaysAhead() {
    const decoding::RecordStore& store = records_.Store();
    const std::size_t count = store.RecordCount();
    if (read_.lock().get() != &store || columns_.empty() || daysRead_ >= count) {
        return true;  // nothing drawn of this load yet, or every day read
    }
    ReadDays(store, std::min(count, daysRead_ + kDaysPerSlice));
    if (LabelDateFor(firstSeconds_, lastSeconds_) != drawnDate_) {
        behind_ = true;
    }
    return daysRead_ >= count;
}

void ChartColumn::ReadDays(const decoding::RecordStore& store, std::size_t count) {
    if (LabelDateFor(firstSeconds_, lastSeconds_) == LabelDate::Year) {
        daysRead_ = count;  // nothing more to learn
        return;
    }
    if (chart_.TimeAxis() && seconds_->size() >= count) {
        // The times were read for the time axis already.
        const std::vector<double>& seconds = *seconds_;
        for (std::size_t k = daysRead_; k < count; ++k) {
            const double s = seconds[k];
            if (!std::isnan(s)) {
                firstSeconds_ = std::isnan(firstSeconds_) ? s : std::min(firstSeconds_, s);
                lastSeconds_ = std::isnan(lastSeconds_) ? s : std::max(lastSeconds_, s);
            }
        }
        daysRead_ = count;
        return;
    }
    // Records between two time-stamp frames share one stored text: read it once.
    std::string_view last;
    for (std::size_t row = daysRead_ + 1; row <= count; ++row) {
        const std::string_view stamp = store.TimeStamp(row);
        if (stamp.data() == last.data() && stamp.size() == last.size()) {
            continue;
        }
        last = stamp;
        if (const std::optional<double> s = ReceptionSeconds(stamp)) {
            firstSeconds_ = std::isnan(firstSeconds_) ? *s : std::min(firstSeconds_, *s);
            lastSeconds_ = std::isnan(lastSeconds_) ? *s : std::max(lastSeconds_, *s);
        }
    }
    daysRead_ = count;
}

void ChartColumn::SetTimeAxis(bool on, const std::vector<int>& fields, bool bars) {
    chart_.SetTimeAxis(on);
    Update(fields, bars, Redraw::Now);
}

}  // namespace veltara::ui
