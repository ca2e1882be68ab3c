/*
 * Shows the load's passes as a table and uses it to drive the chart. PassesModel takes its rows
 * from LoadTimeline::Passes(). It adds rows on the timeline's Grown signal and repaints the Min
 * and Max columns on ExtremesReset. PassesWindow puts the model in a TableWindow and adds a "Chart
 * this pass" button and a context menu, which both go through ChartRow and then ChartPass, and it
 * keeps a one-line summary. While the window is shown, the timeline's extremes field follows the
 * charted field, and hiding the window sets it to -1.
 */
#include "ui/passes_window.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <algorithm>
#include <array>

#include "ui/chart/trend_chart.h"
#include "ui/load_timeline.h"

namespace veltara::ui {

namespace {

// Captions in the order of the Column enum; the array's size is PassesModel::Count, so a longer
// caption list does not compile.
constexpr std::array<const char*, PassesModel::Count> kCaptions = {
    "Pass",         "Start (UTC)", "End (UTC)", "Duration", "Records",
    "First record", "Last record", "Minimum",   "Maximum",
};

}  // namespace

// The value is truncated to whole seconds and the hours are not padded or capped. For example,
// 725400 ms becomes 725 s, "0:12:05"; 90061000 ms becomes 90061 s, "25:01:01".
QString DurationText(std::optional<std::int64_t> milliseconds) {
    if (!milliseconds) {
        return {};
    }
    const std::int64_t seconds = *milliseconds / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QChar(u'0'))
        .arg(seconds % 60, 2, 10, QChar(u'0'));
}

// On the record axis, each record is a bar centred on its number, so records 100 to 140 are shown
// as 99.5 to 140.5. On the time axis, the values are in seconds (ms / 1000).
bool ChartPass(TrendChart& chart, const decoding::Pass& pass) {
    if (!chart.TimeAxis()) {
        // Every bar of the pass whole, and nothing of the passes beside it.
        chart.ShowRange(static_cast<double>(pass.firstRecord) - 0.5,
                        static_cast<double>(pass.lastRecord) + 0.5);
        return true;
    }
    // Both times are needed; without them the chart stays as it was, and the caller turns the
    // false into a note.
    if (!pass.start || !pass.end) {
        return false;
    }
    const double lower = static_cast<double>(*pass.start) / 1000;
    const double upper = static_cast<double>(*pass.end) / 1000;
    // A little room on either side, so that the first and last points are not on the edge.
    const double margin = std::max((upper - lower) * 0.02, 1.0);
    chart.ShowRange(lower - margin, upper + margin);
    return true;
}

// ---------------------------------------------------------------------------------------------

PassesModel::PassesModel(const LoadTimeline& timeline,
                         std::function<QString(int, double)> valueText, QObject* parent)
    : TimelineTableModel(
          timeline, [](const LoadTimeline& t) { return t.Passes().size(); }, kCaptions,
          std::move(valueText), parent) {
    // A new extremes field changes the Min and Max cells of every row and their header captions.
    // index(-1, ...) would be invalid, so an empty model only gets the header update.
    connect(&timeline_, &LoadTimeline::ExtremesReset, this, [this] {
        if (rows_ > 0) {
            emit dataChanged(index(0, Min), index(rows_ - 1, Max));
        }
        emit headerDataChanged(Qt::Horizontal, Min, Max);
    });
    connect(&timeline_, &LoadTimeline::Grown, this,
            [this](std::size_t firstPass, std::size_t) { Grow(firstPass); });
}

// firstPass can point at a pass that is already shown, because the last pass can gain records. So
// after the new rows are inserted, every row from min(firstPass, old row count) onward is
// refreshed. For example, with 5 rows shown, Grown(4) plus 2 new passes refreshes rows 4 to 6.
void PassesModel::Grow(std::size_t firstPass) {
    const int changedFrom = static_cast<int>(std::min(firstPass, static_cast<std::size_t>(rows_)));
    InsertNewRows();
    if (changedFrom < rows_) {
        emit dataChanged(index(changedFrom, 0), index(rows_ - 1, Count - 1));
    }
}

QVariant PassesModel::data(const QModelIndex& index, int role) const {
    // Rows the model has not inserted yet are not read, even when the timeline already holds them.
    if (!index.isValid() || index.row() >= rows_) {
        return {};
    }
    const auto k = static_cast<std::size_t>(index.row());
    const decoding::Pass& pass = timeline_.Passes()[k];
    // Times are left-aligned and every numeric column is right-aligned.
    if (role == Qt::TextAlignmentRole) {
        return index.column() == Start || index.column() == End
                   ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                   : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    }
    if (role == Qt::ToolTipRole && (index.column() == Start || index.column() == End) &&
        !pass.start) {
        return QStringLiteral("No record of this pass has a reception time");
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    // Returns null when no field is followed, when the pass has no extremes entry yet, or when
    // minRecord is 0, which is taken to mean that no record of the pass gave a value.
    const auto extremes = [&]() -> const decoding::Extremes* {
        const auto& all = timeline_.PassExtremes();
        return timeline_.ExtremesField() >= 0 && k < all.size() && all[k].minRecord != 0 ? &all[k]
                                                                                         : nullptr;
    };
    switch (index.column()) {
        case Number:
            // Passes are numbered from 1 for display.
            return QString::number(index.row() + 1);
        case Start:
            return UtcDateTimeText(pass.start);
        case End:
            return UtcDateTimeText(pass.end);
        case Duration:
            return DurationText(pass.DurationMilliseconds());
        case Records:
            return QString::number(static_cast<qulonglong>(pass.Records()));
        case FirstRecord:
            return QString::number(static_cast<qulonglong>(pass.firstRecord));
        case LastRecord:
            return QString::number(static_cast<qulonglong>(pass.lastRecord));
        case Min:
            if (const auto* e = extremes()) {
                return valueText_(timeline_.ExtremesField(), e->min);
            }
            return {};
        case Max:
            if (const auto* e = extremes()) {
                return valueText_(timeline_.ExtremesField(), e->max);
            }
            return {};
        default:
            return {};
    }
}

// ---------------------------------------------------------------------------------------------

PassesWindow::PassesWindow(LoadTimeline& timeline, TrendChart& chart, Hooks hooks, QWidget* parent)
    : TableWindow(timeline, new PassesModel(timeline, hooks.valueText),
                  {.window = QStringLiteral("PassesWindow"),
                   .title = QStringLiteral("Passes"),
                   .summary = QStringLiteral("PassesSummary"),
                   .table = QStringLiteral("PassesTable"),
                   .tableTip = QStringLiteral("A click shows the pass's first record; \"Chart "
                                              "this pass\" zooms the chart to it")},
                  hooks.goToRecord, parent),
      chart_(chart),
      hooks_(std::move(hooks)) {
    // The static cast holds because the base was built with a PassesModel just above.
    model_ = static_cast<PassesModel*>(table_->model());
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    chartPass_ = new QPushButton(QStringLiteral("Chart this pass"), this);
    chartPass_->setObjectName(QStringLiteral("ChartThisPass"));
    chartPass_->setEnabled(false);
    LayOut({chartPass_});

    // The button can only act on a selected row, so it follows whether anything is selected.
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { chartPass_->setEnabled(table_->selectionModel()->hasSelection()); });
    connect(table_, &QTableView::customContextMenuRequested, this, &PassesWindow::ShowContextMenu);
    connect(chartPass_, &QPushButton::clicked, this, [this] {
        const QModelIndexList rows = table_->selectionModel()->selectedRows();
        if (!rows.isEmpty()) {
            // With several rows selected, only the first one is charted.
            ChartRow(rows.front().row());
        }
    });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        // The note described a row of the previous load, so it is dropped along with the button's
        // state.
        note_.clear();
        chartPass_->setEnabled(false);
        UpdateSummary();
    });
    connect(model_, &QAbstractItemModel::rowsInserted, this, &PassesWindow::UpdateSummary);
    connect(model_, &QAbstractItemModel::dataChanged, this, &PassesWindow::UpdateSummary);
    connect(&timeline_, &LoadTimeline::ExtremesReset, this, &PassesWindow::UpdateSummary);
    // Another quantity charted: its extremes.
    connect(&chart_, &TrendChart::Redrawn, this, [this] {
        if (isVisible()) {
            FollowChartedField();
        }
    });
    resize(760, 300);
    UpdateSummary();
}

bool PassesWindow::ChartRow(int row) {
    const auto& passes = timeline_.Passes();
    // Out-of-range rows leave both the chart and the note untouched.
    if (row < 0 || static_cast<std::size_t>(row) >= passes.size()) {
        return false;
    }
    const bool shown = ChartPass(chart_, passes[static_cast<std::size_t>(row)]);
    // A successful chart clears any earlier failure note; a failure names the 1-based pass.
    note_ = shown ? QString()
                  : QStringLiteral("Pass %1 has no reception time to place on the time axis")
                        .arg(row + 1);
    UpdateSummary();
    return shown;
}

std::optional<std::size_t> PassesWindow::FirstRecordOf(int row) const {
    return FirstRecordOfRow(timeline_.Passes(), row);
}

void PassesWindow::showEvent(QShowEvent* event) {
    TableWindow::showEvent(event);
    // Pairs with hideEvent: showing the window starts keeping extremes for the charted field
    // again.
    FollowChartedField();
}

void PassesWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Nobody reads the extremes now: they are not kept up while the load grows.
    timeline_.SetExtremesField(-1);
}

void PassesWindow::FollowChartedField() {
    timeline_.SetExtremesField(hooks_.chartedField());
}

void PassesWindow::UpdateSummary() {
    const auto& passes = timeline_.Passes();
    QString text;
    if (passes.empty()) {
        text = QStringLiteral("No records loaded");
    } else {
        // For example, "3 passes, 1200 records - minimum and maximum of Solar V3 (mV)", with the
        // note appended last.
        text = QStringLiteral("%1 %2, %3 records")
                   .arg(static_cast<qulonglong>(passes.size()))
                   .arg(passes.size() == 1 ? QStringLiteral("pass") : QStringLiteral("passes"))
                   .arg(static_cast<qulonglong>(timeline_.RecordCount()));
        if (const int field = timeline_.ExtremesField(); field >= 0) {
            text += QStringLiteral(" - minimum and maximum of ") + hooks_.fieldTitle(field);
        }
    }
    if (!note_.isEmpty()) {
        text += QStringLiteral(" - ") + note_;
    }
    summary_->setText(text);
}

void PassesWindow::ShowContextMenu(const QPoint& pos) {
    const QModelIndex index = table_->indexAt(pos);
    if (!index.isValid()) {
        return;
    }
    // The row is selected first so that the highlight and the button agree with the row the menu
    // acts on.
    table_->selectRow(index.row());
    // Popped up, not run in an event loop of its own: the choice comes as a signal.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const int row = index.row();
    connect(menu->addAction(QStringLiteral("Go to first record")), &QAction::triggered, this,
            [this, row] { GoToRow(row); });
    connect(menu->addAction(QStringLiteral("Chart this pass")), &QAction::triggered, this,
            [this, row] { ChartRow(row); });
    menu->popup(table_->viewport()->mapToGlobal(pos));
}

}  // namespace veltara::ui
