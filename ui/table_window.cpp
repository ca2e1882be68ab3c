/*
 * Holds what the pass and limit-event windows share: UTC time texts, the placing of a view window
 * beside the main window, a table model whose row count follows the timeline, and a window that
 * shows such a model. The model counts rows with the rowsOf function it was given. It tells views
 * of new rows only through InsertNewRows or a reset of the timeline. After any model change, the
 * window refits its width to the columns, deferred to the event loop so that a burst of changes
 * refits once. A click or activation on a row becomes goToRecord with that row's first record.
 */
#include "ui/table_window.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QTimeZone>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "ui/load_timeline.h"

namespace veltara::ui {

QString UtcDateTimeText(std::optional<std::int64_t> milliseconds) {
    if (!milliseconds) {
        return {};
    }
    // The time is read in UTC, so the local time zone never shifts it: 0 gives 1970-01-01
    // 00:00:00.
    return QDateTime::fromMSecsSinceEpoch(*milliseconds, QTimeZone::utc())
        .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString UtcDateTimeOrNoneText(std::optional<std::int64_t> milliseconds) {
    return milliseconds ? UtcDateTimeText(milliseconds) : QStringLiteral("no time");
}

void PlaceBesideMainWindow(QWidget& window) {
    const QWidget* parent = window.parentWidget();
    const QScreen* screen = parent != nullptr ? parent->screen() : nullptr;
    // Without a parent there is no main window to stand beside, and the window stays where the
    // system put it.
    if (screen == nullptr) {
        return;
    }
    const QWidget* mainWindow = parent->window();
    const QRect main = mainWindow->frameGeometry();
    const QRect room = screen->availableGeometry();
    // A window not yet shown has no frame: it gets one as the main window's (its title bar).
    const QMargins frame(mainWindow->geometry().left() - main.left(),
                         mainWindow->geometry().top() - main.top(),
                         main.right() - mainWindow->geometry().right(),
                         main.bottom() - mainWindow->geometry().bottom());
    const QRect outer = window.frameGeometry();
    const QRect inner = window.geometry();
    // Once the window has been shown, its own frame margins are measured. Before that, frame and
    // geometry have the same size and the main window's margins are taken instead.
    const QMargins ownFrame =
        outer.size() != inner.size()
            ? QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                       outer.right() - inner.right(), outer.bottom() - inner.bottom())
            : frame;
    // The outer size is capped at the screen's available size; this also keeps the clamps below
    // ordered, as a too-big window could never fit.
    const QSize size = window.size().grownBy(ownFrame).boundedTo(room.size());
    // Tried in order: right of the main window, left of it, below it, above it, each aligned with
    // its top or left edge. The first that lies wholly in the available area wins.
    const QRect candidates[] = {
        QRect(QPoint(main.right() + 1, main.top()), size),
        QRect(QPoint(main.left() - size.width(), main.top()), size),
        QRect(QPoint(main.left(), main.bottom() + 1), size),
        QRect(QPoint(main.left(), main.top() - size.height()), size),
    };
    QRect place;
    for (const QRect& candidate : candidates) {
        if (room.contains(candidate)) {
            place = candidate;
            break;
        }
    }
    // A default QRect is null, so this means no candidate fitted.
    if (place.isNull()) {
        // No room beside it: over the main window's right part, below its menus, on the screen.
        const auto* frameOfMain = qobject_cast<const QMainWindow*>(mainWindow);
        const QWidget* central = frameOfMain != nullptr ? frameOfMain->centralWidget() : nullptr;
        const int belowMenus =
            central != nullptr ? central->mapToGlobal(QPoint(0, 0)).y() : main.top();
        place = QRect(QPoint(main.right() + 1 - size.width(), belowMenus), size);
        // Clamped onto the screen. With room from 0 to 1919 and a width of 800, left is kept
        // between 0 and 1120.
        place.moveLeft(std::clamp(place.left(), room.left(), room.right() + 1 - size.width()));
        place.moveTop(std::clamp(place.top(), room.top(), room.bottom() + 1 - size.height()));
    }
    if (size != window.size().grownBy(ownFrame)) {
        // shrunkBy turns the capped outer size back into the client size that resize takes.
        window.resize(size.shrunkBy(ownFrame));  // larger than the screen
    }
    // move() places the frame's corner.
    window.move(place.topLeft());
}

// ---------------------------------------------------------------------------------------------

TimelineTableModel::TimelineTableModel(const LoadTimeline& timeline,
                                       std::size_t (*rowsOf)(const LoadTimeline&),
                                       std::span<const char* const> captions,
                                       std::function<QString(int, double)> valueText,
                                       QObject* parent)
    : QAbstractTableModel(parent),
      timeline_(timeline),
      valueText_(std::move(valueText)),
      rowsOf_(rowsOf),
      captions_(captions) {
    // rows_ starts at the timeline's present count.
    rows_ = TimelineRows();
    // A reset of the timeline resets the model, since rows may have gone, which inserting rows
    // cannot express.
    connect(&timeline_, &LoadTimeline::WasReset, this, &TimelineTableModel::Reset);
}

int TimelineTableModel::TimelineRows() const {
    // Capped at INT_MAX because Qt's models count rows as int.
    return static_cast<int>(std::min<std::size_t>(rowsOf_(timeline_), INT_MAX));
}

void TimelineTableModel::Reset() {
    beginResetModel();
    rows_ = TimelineRows();
    endResetModel();
}

void TimelineTableModel::InsertNewRows() {
    const int count = TimelineRows();
    if (count > rows_) {
        // Only the unannounced rows are inserted: with rows_ 5 and 8 rows in the timeline, rows 5
        // to 7. A lower count inserts nothing; only Reset lowers rows_.
        beginInsertRows({}, rows_, count - 1);
        rows_ = count;
        endInsertRows();
    }
}

int TimelineTableModel::rowCount(const QModelIndex& parent) const {
    // A flat table: an item has no children.
    return parent.isValid() ? 0 : rows_;
}

int TimelineTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(captions_.size());
}

QVariant TimelineTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        // Vertical headers and other roles go to the base class.
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    if (section < 0 || static_cast<std::size_t>(section) >= captions_.size()) {
        return {};
    }
    return QString::fromLatin1(captions_[static_cast<std::size_t>(section)]);
}

// ---------------------------------------------------------------------------------------------

TableWindow::TableWindow(LoadTimeline& timeline, QAbstractItemModel* model, const Names& names,
                         std::function<void(std::size_t)> goToRecord, QWidget* parent)
    : QWidget(parent, Qt::Window), timeline_(timeline), goToRecord_(std::move(goToRecord)) {
    setObjectName(names.window);
    setWindowTitle(names.title);

    // The window now owns the model and deletes it with itself.
    model->setParent(this);
    summary_ = new QLabel(this);
    summary_->setObjectName(names.summary);
    summary_->setWordWrap(true);
    table_ = new QTableView(this);
    table_->setObjectName(names.table);
    table_->setModel(model);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->setAlternatingRowColors(true);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->setToolTip(names.tableTip);

    // Click and activation share this handler; an invalid index does nothing.
    const auto goToIndex = [this](const QModelIndex& index) {
        if (index.isValid()) {
            GoToRow(index.row());
        }
    };
    connect(table_, &QTableView::clicked, this, goToIndex);
    connect(table_, &QTableView::activated, this, goToIndex);
    // Values grow wider as rows come (record numbers, extremes of a long load).
    connect(model, &QAbstractItemModel::rowsInserted, this, &TableWindow::FitWidthSoon);
    connect(model, &QAbstractItemModel::modelReset, this, &TableWindow::FitWidthSoon);
    connect(model, &QAbstractItemModel::dataChanged, this, &TableWindow::FitWidthSoon);
}

void TableWindow::FitWidthSoon() {
    // A single deferred fit: while one is queued, further changes queue nothing. A hidden window
    // queues nothing, and showEvent refits it.
    if (!fitPending_ && isVisible()) {
        fitPending_ = true;
        // Zero delay runs the fit from the event loop after the current model signals, so a batch
        // of inserted rows is measured once.
        QTimer::singleShot(0, this, [this] {
            fitPending_ = false;
            FitWidthToColumns();
        });
    }
}

void TableWindow::FitWidthToColumns() {
    if (!isVisible()) {
        return;
    }
    table_->resizeColumnsToContents();
    // Room for the scroll bar that a growing list soon needs.
    const int scrollWidth = table_->verticalScrollBar()->sizeHint().width();
    const int tableWidth =
        table_->horizontalHeader()->length() + 2 * table_->frameWidth() + scrollWidth;
    const QMargins margins = layout()->contentsMargins();
    int wanted = margins.left() + tableWidth + margins.right();
    if (const QScreen* place = screen()) {
        const QRect room = place->availableGeometry();
        // The frame's share of the outer width, so that the whole window fits the available width.
        const int frameWidth = frameGeometry().width() - width();
        wanted = std::min(wanted, room.width() - frameWidth);
        // The window only ever widens here; a wider window is left as it is.
        if (wanted > width()) {
            resize(wanted, height());
            // Widened past the screen's right edge: back onto it.
            const int over = frameGeometry().right() - room.right();
            if (over > 0) {
                // Moved left by the overshoot, but never past the screen's left edge: a frame
                // ending 50 pixels past the right edge moves 50 to the left.
                move(std::max(room.left(), frameGeometry().left() - over), frameGeometry().top());
            }
        }
    } else if (wanted > width()) {
        resize(wanted, height());
    }
}

void TableWindow::LayOut(std::initializer_list<QPushButton*> buttons) {
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    connect(close, &QPushButton::clicked, this, &QWidget::close);

    auto* row = new QHBoxLayout;
    for (QPushButton* button : buttons) {
        row->addWidget(button);
    }
    row->addStretch(1);
    row->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(summary_);
    // Stretch 1 gives the table all the height the summary and buttons leave.
    layout->addWidget(table_, 1);
    layout->addLayout(row);
}

void TableWindow::GoToRow(int row) {
    // A row no longer in the timeline gives no record, and the click does nothing.
    if (const std::optional<std::size_t> record = FirstRecordOf(row)) {
        goToRecord_(*record);
    }
}

void TableWindow::showEvent(QShowEvent* event) {
    if (!placed_) {
        placed_ = true;
        // As wide as its columns first, then placed with that size.
        timeline_.CatchUp();
        FitWidthToColumns();
        PlaceBesideMainWindow(*this);
    }
    QWidget::showEvent(event);
    // Each later showing also brings the timeline up and queues a refit for the rows that came
    // while it was hidden.
    timeline_.CatchUp();
    FitWidthSoon();
}

}  // namespace veltara::ui
