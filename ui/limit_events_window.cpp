/*
 * Lists the timeline's limit events in a table and keeps the list and its summary line current
 * while a load grows. LimitEventsModel reads its rows from the timeline's event list, and the row
 * count is handed to TimelineTableModel as a lambda. On each Grown signal the model adds the new
 * rows and marks every older row changed. LimitEventsWindow places the model in a TableWindow and
 * rewrites the summary on every reset, change or insertion. A list that was at its end stays
 * there, and a click also passes the event's record range to the chart when a chartRecords
 * callback was given.
 */
#include "ui/limit_events_window.h"

#include <QLabel>
#include <QScrollBar>
#include <QTableView>
#include <array>

#include "decoding/field_table.h"
#include "ui/load_timeline.h"
#include "ui/record_panel.h"

namespace veltara::ui {

namespace {

// One caption per column, in the order of Column. The array's size is Count, so a new column needs
// its caption here.
constexpr std::array<const char*, LimitEventsModel::Count> kCaptions = {
    "Quantity",    "State",           "First record", "First time (UTC)",
    "Last record", "Last time (UTC)", "Records",      "Worst value",
};

}  // namespace

QString NewestEventText(const LoadTimeline& timeline) {
    // Empty when no event is open, so callers can test the text alone.
    const decoding::LimitEvent* newest = timeline.NewestOpen();
    return newest != nullptr ? QString::fromStdString(decoding::SinceText(*newest)) : QString();
}

// ---------------------------------------------------------------------------------------------

LimitEventsModel::LimitEventsModel(const LoadTimeline& timeline,
                                   std::function<QString(int, double)> valueText, QObject* parent)
    : TimelineTableModel(
          timeline, [](const LoadTimeline& t) { return t.Events().size(); }, kCaptions,
          std::move(valueText), parent) {
    // Each Grown signal of the timeline brings its new events in as rows.
    connect(&timeline_, &LoadTimeline::Grown, this, &LimitEventsModel::Grow);
}

void LimitEventsModel::Grow() {
    // Counted before the insert, so only rows that already existed are marked changed; the new
    // ones were just announced as inserted.
    const int before = rows_;
    InsertNewRows();
    // Events that were open may have grown (last record, count, worst value); which ones is not
    // said, and a view repaints only the rows it shows.
    if (before > 0) {
        // For example, with 5 older rows and 8 columns, cells (0,0) to (4,7) are reported changed.
        emit dataChanged(index(0, 0), index(before - 1, Count - 1));
    }
}

QVariant LimitEventsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_) {
        return {};
    }
    // Row r is the r-th event, in the timeline's order.
    const decoding::LimitEvent& event = timeline_.Events()[static_cast<std::size_t>(index.row())];
    const int column = index.column();
    // The state column gets its colour twice: once as the text colour and once as the decoration
    // beside the name.
    if (role == Qt::ForegroundRole && column == State) {
        return LimitStateColour(event.state);
    }
    if (role == Qt::DecorationRole && column == State) {
        return LimitStateColour(event.state);
    }
    if (role == Qt::TextAlignmentRole) {
        // Names and times align to the left; record numbers, counts and the worst value align to
        // the right.
        const bool left =
            column == Quantity || column == State || column == FirstTime || column == LastTime;
        return left ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                    : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    }
    // Only an open event's last record and last time get this tooltip, because those two values
    // still move as records arrive.
    if (role == Qt::ToolTipRole && (column == LastRecord || column == LastTime) && event.open) {
        return QStringLiteral("Still beyond at the last record");
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    switch (column) {
        case Quantity:
            // event.field indexes the field table directly, so it must lie within the table.
            return QString::fromLatin1(
                decoding::FieldTable[static_cast<std::size_t>(event.field)].caption);
        case State:
            return QString::fromLatin1(decoding::LimitStateName(event.state));
        case FirstRecord:
            return QString::number(static_cast<qulonglong>(event.firstRecord));
        case FirstTime:
            return UtcDateTimeOrNoneText(event.firstTime);
        case LastRecord:
            return QString::number(static_cast<qulonglong>(event.lastRecord));
        case LastTime:
            // An open event's last time carries a mark, so it is not read as the event's end.
            return UtcDateTimeOrNoneText(event.lastTime) +
                   (event.open ? QStringLiteral(" (open)") : QString());
        case Records:
            return QString::number(static_cast<qulonglong>(event.Records()));
        case Worst:
            return valueText_(event.field, event.worst);
        default:
            return {};
    }
}

// ---------------------------------------------------------------------------------------------

LimitEventsWindow::LimitEventsWindow(LoadTimeline& timeline,
                                     std::function<void(std::size_t)> goToRecord,
                                     std::function<QString(int, double)> valueText, QWidget* parent,
                                     std::function<void(std::size_t, std::size_t)> chartRecords)
    : TableWindow(timeline, new LimitEventsModel(timeline, std::move(valueText)),
                  {.window = QStringLiteral("LimitEventsWindow"),
                   .title = QStringLiteral("Limit events"),
                   .summary = QStringLiteral("LimitEventsSummary"),
                   .table = QStringLiteral("LimitEventsTable"),
                   .tableTip = QStringLiteral("A click shows the event's first record")},
                  std::move(goToRecord), parent),
      chartRecords_(std::move(chartRecords)) {
    LayOut({});

    const QAbstractItemModel* model = table_->model();
    connect(model, &QAbstractItemModel::modelReset, this, &LimitEventsWindow::UpdateSummary);
    connect(model, &QAbstractItemModel::dataChanged, this, &LimitEventsWindow::UpdateSummary);
    // A list that was at its end stays there as events are added; one scrolled back stays.
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] {
        // Read before the rows arrive: after the insertion the maximum grows, and a bar that was
        // at its end would look scrolled back.
        const QScrollBar* bar = table_->verticalScrollBar();
        atEnd_ = bar->value() >= bar->maximum();
    });
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] {
        UpdateSummary();
        if (atEnd_) {
            table_->scrollToBottom();
        }
    });
    resize(820, 320);
    // Called once at construction, because no model signal has come yet.
    UpdateSummary();
}

std::optional<std::size_t> LimitEventsWindow::FirstRecordOf(int row) const {
    return FirstRecordOfRow(timeline_.Events(), row);
}

void LimitEventsWindow::GoToRow(int row) {
    // The base shows the row's first record. The chart follows only when a callback was given and
    // the row names an event.
    TableWindow::GoToRow(row);
    const auto& events = timeline_.Events();
    if (chartRecords_ && row >= 0 && static_cast<std::size_t>(row) < events.size()) {
        const decoding::LimitEvent& event = events[static_cast<std::size_t>(row)];
        chartRecords_(event.firstRecord, event.lastRecord);
    }
}

void LimitEventsWindow::showEvent(QShowEvent* event) {
    TableWindow::showEvent(event);
    // Also refreshed on each showing, so the line is current when the window opens.
    UpdateSummary();
}

void LimitEventsWindow::UpdateSummary() {
    // Without limits no other text applies, not even the newest open event.
    if (!timeline_.HasLimits()) {
        summary_->setText(QStringLiteral(
            "No limits loaded: a limits.ini beside conf.ini gives the thresholds whose "
            "excursions are listed here"));
        return;
    }
    const std::size_t count = timeline_.Events().size();
    // For example, 1 gives "1 limit event" and 3 gives "3 limit events". With no events, an empty
    // load and a load within its limits are told apart.
    QString text = count > 0
                       ? QStringLiteral("%1 limit %2")
                             .arg(static_cast<qulonglong>(count))
                             .arg(count == 1 ? QStringLiteral("event") : QStringLiteral("events"))
                   : timeline_.RecordCount() == 0
                       ? QStringLiteral("No records loaded")
                       : QStringLiteral("No limit events: every value within its limits");
    // An open event's since-text follows the count, after " - at the last record: ".
    if (const QString newest = NewestEventText(timeline_); !newest.isEmpty()) {
        text += QStringLiteral(" - at the last record: ") + newest;
    }
    summary_->setText(text);
}

}  // namespace veltara::ui
