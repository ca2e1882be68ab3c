#include "ui/passes_window.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTimeZone>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "ui/load_timeline.h"
#include "ui/trend_chart.h"

namespace veltara::ui {

namespace {

int ClampedRows(std::size_t n) {
    return static_cast<int>(std::min<std::size_t>(n, INT_MAX));
}

}  // namespace

QString UtcDateTimeText(std::optional<std::int64_t> milliseconds) {
    if (!milliseconds) {
        return {};
    }
    return QDateTime::fromMSecsSinceEpoch(*milliseconds, QTimeZone::utc())
        .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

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

void PlaceBesideMainWindow(QWidget& window) {
    const QWidget* parent = window.parentWidget();
    const QScreen* screen = parent != nullptr ? parent->screen() : nullptr;
    if (screen == nullptr) {
        return;
    }
    const QRect main = parent->window()->frameGeometry();
    const QRect room = screen->availableGeometry();
    const QSize size = window.frameGeometry().size();
    const QRect right(QPoint(main.right() + 1, main.top()), size);
    const QRect below(QPoint(main.left(), main.bottom() + 1), size);
    if (room.contains(right)) {
        window.move(right.topLeft());
    } else if (room.contains(below)) {
        window.move(below.topLeft());
    }
}

bool ChartPass(TrendChart& chart, const decoding::Pass& pass) {
    if (!chart.TimeAxis()) {
        // Every bar of the pass whole, and nothing of the passes beside it.
        chart.ShowRange(static_cast<double>(pass.firstRecord) - 0.5,
                        static_cast<double>(pass.lastRecord) + 0.5);
        return true;
    }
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
    : QAbstractTableModel(parent), timeline_(timeline), valueText_(std::move(valueText)) {
    rows_ = ClampedRows(timeline_.Passes().size());
    connect(&timeline_, &LoadTimeline::WasReset, this, &PassesModel::Reset);
    connect(&timeline_, &LoadTimeline::ExtremesReset, this, [this] {
        if (rows_ > 0) {
            emit dataChanged(index(0, Min), index(rows_ - 1, Max));
        }
        emit headerDataChanged(Qt::Horizontal, Min, Max);
    });
    connect(&timeline_, &LoadTimeline::Grown, this,
            [this](std::size_t firstPass, std::size_t) { Grow(firstPass); });
}

void PassesModel::Reset() {
    beginResetModel();
    rows_ = ClampedRows(timeline_.Passes().size());
    endResetModel();
}

void PassesModel::Grow(std::size_t firstPass) {
    const int count = ClampedRows(timeline_.Passes().size());
    const int changedFrom = std::min(ClampedRows(firstPass), rows_);
    if (count > rows_) {
        beginInsertRows({}, rows_, count - 1);
        rows_ = count;
        endInsertRows();
    }
    if (changedFrom < rows_) {
        emit dataChanged(index(changedFrom, 0), index(rows_ - 1, Count - 1));
    }
}

int PassesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int PassesModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Count;
}

QVariant PassesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_) {
        return {};
    }
    const auto k = static_cast<std::size_t>(index.row());
    const decoding::Pass& pass = timeline_.Passes()[k];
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
    const auto extremes = [&]() -> const decoding::Extremes* {
        const auto& all = timeline_.PassExtremes();
        return timeline_.ExtremesField() >= 0 && k < all.size() && all[k].minRecord != 0 ? &all[k]
                                                                                         : nullptr;
    };
    switch (index.column()) {
        case Number:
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

QVariant PassesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    switch (section) {
        case Number:
            return QStringLiteral("Pass");
        case Start:
            return QStringLiteral("Start (UTC)");
        case End:
            return QStringLiteral("End (UTC)");
        case Duration:
            return QStringLiteral("Duration");
        case Records:
            return QStringLiteral("Records");
        case FirstRecord:
            return QStringLiteral("First record");
        case LastRecord:
            return QStringLiteral("Last record");
        case Min:
            return QStringLiteral("Minimum");
        case Max:
            return QStringLiteral("Maximum");
        default:
            return {};
    }
}

// ---------------------------------------------------------------------------------------------

PassesWindow::PassesWindow(LoadTimeline& timeline, TrendChart& chart, Hooks hooks, QWidget* parent)
    : QWidget(parent, Qt::Window), timeline_(timeline), chart_(chart), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("PassesWindow"));
    setWindowTitle(QStringLiteral("Passes"));

    model_ = new PassesModel(timeline_, hooks_.valueText, this);
    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("PassesSummary"));
    summary_->setWordWrap(true);
    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("PassesTable"));
    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->setAlternatingRowColors(true);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    table_->setToolTip(QStringLiteral(
        "A click shows the pass's first record; \"Chart this pass\" zooms the chart to it"));

    chartPass_ = new QPushButton(QStringLiteral("Chart this pass"), this);
    chartPass_->setObjectName(QStringLiteral("ChartThisPass"));
    chartPass_->setEnabled(false);
    auto* close = new QPushButton(QStringLiteral("Close"), this);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(chartPass_);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(summary_);
    layout->addWidget(table_, 1);
    layout->addLayout(buttons);

    const auto goToPass = [this](const QModelIndex& index) {
        const auto& passes = timeline_.Passes();
        if (index.isValid() && static_cast<std::size_t>(index.row()) < passes.size()) {
            hooks_.goToRecord(passes[static_cast<std::size_t>(index.row())].firstRecord);
        }
    };
    connect(table_, &QTableView::clicked, this, goToPass);
    connect(table_, &QTableView::activated, this, goToPass);
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { chartPass_->setEnabled(table_->selectionModel()->hasSelection()); });
    connect(table_, &QTableView::customContextMenuRequested, this, &PassesWindow::ShowContextMenu);
    connect(chartPass_, &QPushButton::clicked, this, [this] {
        const QModelIndexList rows = table_->selectionModel()->selectedRows();
        if (!rows.isEmpty()) {
            ChartRow(rows.front().row());
        }
    });
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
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
    if (row < 0 || static_cast<std::size_t>(row) >= passes.size()) {
        return false;
    }
    const bool shown = ChartPass(chart_, passes[static_cast<std::size_t>(row)]);
    note_ = shown ? QString()
                  : QStringLiteral("Pass %1 has no reception time to place on the time axis")
                        .arg(row + 1);
    UpdateSummary();
    return shown;
}

void PassesWindow::showEvent(QShowEvent* event) {
    if (!placed_) {
        placed_ = true;
        PlaceBesideMainWindow(*this);
    }
    QWidget::showEvent(event);
    timeline_.CatchUp();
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
    table_->selectRow(index.row());
    QMenu menu(this);
    QAction* go = menu.addAction(QStringLiteral("Go to first record"));
    QAction* chart = menu.addAction(QStringLiteral("Chart this pass"));
    QAction* chosen = menu.exec(table_->viewport()->mapToGlobal(pos));
    if (chosen == go) {
        hooks_.goToRecord(timeline_.Passes()[static_cast<std::size_t>(index.row())].firstRecord);
    } else if (chosen == chart) {
        ChartRow(index.row());
    }
}

}  // namespace veltara::ui
