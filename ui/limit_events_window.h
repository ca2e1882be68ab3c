// View -> "Limit events": every excursion of the load beyond a threshold of limits.ini, in the
// order they started: the quantity, the state, the first and last record with their times,
// how many records, the worst value. A click on a row shows the event's first record. During
// a live pass new events appear as they start and the line above the list names the newest
// one still going on. Without limits.ini the window says that none are loaded.
#pragma once

#include <QString>
#include <cstddef>
#include <functional>
#include <optional>

#include "decoding/limit_events.h"
#include "ui/table_window.h"

namespace veltara::ui {

class LoadTimeline;

// "Batt Volt red-low since 08:31:02 UTC" of the newest event still going on; empty when none.
QString NewestEventText(const LoadTimeline& timeline);

class LimitEventsModel final : public TimelineTableModel {
    Q_OBJECT

  public:
    enum Column {
        Quantity,
        State,
        FirstRecord,
        FirstTime,
        LastRecord,
        LastTime,
        Records,
        Worst,
        Count
    };

    // valueText(field, value) writes a value as the record view does, with its unit.
    LimitEventsModel(const LoadTimeline& timeline, std::function<QString(int, double)> valueText,
                     QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;

  private:
    void Grow();
};

class LimitEventsWindow final : public TableWindow {
    Q_OBJECT

  public:
    // goToRecord shows a record (1-based) in the main window; chartRecords(first, last) brings
    // an event's records into the chart's view.
    LimitEventsWindow(LoadTimeline& timeline, std::function<void(std::size_t)> goToRecord,
                      std::function<QString(int, double)> valueText, QWidget* parent = nullptr,
                      std::function<void(std::size_t, std::size_t)> chartRecords = {});

  protected:
    std::optional<std::size_t> FirstRecordOf(int row) const override;
    void GoToRow(int row) override;
    void showEvent(QShowEvent* event) override;

  private:
    void UpdateSummary();

    bool atEnd_ = true;  // the list was scrolled to its end before rows were added
    std::function<void(std::size_t, std::size_t)> chartRecords_;
};

}  // namespace veltara::ui
