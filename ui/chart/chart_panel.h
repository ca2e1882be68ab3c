// One quantity of the trend chart drawn over the shared horizontal axis: its values as bars or
// as a line, the points beyond its thresholds over them in yellow or red, the thresholds as
// thin lines, the mark of the record shown, and a value axis that spans what is in view. Points
// denser than two per pixel column are summarised per column (minimum and maximum) for the part
// in view, so that a redraw costs the same at any record count.
//
// A panel draws on the key axis and the value axis it is given; quantities stacked over one
// key axis each get a panel of their own, with their own value axis and thresholds.
#pragma once

#include <QColor>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <cstddef>
#include <functional>
#include <vector>

#include "decoding/limits.h"
#include "ui/chart/chart_axis.h"
#include "ui/chart/trend_labels.h"

class QCPAxis;
class QCPAxisRect;
class QCustomPlot;
class QCPBars;
class QCPGraph;
class QCPItemStraightLine;
class QCPItemText;
class QCPLayer;
class QCPRange;

namespace veltara::ui {

// What lies under the pointer in a panel.
struct ChartHit {
    bool found = false;
    bool column = false;          // a summarised column rather than one point
    ColumnBar bar;                // of the column
    std::size_t point = 0;        // on the axis, when not a column
    std::size_t columnIndex = 0;  // in Columns(), when a column
    double key = 0;
    double value = 0;  // where the pointer's marker stands
};

// Owned by the chart; its plottables and items belong to the QCustomPlot of the axes.
class ChartPanel {
  public:
    // marks: the layer of the record mark, above the data; colour: of the bars and the line.
    ChartPanel(QCPAxis* keyAxis, QCPAxis* valueAxis, QCPLayer* marks,
               const QColor& colour = SeriesColour(0));
    // Takes its plottables and items off the plot.
    ~ChartPanel();
    ChartPanel(const ChartPanel&) = delete;
    ChartPanel& operator=(const ChartPanel&) = delete;

    // The colour of the k-th quantity of the chart (0: the one a single quantity has).
    static QColor SeriesColour(std::size_t k);
    // The colour of the bars, the line and the legend; the line takes it with its next fill.
    void SetColour(const QColor& colour);
    const QColor& Colour() const { return colour_; }

    // values (by record, see SharedColumn) as bars or as a line; Arrange must follow once the
    // axis is built.
    void SetColumn(SharedColumn values, bool bars);
    // Takes the axis's order of points (the time axis sorts records by reception time).
    void Arrange(const ChartAxis& axis);
    // Fills the plottables with the part of the axis in range, `pixelColumns` wide.
    void Refresh(const ChartAxis& axis, const QCPRange& range, int pixelColumns);
    // The vertical mark at key (NaN: none).
    void MarkKey(double key);
    bool MarkShown() const;

    void SetValueFormat(std::function<QString(double)> text, const QString& unit);
    // The hover text of a value: formatted as set, with its unit.
    QString ValueText(double value) const;
    // The quantity's caption, for the hover text and the legend of several quantities.
    void SetCaption(const QString& caption) { caption_ = caption; }
    const QString& Caption() const { return caption_; }
    const QString& Unit() const { return unit_; }
    // The legend entry "caption (unit)" in the panel's corner, in the panel's colour.
    void ShowLegend(bool shown);
    bool LegendShown() const;
    QString LegendText() const;
    // Whether pos (widget pixels) is on the legend entry.
    bool LegendAt(QPointF pos) const;
    // The value of point k on the axis, and the k-th summarised column of the part in view.
    double PointValue(const ChartAxis& axis, std::size_t k) const { return PointValues(axis)[k]; }
    const ColumnBar* ColumnAt(std::size_t k) const {
        return k < columns_.size() ? &columns_[k] : nullptr;
    }
    void SetLimits(const decoding::FieldLimits& limits) { limits_ = limits; }
    const decoding::FieldLimits& Limits() const { return limits_; }

    // The point, or the summarised column, near the pointer at pos (widget pixels).
    ChartHit HitAt(const ChartAxis& axis, QPointF pos) const;

    QCPAxisRect* Rect() const;
    QCPAxis* KeyAxis() const { return keyAxis_; }
    QCPAxis* ValueAxis() const { return valueAxis_; }
    bool ShowsBars() const;
    bool Summarised() const { return summarised_; }
    const std::vector<ColumnBar>& Columns() const { return columns_; }
    QCPBars* Bars() const { return bars_; }
    QCPGraph* Line() const { return line_; }
    QCPBars* BarsBeyond(bool red) const { return red ? redBars_ : yellowBars_; }
    QCPGraph* PointsBeyond(bool red) const { return red ? redPoints_ : yellowPoints_; }

  private:
    // The values by point on the axis.
    const std::vector<double>& PointValues(const ChartAxis& axis) const;
    void FillBars(const ChartAxis& axis, const QCPRange& range, int pixelColumns, std::size_t begin,
                  std::size_t end);
    void FillLine(const ChartAxis& axis, std::size_t begin, std::size_t end);
    void FitValueAxis(const ChartAxis& axis, std::size_t begin, std::size_t end);
    void ShowLimitLines(const ChartAxis& axis);

    QPointer<QCustomPlot> plot_;
    QCPAxis* keyAxis_;
    QCPAxis* valueAxis_;
    QCPBars* bars_;
    QCPGraph* line_;
    QCPBars* yellowBars_;
    QCPBars* redBars_;
    QCPGraph* yellowPoints_;
    QCPGraph* redPoints_;
    std::vector<QCPItemStraightLine*> limitLines_;  // red low, yellow low, yellow high, red high
    QCPItemStraightLine* mark_;
    QCPItemText* legend_;
    QColor colour_;
    QString caption_;

    SharedColumn values_;
    std::vector<double> timeValues_;     // values by point on the time axis
    std::vector<BlockExtremes> blocks_;  // of the values by point on the axis
    // What the points were last arranged for: the column (and how many of its values) and the
    // axis's revision and kind.
    const std::vector<double>* arrangedColumn_ = nullptr;
    std::size_t arrangedSize_ = 0;
    std::size_t arrangedRevision_ = 0;
    bool arrangedTime_ = false;
    std::function<QString(double)> valueText_;
    QString unit_;
    decoding::FieldLimits limits_;
    bool barsShown_ = true;
    bool summarised_ = false;
    std::vector<ColumnBar> columns_;
};

}  // namespace veltara::ui
