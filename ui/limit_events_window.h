// View -> "Limit events": every excursion of the load beyond a threshold of limits.ini, in the
// order they started: the quantity, the state, the first and last record with their times,
// how many records, the worst value. A click on a row shows the event's first record. During
// a live pass new events appear as they start and the line above the list names the newest
// one still going on. Without limits.ini the window says that none are loaded.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <functional>

#include "decoding/limit_events.h"

class QLabel;
class QTableView;

namespace veltara::ui {

class LoadTimeline;

// "Batt Volt red-low since 08:31:02 UTC" of the newest event still going on; empty when none.
QString NewestEventText(const LoadTimeline& timeline);

class LimitEventsModel final : public QAbstractTableModel {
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

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    void Reset();
    void Grow();

    const LoadTimeline& timeline_;
    std::function<QString(int, double)> valueText_;
    int rows_ = 0;  // the rows the views were told of
};

class LimitEventsWindow final : public QWidget {
    Q_OBJECT

  public:
    // goToRecord shows a record (1-based) in the main window.
    LimitEventsWindow(LoadTimeline& timeline, std::function<void(std::size_t)> goToRecord,
                      std::function<QString(int, double)> valueText, QWidget* parent = nullptr);

    QTableView* Table() const { return table_; }
    QLabel* Summary() const { return summary_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void UpdateSummary();

    LoadTimeline& timeline_;
    std::function<void(std::size_t)> goToRecord_;
    LimitEventsModel* model_ = nullptr;
    QLabel* summary_ = nullptr;
    QTableView* table_ = nullptr;
    bool atEnd_ = true;  // the list was scrolled to its end before rows were added
    bool placed_ = false;
};

}  // namespace veltara::ui
