/*
 * Turns mouse and key input on the chart into changes of the shared key axis's range, and into
 * hover marks and record clicks. The constructor builds the hover label, turns on drag and zoom,
 * filters the plot's events and connects its signals. AddPanel routes each panel's drag and zoom
 * to the shared axis and makes that panel's tracer. Every range change, whether from the plot's
 * own interaction or from ShowRange, passes through ChartAxis::Clamped. The adjusting_ flag keeps
 * the navigator's own setRange calls from being handled as user input.
 */
#include "ui/chart/chart_navigator.h"

#include <qcustomplot.h>

#include <QKeyEvent>
#include <algorithm>
#include <cmath>

#include "ui/chart/chart_axis.h"
#include "ui/chart/chart_panel.h"

namespace veltara::ui {

namespace {
// A press and release closer than this is a click, not a drag.
constexpr double kClickSlop = 4;
}  // namespace

ChartNavigator::ChartNavigator(QCustomPlot* plot, const ChartAxis& axis, QCPLayer* marks,
                               QObject* parent)
    : QObject(parent), plot_(plot), axis_(axis), marks_(marks) {
    // The label lives on the marks layer, so showing, moving or hiding it needs only that layer
    // replotted (ReplotMarks), not the whole plot.
    hoverLabel_ = new QCPItemText(plot_);
    hoverLabel_->setLayer(marks_);
    // Absolute positioning means its coordinates are pixels, which is what HoverAt computes with
    // coordToPixel.
    hoverLabel_->position->setType(QCPItemPosition::ptAbsolute);
    hoverLabel_->setPadding(QMargins(4, 2, 4, 2));
    hoverLabel_->setBrush(QColor(255, 255, 240));
    hoverLabel_->setPen(QPen(QColor(120, 120, 120)));
    hoverLabel_->setTextAlignment(Qt::AlignLeft);
    hoverLabel_->setClipToAxisRect(false);
    hoverLabel_->setSelectable(false);
    hoverLabel_->setVisible(false);
    // HoverAt measures the label's height with this font when deciding above or below.
    hoverLabel_->setFont(axis_.Axis()->tickLabelFont());

    // Zoom and pan move the key axis only; the value axes follow what is in view.
    plot_->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    plot_->setFocusPolicy(Qt::StrongFocus);
    plot_->setMouseTracking(true);
    // The filter catches key presses for zooming and Leave for hiding the hover.
    plot_->installEventFilter(this);

    connect(axis_.Axis(), qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            &ChartNavigator::OnRangeChanged);
    connect(plot_, &QCustomPlot::mouseMove, this, [this](QMouseEvent* event) {
        // With a button held the mouse is dragging the range, so no hover is shown.
        if (event->buttons() == Qt::NoButton) {
            HoverAt(event->position());
        } else {
            HideHover();
        }
    });
    connect(plot_, &QCustomPlot::mousePress, this, &ChartNavigator::OnMousePress);
    connect(plot_, &QCustomPlot::mouseRelease, this, &ChartNavigator::OnMouseRelease);
    connect(plot_, &QCustomPlot::mouseDoubleClick, this, [this](QMouseEvent* event) {
        if (event->button() == Qt::LeftButton) {
            ShowAll();
        }
    });
}

void ChartNavigator::AddPanel(const ChartPanel* panel) {
    panels_.push_back(panel);
    QCPAxisRect* rect = panel->Rect();
    rect->setRangeDrag(Qt::Horizontal);
    rect->setRangeZoom(Qt::Horizontal);
    // The key axes of all panels are as wide and follow the shared one: moving it moves all.
    rect->setRangeDragAxes(axis_.Axis(), nullptr);
    rect->setRangeZoomAxes(axis_.Axis(), nullptr);
    rect->setRangeZoomFactor(0.8);
    // The panel's hover marker is made now: an item added to a layer has the plot drawn whole
    // again at its next replot, which the first hover would otherwise pay for.
    Tracer(panels_.size() - 1);
}

void ChartNavigator::RemovePanel(const ChartPanel* panel) {
    HideHover();
    // Its tracer is kept; HoverAt hides tracers past the last panel.
    panels_.erase(std::remove(panels_.begin(), panels_.end(), panel), panels_.end());
}

QCPItemTracer* ChartNavigator::Tracer(std::size_t k) {
    // Tracers are created lazily and never deleted here.
    while (tracers_.size() <= k) {
        auto* tracer = new QCPItemTracer(plot_);
        tracer->setLayer(marks_);
        tracer->setStyle(QCPItemTracer::tsCircle);
        tracer->setSize(8);
        tracer->setPen(QPen(Qt::black, 1));
        tracer->setSelectable(false);
        tracer->setVisible(false);
        tracers_.push_back(tracer);
    }
    return tracers_[k];
}

const ChartPanel* ChartNavigator::PanelAt(QPointF pos) const {
    for (const ChartPanel* panel : panels_) {
        // The first panel whose axis rect, in pixels, contains the point.
        if (panel->Rect()->rect().contains(pos.toPoint())) {
            return panel;
        }
    }
    return nullptr;
}

QCPRange ChartNavigator::VisibleRange() const {
    return axis_.Axis()->range();
}

void ChartNavigator::SetRange(const QCPRange& range) {
    // setRange emits rangeChanged synchronously; the flag makes OnRangeChanged ignore that
    // emission instead of clamping and reporting it again.
    adjusting_ = true;
    axis_.Axis()->setRange(range);
    adjusting_ = false;
}

void ChartNavigator::ShowRange(double lower, double upper) {
    SetRange(axis_.Clamped(QCPRange(lower, upper)));
    emit ViewChanged();
    plot_->replot();
}

void ChartNavigator::ShowAll() {
    const QCPRange full = axis_.FullRange();
    ShowRange(full.lower, full.upper);
}

void ChartNavigator::ZoomBy(double factor, double centre) {
    const QCPRange r = VisibleRange();
    // Scales both sides about centre: range [0, 100], centre 50, factor 0.8 gives [10, 90]; factor
    // 1.25 gives [-12.5, 112.5], which ShowRange then clamps.
    ShowRange(centre - (centre - r.lower) * factor, centre + (r.upper - centre) * factor);
}

void ChartNavigator::OnRangeChanged(const QCPRange& range) {
    if (adjusting_) {
        return;
    }
    // Wheel or drag: keep the view on the records, then have what is now in view handed over;
    // the plot replots once the interaction's step is done.
    const QCPRange clamped = axis_.Clamped(range);
    // Setting the range only when clamping changed it avoids a second range change per step.
    if (clamped != range) {
        SetRange(clamped);
    }
    emit ViewChanged();
}

void ChartNavigator::HoverAt(QPointF pos) {
    const ChartPanel* panel = PanelAt(pos);
    const ChartHit hit = panel != nullptr ? panel->HitAt(axis_, pos) : ChartHit{};
    if (!hit.found) {
        if (hoverLabel_->visible()) {
            HideHover();
            ReplotMarks();
        }
        return;
    }
    // One quantity: its value alone; several: each named by its caption, top to bottom.
    const bool several = panels_.size() > 1;
    const auto named = [several](const ChartPanel* p, const QString& text) {
        return several ? p->Caption() + QStringLiteral(": ") + text : text;
    };
    QString text;
    // A column hit is a bar summarising records first to last.
    if (hit.column) {
        text = QStringLiteral("#%1 - #%2")
                   .arg(static_cast<qulonglong>(hit.bar.first))
                   .arg(static_cast<qulonglong>(hit.bar.last));
    } else {
        const std::size_t row = axis_.PointRow(hit.point);
        const QString time = axis_.Info().timeText ? axis_.Info().timeText(row) : QString();
        text = QStringLiteral("#%1").arg(static_cast<qulonglong>(row));
        if (!time.isEmpty()) {
            text += QStringLiteral("  ") + time;
        }
    }
    // When the hit is the bar's maximum, the other panels are marked at their own maxima,
    // otherwise at their minima.
    const bool atMax = hit.column && hit.value == hit.bar.max && hit.key == hit.bar.maxKey;
    for (std::size_t k = 0; k < panels_.size(); ++k) {
        const ChartPanel* p = panels_[k];
        double key = hit.key;
        double value = hit.value;
        if (hit.column) {
            // The panels summarise the same columns of the shared axis.
            const ColumnBar* bar = p == panel ? &hit.bar : p->ColumnAt(hit.columnIndex);
            if (bar == nullptr) {
                Tracer(k)->setVisible(false);
                continue;
            }
            text += u'\n' + named(p, QStringLiteral("min %1, max %2")
                                         .arg(p->ValueText(bar->min), p->ValueText(bar->max)));
            if (p != panel) {
                key = atMax ? bar->maxKey : bar->minKey;
                value = atMax ? bar->max : bar->min;
            }
        } else {
            if (p != panel) {
                // The point index is valid in every panel because they share the axis's points.
                value = p->PointValue(axis_, hit.point);
            }
            text += u'\n' + named(p, p->ValueText(value));
        }
        QCPItemTracer* tracer = Tracer(k);
        tracer->position->setAxes(p->KeyAxis(), p->ValueAxis());
        tracer->position->setCoords(key, value);
        tracer->setClipAxisRect(p->Rect());
        tracer->setVisible(true);
    }
    // Hides tracers left over from panels that were removed.
    for (std::size_t k = panels_.size(); k < tracers_.size(); ++k) {
        tracers_[k]->setVisible(false);
    }
    // The label stands beside the marker, on the side with more room.
    const QCPAxisRect* rect = panel->Rect();
    const double x = panel->KeyAxis()->coordToPixel(hit.key);
    const double y = panel->ValueAxis()->coordToPixel(hit.value);
    // A marker in the right half gets its label on its left.
    const bool left = x > rect->center().x();
    // On one panel the label goes below only when the marker is within 40 pixels of the top.
    bool below = y < rect->top() + 40;
    if (several) {
        // A label of several lines reaches over the panels: below the marker when that leaves
        // it within the chart.
        const double height = QFontMetricsF(hoverLabel_->font()).lineSpacing() *
                                  static_cast<double>(text.count(u'\n') + 1) +
                              8;
        // Below when it fits under the marker, or when it would not fit above either: with a line
        // spacing of 15 and 3 lines the height is 53, so at y = 400 in a 440-pixel plot it goes
        // above.
        below = y + 8 + height <= plot_->height() || y - 8 - height < 0;
    }
    hoverLabel_->setPositionAlignment((left ? Qt::AlignRight : Qt::AlignLeft) |
                                      (below ? Qt::AlignTop : Qt::AlignBottom));
    hoverLabel_->position->setCoords(x + (left ? -8 : 8), y + (below ? 8 : -8));
    hoverLabel_->setText(text);
    hoverLabel_->setVisible(true);
    ReplotMarks();
}

QString ChartNavigator::HoverText() const {
    // Empty when no hover is shown.
    return hoverLabel_->visible() ? hoverLabel_->text() : QString();
}

void ChartNavigator::HideHover() {
    for (QCPItemTracer* tracer : tracers_) {
        tracer->setVisible(false);
    }
    hoverLabel_->setVisible(false);
}

void ChartNavigator::ReplotMarks() {
    marks_->replot();
}

std::size_t ChartNavigator::RowAt(QPointF pos) const {
    const ChartPanel* panel = PanelAt(pos);
    const ChartHit hit = panel != nullptr ? panel->HitAt(axis_, pos) : ChartHit{};
    if (!hit.found) {
        // Row 0 stands for no record, since records count from 1.
        return 0;
    }
    if (hit.column) {
        // For a bar, the record of the maximum when the hit lies on it, otherwise the record of
        // the minimum.
        return static_cast<std::size_t>(hit.value == hit.bar.max && hit.key == hit.bar.maxKey
                                            ? hit.bar.maxRow
                                            : hit.bar.minRow);
    }
    return axis_.PointRow(hit.point);
}

void ChartNavigator::OnMousePress(QMouseEvent* event) {
    // Any other button clears pressed_, so its release is never taken for a click.
    pressed_ = event->button() == Qt::LeftButton;
    pressedAt_ = event->position();
    HideHover();
}

void ChartNavigator::OnMouseRelease(QMouseEvent* event) {
    if (!pressed_ || event->button() != Qt::LeftButton) {
        return;
    }
    pressed_ = false;
    const QPointF moved = event->position() - pressedAt_;
    // Farther than 4 pixels is a drag: a move of (3, 3) is about 4.24.
    if (std::hypot(moved.x(), moved.y()) > kClickSlop) {
        return;  // the end of a drag
    }
    if (const std::size_t row = RowAt(event->position()); row > 0) {
        emit RecordClicked(row);
    }
}

bool ChartNavigator::eventFilter(QObject* watched, QEvent* event) {
    // Plus or Equal zooms in by 0.8 about the view's centre, Minus out by 1.25, 0 or Escape shows
    // everything; returning true consumes the key.
    if (watched == plot_ && event->type() == QEvent::KeyPress) {
        const QCPRange range = VisibleRange();
        switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Plus:
            case Qt::Key_Equal:
                ZoomBy(0.8, range.center());
                return true;
            case Qt::Key_Minus:
                ZoomBy(1.25, range.center());
                return true;
            case Qt::Key_0:
            case Qt::Key_Escape:
                ShowAll();
                return true;
            default:
                break;
        }
    } else if (watched == plot_ && event->type() == QEvent::Leave && hoverLabel_->visible()) {
        HideHover();
        ReplotMarks();
    }
    // All other events reach the plot unchanged.
    return QObject::eventFilter(watched, event);
}

}  // namespace veltara::ui
