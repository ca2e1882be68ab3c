// The trend chart: one quantity over the records of the load, drawn as bars or as a line, over
// the record number or over the reception time. Points denser than two per pixel column are
// summarised per column (its minimum and maximum) for the part in view, so that a redraw,
// a zoom step or a pan step costs the same at any record count.
//
// The operator reads it with the mouse: hovering shows the record (or the column's records)
// under the pointer, a click picks a record, the wheel zooms around the pointer, dragging pans,
// a double-click, Escape or 0 shows every record again; + and - zoom with the chart focused.
#pragma once

#include <QMap>
#include <QObject>
#include <QPointF>
#include <QSharedPointer>
#include <QSize>
#include <QString>
#include <cstddef>
#include <functional>
#include <vector>

#include "decoding/limits.h"
#include "ui/trend_labels.h"

class QCustomPlot;
class QCPBars;
class QCPGraph;
class QCPAxisTickerText;
class QCPAxisTicker;
class QCPItemStraightLine;
class QCPItemTracer;
class QCPItemText;
class QCPRange;
class QMouseEvent;

namespace veltara::ui {

class TimeTicker;

// What the chart asks about a record besides its value.
struct TrendRowInfo {
    // The record-number axis label of a row; asked only for the labelled rows.
    std::function<QString(std::size_t row)> label;
    // The reception time shown when hovering a row; may be empty.
    std::function<QString(std::size_t row)> timeText;
};

// Owned by the window (or a test); draws into a QCustomPlot that it does not own.
class TrendChart : public QObject {
    Q_OBJECT

  public:
    explicit TrendChart(QCustomPlot* plot, QObject* parent = nullptr);
    ~TrendChart() override;

    // values[k] is the value of row k + 1; labelOf(row) is asked only for the labelled rows.
    void Draw(const std::vector<double>& values, bool bars,
              const std::function<QString(std::size_t row)>& labelOf);
    // seconds[k] is the reception time of row k + 1 (ReceptionSeconds), NaN for a row without
    // one; rows past its end have none. Only the time axis needs it.
    void Draw(const std::vector<double>& values, const std::vector<double>& seconds, bool bars,
              TrendRowInfo info);

    // The x axis: reception time in UTC instead of the record number. Rows without a time
    // are left out of the time axis.
    void SetTimeAxis(bool on);
    bool TimeAxis() const { return timeAxis_; }
    std::size_t RowsWithoutTime() const { return rowsWithoutTime_; }

    // How the hover label writes a value; without one, a plain number.
    void SetValueFormat(std::function<QString(double)> text, const QString& unit);
    // Thresholds of the field shown: drawn as thin lines; points beyond them coloured. Without
    // redraw they take effect with the next Draw.
    void SetLimits(const decoding::FieldLimits& limits, bool redraw = true);
    const decoding::FieldLimits& Limits() const { return limits_; }

    // The record shown by the window, marked with a thin vertical line (0: none).
    void MarkRow(std::size_t row);
    std::size_t MarkedRow() const { return markedRow_; }
    // Whether the mark stands on the chart (a row without time has no place on the time axis).
    bool MarkShown() const;

    std::size_t RowCount() const { return rows_; }
    bool ShowsBars() const;
    // Whether the part in view was handed as per-column summaries instead of every point.
    bool Summarised() const { return summarised_; }
    // The per-column summaries of the part in view (empty when not summarised).
    const std::vector<ColumnBar>& Columns() const { return columns_; }

    QCPBars* Bars() const { return bars_; }
    QCPGraph* Line() const { return line_; }
    // Copies of the bars (or points of the line) beyond a yellow or a red threshold, drawn over
    // the others in their colour.
    QCPBars* BarsBeyond(bool red) const { return red ? redBars_ : yellowBars_; }
    QCPGraph* PointsBeyond(bool red) const { return red ? redPoints_ : yellowPoints_; }
    // The axis labels by key, as drawn.
    QMap<double, QString> Labels() const;

    // The x range of every point, and the part in view.
    QCPRange FullRange() const;
    QCPRange VisibleRange() const;
    void ShowAll();
    // factor < 1 zooms in, around the key `centre`.
    void ZoomBy(double factor, double centre);
    void ShowRange(double lower, double upper);
    // The key of a row on the current axis; NaN when the row has no place on it.
    double KeyOfRow(std::size_t row) const;

    // The hover label's text after the pointer came to pos (widget pixels); empty when the
    // pointer is over no record.
    void HoverAt(QPointF pos);
    QString HoverText() const;
    // The record a click at pos picks; 0 when none.
    std::size_t RowAt(QPointF pos) const;

    // Writes the chart as PNG or PDF at size (the chart's own when empty), whole or not at all.
    // Returns an empty text when done, else what failed.
    enum class ImageFormat { Png, Pdf };
    QString SaveImage(const QString& path, ImageFormat format, QSize size = {}) const;

  signals:
    // A click on the chart picked this record (1-based).
    void RecordClicked(std::size_t row);
    // The chart was handed new records or a new axis (RowsWithoutTime may have changed).
    void Redrawn();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Hit {
        bool found = false;
        bool column = false;    // a summarised column rather than one point
        ColumnBar bar;          // of the column
        std::size_t index = 0;  // of the point
        double key = 0;
        double value = 0;  // where the tracer stands
    };

    int PixelColumns() const;
    void LayOut() const;
    void BuildSeries();
    void Refresh();
    void RefreshLaidOut();
    void OnRangeChanged(const QCPRange& range);
    QCPRange Clamped(const QCPRange& range) const;
    void FillBars(std::size_t begin, std::size_t end);
    void FillLine(std::size_t begin, std::size_t end);
    void ShowLabels(const QCPRange& range, std::size_t begin, std::size_t end);
    void ShowLimitLines();
    void UpdateMark();
    Hit HitAt(QPointF pos) const;
    std::size_t RowOfIndex(std::size_t k) const;
    QString ValueText(double value) const;
    void HideHover();
    void ReplotMarks();
    void OnMousePress(QMouseEvent* event);
    void OnMouseRelease(QMouseEvent* event);
    void ShowMenu(const QPoint& pos);
    void SaveWithDialog(ImageFormat format);

    QCustomPlot* plot_;
    QCPBars* bars_;
    QCPGraph* line_;
    QCPBars* yellowBars_;
    QCPBars* redBars_;
    QCPGraph* yellowPoints_;
    QCPGraph* redPoints_;
    std::vector<QCPItemStraightLine*> limitLines_;  // red low, yellow low, yellow high, red high
    QCPItemStraightLine* mark_;
    QCPItemTracer* tracer_;
    QCPItemText* hoverLabel_;
    QSharedPointer<QCPAxisTickerText> ticker_;
    QSharedPointer<TimeTicker> timeTicker_;

    // The load's values and reception times by row, and the points on the current axis.
    std::vector<double> values_;
    std::vector<double> seconds_;
    std::vector<double> keys_;           // ascending
    bool keysAreRows_ = false;           // keys_[k] == k + 1
    std::vector<double> timeValues_;     // values by point on the time axis
    std::vector<std::size_t> timeRows_;  // rows by point on the time axis
    TrendRowInfo info_;
    std::function<QString(double)> valueText_;
    QString unit_;
    decoding::FieldLimits limits_;

    std::size_t rows_ = 0;
    std::size_t rowsWithoutTime_ = 0;
    std::size_t markedRow_ = 0;
    bool barsShown_ = true;
    bool timeAxis_ = false;
    bool summarised_ = false;
    bool adjusting_ = false;  // the range is being set by the chart itself
    std::vector<ColumnBar> columns_;
    // The rows labelled last; the labels are asked for again only when these change.
    std::size_t labelledFirst_ = 0;
    std::size_t labelledLast_ = 0;
    bool labelsStale_ = true;
    QPointF pressedAt_;
    bool pressed_ = false;
};

}  // namespace veltara::ui
