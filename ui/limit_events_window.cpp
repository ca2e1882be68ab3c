#include "ui/limit_events_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "decoding/field_table.h"
#include "ui/load_timeline.h"
#include "ui/passes_window.h"
#include "ui/record_panel.h"

namespace veltara::ui {

namespace {

int ClampedRows(std::size_t n) {
    return static_cast<int>(std::min<std::size_t>(n, INT_MAX));
}

QString TimeOrNone(std::optional<std::int64_t> milliseconds) {
    return milliseconds ? UtcDateTimeText(milliseconds) : QStringLiteral("no time");
}

}  // namespace

QString NewestEventText(const LoadTimeline& timeline) {
    const decoding::LimitEvent* newest = timeline.NewestOpen();
    return newest != nullptr ? QString::fromStdString(decoding::SinceText(*newest)) : QString();
}

// ---------------------------------------------------------------------------------------------

LimitEventsModel::LimitEventsModel(const LoadTimeline& timeline,
                                   std::function<QString(int, double)> valueText, QObject* parent)
    : QAbstractTableModel(parent), timeline_(timeline), valueText_(std::move(valueText)) {
    rows_ = ClampedRows(timeline_.Events().size());
    connect(&timeline_, &LoadTimeline::WasReset, this, &LimitEventsModel::Reset);
    connect(&timeline_, &LoadTimeline::Grown, this, &LimitEventsModel::Grow);
}

void LimitEventsModel::Reset() {
    beginResetModel();
    rows_ = ClampedRows(timeline_.Events().size());
    endResetModel();
}

void LimitEventsModel::Grow() {
    const int before = rows_;
    const int count = ClampedRows(timeline_.Events().size());
    if (count > rows_) {
        beginInsertRows({}, rows_, count - 1);
        rows_ = count;
        endInsertRows();
    }
    // Events that were open may have grown (last record, count, worst value); which ones is not
    // said, and a view repaints only the rows it shows.
    if (before > 0) {
        emit dataChanged(index(0, 0), index(before - 1, Count - 1));
    }
}

int LimitEventsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int LimitEventsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Count;
}

QVariant LimitEventsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_) {
        return {};
    }
    const decoding::LimitEvent& event = timeline_.Events()[static_cast<std::size_t>(index.row())];
    const int column = index.column();
    if (role == Qt::ForegroundRole && column == State) {
        return LimitStateColour(event.state);
    }
    if (role == Qt::DecorationRole && column == State) {
        return LimitStateColour(event.state);
    }
    if (role == Qt::TextAlignmentRole) {
        const bool left =
            column == Quantity || column == State || column == FirstTime || column == LastTime;
        return left ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                    : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    }
    if (role == Qt::ToolTipRole && (column == LastRecord || column == LastTime) && event.open) {
        return QStringLiteral("Still beyond at the last record");
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    switch (column) {
        case Quantity:
            return QString::fromLatin1(
                decoding::FieldTable[static_cast<std::size_t>(event.field)].caption);
        case State:
            return QString::fromLatin1(decoding::LimitStateName(event.state));
        case FirstRecord:
            return QString::number(static_cast<qulonglong>(event.firstRecord));
        case FirstTime:
            return TimeOrNone(event.firstTime);
        case LastRecord:
            return QString::number(static_cast<qulonglong>(event.lastRecord));
        case LastTime:
            return TimeOrNone(event.lastTime) +
                   (event.open ? QStringLiteral(" (open)") : QString());
        case Records:
            return QString::number(static_cast<qulonglong>(event.Records()));
        case Worst:
            return valueText_(event.field, event.worst);
        default:
            return {};
    }
}

QVariant LimitEventsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    switch (section) {
        case Quantity:
            return QStringLiteral("Quantity");
        case State:
            return QStringLiteral("State");
        case FirstRecord:
            return QStringLiteral("First record");
        case FirstTime:
            return QStringLiteral("First time (UTC)");
        case LastRecord:
            return QStringLiteral("Last record");
        case LastTime:
            return QStringLiteral("Last time (UTC)");
        case Records:
            return QStringLiteral("Records");
        case Worst:
            return QStringLiteral("Worst value");
        default:
            return {};
    }
}

// ---------------------------------------------------------------------------------------------

LimitEventsWindow::LimitEventsWindow(LoadTimeline& timeline,
                                     std::function<void(std::size_t)> goToRecord,
                                     std::function<QString(int, double)> valueText, QWidget* parent)
    : QWidget(parent, Qt::Window), timeline_(timeline), goToRecord_(std::move(goToRecord)) {
    setObjectName(QStringLiteral("LimitEventsWindow"));
    setWindowTitle(QStringLiteral("Limit events"));

    model_ = new LimitEventsModel(timeline_, std::move(valueText), this);
    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("LimitEventsSummary"));
    summary_->setWordWrap(true);
    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("LimitEventsTable"));
    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->setAlternatingRowColors(true);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->setToolTip(QStringLiteral("A click shows the event's first record"));
    auto* close = new QPushButton(QStringLiteral("Close"), this);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(summary_);
    layout->addWidget(table_, 1);
    layout->addLayout(buttons);

    const auto goToEvent = [this](const QModelIndex& index) {
        const auto& events = timeline_.Events();
        if (index.isValid() && static_cast<std::size_t>(index.row()) < events.size()) {
            goToRecord_(events[static_cast<std::size_t>(index.row())].firstRecord);
        }
    };
    connect(table_, &QTableView::clicked, this, goToEvent);
    connect(table_, &QTableView::activated, this, goToEvent);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    connect(model_, &QAbstractItemModel::modelReset, this, &LimitEventsWindow::UpdateSummary);
    connect(model_, &QAbstractItemModel::dataChanged, this, &LimitEventsWindow::UpdateSummary);
    // A list that was at its end stays there as events are added; one scrolled back stays.
    connect(model_, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] {
        const QScrollBar* bar = table_->verticalScrollBar();
        atEnd_ = bar->value() >= bar->maximum();
    });
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this] {
        UpdateSummary();
        if (atEnd_) {
            table_->scrollToBottom();
        }
    });
    resize(820, 320);
    UpdateSummary();
}

void LimitEventsWindow::showEvent(QShowEvent* event) {
    if (!placed_) {
        placed_ = true;
        PlaceBesideMainWindow(*this);
    }
    QWidget::showEvent(event);
    timeline_.CatchUp();
    UpdateSummary();
}

void LimitEventsWindow::UpdateSummary() {
    if (!timeline_.HasLimits()) {
        summary_->setText(QStringLiteral(
            "No limits loaded: a limits.ini beside conf.ini gives the thresholds whose "
            "excursions are listed here"));
        return;
    }
    const std::size_t count = timeline_.Events().size();
    QString text = count > 0
                       ? QStringLiteral("%1 limit %2")
                             .arg(static_cast<qulonglong>(count))
                             .arg(count == 1 ? QStringLiteral("event") : QStringLiteral("events"))
                   : timeline_.RecordCount() == 0
                       ? QStringLiteral("No records loaded")
                       : QStringLiteral("No limit events: every value within its limits");
    if (const QString newest = NewestEventText(timeline_); !newest.isEmpty()) {
        text += QStringLiteral(" - at the last record: ") + newest;
    }
    summary_->setText(text);
}

}  // namespace veltara::ui
