#include "ui/table_window.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTimeZone>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "ui/load_timeline.h"

namespace veltara::ui {

QString UtcDateTimeText(std::optional<std::int64_t> milliseconds) {
    if (!milliseconds) {
        return {};
    }
    return QDateTime::fromMSecsSinceEpoch(*milliseconds, QTimeZone::utc())
        .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString UtcDateTimeOrNoneText(std::optional<std::int64_t> milliseconds) {
    return milliseconds ? UtcDateTimeText(milliseconds) : QStringLiteral("no time");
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
    rows_ = TimelineRows();
    connect(&timeline_, &LoadTimeline::WasReset, this, &TimelineTableModel::Reset);
}

int TimelineTableModel::TimelineRows() const {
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
        beginInsertRows({}, rows_, count - 1);
        rows_ = count;
        endInsertRows();
    }
}

int TimelineTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int TimelineTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(captions_.size());
}

QVariant TimelineTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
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

    const auto goToIndex = [this](const QModelIndex& index) {
        if (index.isValid()) {
            GoToRow(index.row());
        }
    };
    connect(table_, &QTableView::clicked, this, goToIndex);
    connect(table_, &QTableView::activated, this, goToIndex);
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
    layout->addWidget(table_, 1);
    layout->addLayout(row);
}

void TableWindow::GoToRow(int row) {
    if (const std::optional<std::size_t> record = FirstRecordOf(row)) {
        goToRecord_(*record);
    }
}

void TableWindow::showEvent(QShowEvent* event) {
    if (!placed_) {
        placed_ = true;
        PlaceBesideMainWindow(*this);
    }
    QWidget::showEvent(event);
    timeline_.CatchUp();
}

}  // namespace veltara::ui
