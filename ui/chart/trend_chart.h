// The trend chart: one quantity, or up to four stacked in panels of their own, over the records
// of the load, drawn as bars or as lines, over the record number or over the reception time.
// Stacked panels share the one horizontal axis (labelled below the lowest); each has its own
// colour, value axis, thresholds and a legend entry "caption (unit)". Points denser than two per
// pixel column are summarised per column (its minimum and maximum) for the part in view, so that a
// redraw, a zoom step or a pan step costs the same at any record count.
//
// The operator reads it with the mouse: hovering shows the record (or the column's records)
// under the pointer, a click picks a record, the wheel zooms around the pointer, dragging pans,
// a double-click, Escape or 0 shows every record again; + and - zoom with the chart focused.
// Hovering names the value of every quantity at that record; zoom and pan move all panels.
// The right button offers to save the chart as PNG or PDF, and on a legend entry to take that
// quantity off the chart.
//
// The chart puts together parts with one job each: the shared horizontal axis (ChartAxis), the
// drawing of a quantity (ChartPanel), the navigation (ChartNavigator) and the saving
// (ChartSaver).
#pragma once

#include <QMap>
#include <QObject>
#include <QPointF>
#include <QSize>
#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "decoding/limits.h"
#include "ui/chart/chart_axis.h"
#include "ui/chart/chart_saver.h"
#include "ui/chart/trend_labels.h"

class QCustomPlot;
class QCPBars;
class QCPGraph;
class QCPLayer;
class QCPMarginGroup;
class QCPRange;

namespace veltara::ui {

class ChartNavigator;
class ChartPanel;

// What the chart shows of one quantity besides its values.
struct ChartQuantity {
    QString caption;
    QString unit;
    std::function<QString(double)> valueText;  // without one, a plain number
    decoding::FieldLimits limits;
    // Which of the series colours (ChartPanel::SeriesColour) it is drawn in; -1: the one of
    // its place. A quantity keeps its colour while others come and go.
    int colour = -1;
};

// Where the records charted come from, for the title and the file name of a saved chart.
struct ChartSource {
    QString name;      // the capture's file name, or the connection ("live 127.0.0.1:8001")
    QString folder;    // where the Save dialog starts
    QString fileStem;  // the capture's name in a suggested file name (no folder, no extension)
};

// Owned by the window (or a test); draws into a QCustomPlot that it does not own.
class TrendChart : public QObject {
    Q_OBJECT

  public:
    explicit TrendChart(QCustomPlot* plot, QObject* parent = nullptr);
    ~TrendChart() override;

    // values (by record) and seconds (the reception time by record, ReceptionSeconds, NaN for a
    // record without one; records past its end have none; null: none has) are shared, not
    // copied: see SharedColumn for who may change them. Only the time axis needs times.
    void Draw(SharedColumn values, SharedColumn seconds, bool bars, TrendRowInfo info);
    // Several quantities stacked, top to bottom, one column each (all of the same length),
    // described by SetQuantities; at most kMaxQuantities.
    void Draw(std::vector<SharedColumn> columns, SharedColumn seconds, bool bars,
              TrendRowInfo info);

    static constexpr std::size_t kMaxQuantities = 4;
    // Captions, units, formats and thresholds of the quantities of the next Draw, in its order.
    void SetQuantities(std::vector<ChartQuantity> quantities);
    std::size_t QuantityCount() const { return panels_.size(); }
    const ChartPanel& Panel(std::size_t k) const { return *panels_[k]; }

    // The x axis: reception time in UTC instead of the record number. Rows without a time
    // are left out of the time axis.
    void SetTimeAxis(bool on);
    bool TimeAxis() const { return axis_.TimeAxis(); }
    std::size_t RowsWithoutTime() const { return axis_.RowsWithoutTime(); }

    // How the hover label writes a value of the first quantity; without one, a plain number.
    void SetValueFormat(std::function<QString(double)> text, const QString& unit);
    // Thresholds of the (first) field shown: drawn as thin lines; points beyond them coloured.
    // Without redraw they take effect with the next Draw.
    void SetLimits(const decoding::FieldLimits& limits, bool redraw = true);
    const decoding::FieldLimits& Limits() const;

    // The record shown by the window, marked with a thin vertical line (0: none).
    void MarkRow(std::size_t row);
    std::size_t MarkedRow() const { return markedRow_; }
    // Whether the mark stands on the chart (a row without time has no place on the time axis).
    bool MarkShown() const;

    std::size_t RowCount() const { return axis_.RowCount(); }
    bool ShowsBars() const;
    // Whether the part in view was handed as per-column summaries instead of every point.
    bool Summarised() const;
    // The per-column summaries of the part in view (empty when not summarised).
    const std::vector<ColumnBar>& Columns() const;

    QCPBars* Bars() const;
    QCPGraph* Line() const;
    // Copies of the bars (or points of the line) beyond a yellow or a red threshold, drawn over
    // the others in their colour.
    QCPBars* BarsBeyond(bool red) const;
    QCPGraph* PointsBeyond(bool red) const;
    // The axis labels by key, as drawn.
    QMap<double, QString> Labels() const { return axis_.Labels(); }

    // The x range of every point, and the part in view.
    QCPRange FullRange() const;
    QCPRange VisibleRange() const;
    // The records in view, first and last by number: on the time axis the lowest and the
    // highest number of the points in view (the records between them included). {0, 0} when
    // none is in view.
    std::pair<std::size_t, std::size_t> VisibleRows() const;
    void ShowAll();
    // factor < 1 zooms in, around the key `centre`.
    void ZoomBy(double factor, double centre);
    void ShowRange(double lower, double upper);
    // Moves the view so that records first to last (1-based) are in it: at the same zoom when
    // they fit, centred on them; else zoomed out to them. Records without a place on the time
    // axis are left out; false when none of them has one.
    bool BringIntoView(std::size_t first, std::size_t last);
    // The key of a row on the current axis; NaN when the row has no place on it.
    double KeyOfRow(std::size_t row) const { return axis_.KeyOfRow(row); }

    // The hover label's text after the pointer came to pos (widget pixels); empty when the
    // pointer is over no record.
    void HoverAt(QPointF pos);
    QString HoverText() const;
    // The record a click at pos picks; 0 when none.
    std::size_t RowAt(QPointF pos) const;

    // Writes the chart as PNG or PDF at size (the chart's own when empty), whole or not at all.
    // Returns an empty text when done, else what failed.
    // The picture has a title (SaveTitle) above the panels and no record mark.
    using ImageFormat = ChartImageFormat;
    QString SaveImage(const QString& path, ImageFormat format, QSize size = {}) const;
    // Where the records come from, asked when the chart is saved.
    void SetSource(std::function<ChartSource()> source) { source_ = std::move(source); }
    // The title of a saved chart: the quantities and units, the capture or connection and the
    // time range in view ("Batt Volt (mV), Temp OB (°C) - pass.kss - 2026-03-16 08:09:30 to
    // 08:20:11 UTC").
    QString SaveTitle() const;
    // The name the Save dialog suggests: "veltara_<capture>_<caption>.png" in the capture's
    // folder.
    QString SuggestedSavePath(ImageFormat format) const;
    // The panel whose legend entry is at pos (widget pixels), -1 for none.
    int LegendAt(QPointF pos) const;

  signals:
    // A click on the chart picked this record (1-based).
    void RecordClicked(std::size_t row);
    // The chart was handed new records or a new axis (RowsWithoutTime may have changed).
    void Redrawn();
    // The legend's menu asks to take quantity k (0-based, top to bottom) off the chart.
    void RemoveQuantityRequested(int k);
    // A chart was saved from the chart's menu.
    void ImageSaved(const QString& path);

  private:
    int PixelColumns() const;
    void LayOut() const;
    // Fills the panel for the part in view; RefreshLaidOut again once the axes' labels have
    // taken their room.
    void Refresh();
    void RefreshLaidOut();
    // Makes or takes away stacked panels until there are count (at least one).
    void SetPanelCount(std::size_t count);
    void ApplyQuantities();
    // The text of a time on the title: seconds since 1970 UTC.
    QString TimeRangeText() const;

    QCustomPlot* plot_;
    QCPLayer* marks_;  // the record mark and the hover marker, above the data
    ChartAxis axis_;
    // The first panel draws on the plot's own axis rectangle; the others are stacked below it.
    std::vector<std::unique_ptr<ChartPanel>> panels_;
    QCPMarginGroup* margins_;  // keeps the stacked panels' key axes equally wide
    std::unique_ptr<ChartNavigator> navigator_;
    ChartSaver saver_;
    std::vector<ChartQuantity> quantities_;
    std::function<ChartSource()> source_;
    std::size_t markedRow_ = 0;
};

}  // namespace veltara::ui
