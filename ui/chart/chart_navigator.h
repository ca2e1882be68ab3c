// How the operator moves over the trend chart: the wheel zooms around the pointer, dragging pans,
// a double-click, Escape or 0 shows every record again, + and - zoom around the middle with the
// chart focused; the view never leaves the reach of the shared axis. Hovering shows the record
// (or the summarised column's records) under the pointer in a label beside a marker; a click
// that did not drag picks a record.
//
// Every panel follows the one key axis that the navigator moves; the hover asks the panel under
// the pointer.
#pragma once

#include <QObject>
#include <QPointF>
#include <QString>
#include <cstddef>
#include <vector>

class QCustomPlot;
class QCPItemText;
class QCPItemTracer;
class QCPLayer;
class QCPRange;
class QMouseEvent;

namespace veltara::ui {

class ChartAxis;
class ChartPanel;

// Owned by the chart; axis and panels belong to the chart too and outlive it.
class ChartNavigator : public QObject {
    Q_OBJECT

  public:
    // marks: the layer of the hover marker and label, above the data.
    ChartNavigator(QCustomPlot* plot, const ChartAxis& axis, QCPLayer* marks,
                   QObject* parent = nullptr);

    // A panel whose records the pointer reaches; wheel and drag over it move the shared axis.
    void AddPanel(const ChartPanel* panel);
    // Before the panel goes.
    void RemovePanel(const ChartPanel* panel);

    QCPRange VisibleRange() const;
    // Puts range in view as it is (the chart's own settings): no ViewChanged.
    void SetRange(const QCPRange& range);
    // Shows the records between the keys, within the axis's reach.
    void ShowRange(double lower, double upper);
    void ShowAll();
    // factor < 1 zooms in, around the key `centre`.
    void ZoomBy(double factor, double centre);

    // The hover label's text after the pointer came to pos (widget pixels): the record (or the
    // column's records) under the pointer with the value of every panel there; empty when the
    // pointer is over no record.
    void HoverAt(QPointF pos);
    QString HoverText() const;
    void HideHover();
    // The record a click at pos picks; 0 when none.
    std::size_t RowAt(QPointF pos) const;

  signals:
    // The part in view changed (the panels have to be filled for it before the next replot).
    void ViewChanged();
    // A click on the chart picked this record (1-based).
    void RecordClicked(std::size_t row);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    const ChartPanel* PanelAt(QPointF pos) const;
    void OnRangeChanged(const QCPRange& range);
    void OnMousePress(QMouseEvent* event);
    void OnMouseRelease(QMouseEvent* event);
    void ReplotMarks();
    QCPItemTracer* Tracer(std::size_t k);

    QCustomPlot* plot_;
    const ChartAxis& axis_;
    QCPLayer* marks_;
    std::vector<const ChartPanel*> panels_;
    // One marker per panel, of the value at the record hovered.
    std::vector<QCPItemTracer*> tracers_;
    QCPItemText* hoverLabel_;
    bool adjusting_ = false;  // the range is being set by the chart itself
    QPointF pressedAt_;
    bool pressed_ = false;
};

}  // namespace veltara::ui
