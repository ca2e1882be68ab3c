// What the windows that list the load's passes and limit events have in common: a table model
// of the timeline's rows, and a window of its own beside the main one with a summary line, the
// table and a row of buttons that ends with Close. A click on a row shows its first record in
// the main window.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>

class QLabel;
class QPushButton;
class QTableView;

namespace veltara::ui {

class LoadTimeline;

// "2026-03-14 08:15:02"; empty without a time.
QString UtcDateTimeText(std::optional<std::int64_t> milliseconds);
// The same, "no time" without one.
QString UtcDateTimeOrNoneText(std::optional<std::int64_t> milliseconds);

// Puts a view window beside the main window that it belongs to, first to the right, else below,
// where it fits on the screen; else it stays where the system put it.
void PlaceBesideMainWindow(QWidget& window);

// A table of one kind of the timeline's rows (passes, limit events). The views know of the
// rows they were told of, which the model brings up to the timeline's on a reset and when it
// adds the new rows.
class TimelineTableModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    // The captions of the columns across the top; other headers as any model gives them.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  protected:
    // rowsOf(timeline) counts the timeline's rows of this table; captions has one a column.
    TimelineTableModel(const LoadTimeline& timeline, std::size_t (*rowsOf)(const LoadTimeline&),
                       std::span<const char* const> captions,
                       std::function<QString(int, double)> valueText, QObject* parent);

    // The rows the timeline has that the views were not told of yet are inserted.
    void InsertNewRows();

    const LoadTimeline& timeline_;
    // valueText(field, value) writes a value as the record view does.
    std::function<QString(int, double)> valueText_;
    int rows_ = 0;  // the rows the views were told of

  private:
    int TimelineRows() const;
    void Reset();

    std::size_t (*rowsOf_)(const LoadTimeline&);
    std::span<const char* const> captions_;
};

class TableWindow : public QWidget {
    Q_OBJECT

  public:
    QTableView* Table() const { return table_; }
    QLabel* Summary() const { return summary_; }

  protected:
    // The object names of the window, its summary line and its table; the window's title and
    // the table's tooltip.
    struct Names {
        QString window;
        QString title;
        QString summary;
        QString table;
        QString tableTip;
    };

    // The window takes model. goToRecord shows a record (1-based) in the main window.
    TableWindow(LoadTimeline& timeline, QAbstractItemModel* model, const Names& names,
                std::function<void(std::size_t)> goToRecord, QWidget* parent);

    // Below the table: buttons from the left, then Close at the right. Called once by the
    // window's constructor after it made its buttons.
    void LayOut(std::initializer_list<QPushButton*> buttons);
    // The record a click on row (0-based) shows; none when the row is gone.
    virtual std::optional<std::size_t> FirstRecordOf(int row) const = 0;
    // The same of a table of rows with a firstRecord (passes, limit events).
    template <typename Rows>
    static std::optional<std::size_t> FirstRecordOfRow(const Rows& rows, int row) {
        if (row < 0 || static_cast<std::size_t>(row) >= rows.size()) {
            return std::nullopt;
        }
        return rows[static_cast<std::size_t>(row)].firstRecord;
    }
    // Shows the first record of row in the main window.
    virtual void GoToRow(int row);
    // Puts the window beside the main window when first shown, and brings the timeline up to
    // the records shown.
    void showEvent(QShowEvent* event) override;

    LoadTimeline& timeline_;
    QLabel* summary_ = nullptr;
    QTableView* table_ = nullptr;

  private:
    // Widens the window until every column is seen whole (as far as the screen allows); it
    // never narrows one that the user widened or that fitted earlier rows.
    void FitWidthToColumns();
    void FitWidthSoon();

    std::function<void(std::size_t)> goToRecord_;
    bool placed_ = false;
    bool fitPending_ = false;
};

}  // namespace veltara::ui
