// View -> "Passes": the passes of the load in a window of their own beside the main one. Each
// row gives a pass's start and end (UTC), its duration, its records and the smallest and
// largest value of the charted quantity in it. A click on a row shows the pass's first record;
// "Chart this pass" zooms the chart to it. The list follows the load as it grows.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "decoding/passes.h"
#include "ui/table_window.h"

class QPushButton;

namespace veltara::ui {

class LoadTimeline;
class TrendChart;

// "0:12:05" (hours, minutes, seconds); empty without both times.
QString DurationText(std::optional<std::int64_t> milliseconds);

// Zooms chart to the records of pass: on the record axis its records, on the time axis its
// reception times. Returns false (and leaves the chart) when the pass has no place on the axis
// (no reception time on the time axis).
bool ChartPass(TrendChart& chart, const decoding::Pass& pass);

class PassesModel final : public TimelineTableModel {
    Q_OBJECT

  public:
    enum Column { Number, Start, End, Duration, Records, FirstRecord, LastRecord, Min, Max, Count };

    // valueText(field, value) writes a value of the extremes' field as the record view does.
    PassesModel(const LoadTimeline& timeline, std::function<QString(int, double)> valueText,
                QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;

  private:
    void Grow(std::size_t firstPass);
};

class PassesWindow final : public TableWindow {
    Q_OBJECT

  public:
    struct Hooks {
        // Shows record (1-based) in the main window.
        std::function<void(std::size_t record)> goToRecord;
        // The field the chart shows, and its caption with unit ("Solar V3 (mV)").
        std::function<int()> chartedField;
        std::function<QString(int field)> fieldTitle;
        // A value of a field as the record view writes it.
        std::function<QString(int field, double value)> valueText;
    };

    PassesWindow(LoadTimeline& timeline, TrendChart& chart, Hooks hooks, QWidget* parent = nullptr);

    QPushButton* ChartButton() const { return chartPass_; }
    // "Chart this pass" for row (0-based); false when the chart could not show it.
    bool ChartRow(int row);

  protected:
    std::optional<std::size_t> FirstRecordOf(int row) const override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    // The extremes follow the charted field while the window is shown.
    void FollowChartedField();
    void UpdateSummary();
    void ShowContextMenu(const QPoint& pos);

    TrendChart& chart_;
    Hooks hooks_;
    PassesModel* model_ = nullptr;
    QPushButton* chartPass_ = nullptr;
    QString note_;  // what the last "Chart this pass" could not do
};

}  // namespace veltara::ui
