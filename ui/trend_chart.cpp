#include "ui/trend_chart.h"

#include <qcustomplot.h>

#include <algorithm>

#include "ui/chart_navigator.h"
#include "ui/chart_panel.h"

namespace veltara::ui {

namespace {

// The record mark and the hover marker sit on a layer of their own above the data, so that
// moving them repaints only that layer.
QCPLayer* MarksLayer(QCustomPlot* plot) {
    const QString name = QStringLiteral("marks");
    if (plot->layer(name) == nullptr) {
        plot->addLayer(name, plot->layer(QStringLiteral("main")), QCustomPlot::limAbove);
        plot->layer(name)->setMode(QCPLayer::lmBuffered);
    }
    return plot->layer(name);
}

// The axes' look, before the parts take their fonts from it.
QCustomPlot* Prepared(QCustomPlot* plot) {
    QFont tickFont = plot->font();
    tickFont.setPointSizeF(7.5);
    plot->xAxis->setTickLabelFont(tickFont);
    plot->yAxis->setTickLabelFont(tickFont);
    plot->xAxis->grid()->setVisible(false);
    plot->xAxis->setRange(0.5, 1.5);
    plot->yAxis->setRange(0, 1);
    return plot;
}

}  // namespace

TrendChart::TrendChart(QCustomPlot* plot, QObject* parent)
    : QObject(parent),
      plot_(Prepared(plot)),
      marks_(MarksLayer(plot)),
      axis_(plot->xAxis),
      panel_(std::make_unique<ChartPanel>(plot->xAxis, plot->yAxis, marks_)),
      navigator_(std::make_unique<ChartNavigator>(plot, axis_, marks_)),
      saver_(plot) {
    navigator_->AddPanel(panel_.get());
    connect(navigator_.get(), &ChartNavigator::ViewChanged, this, &TrendChart::Refresh);
    connect(navigator_.get(), &ChartNavigator::RecordClicked, this, &TrendChart::RecordClicked);
}

TrendChart::~TrendChart() = default;

bool TrendChart::ShowsBars() const {
    return panel_->ShowsBars();
}

bool TrendChart::Summarised() const {
    return panel_->Summarised();
}

const std::vector<ColumnBar>& TrendChart::Columns() const {
    return panel_->Columns();
}

QCPBars* TrendChart::Bars() const {
    return panel_->Bars();
}

QCPGraph* TrendChart::Line() const {
    return panel_->Line();
}

QCPBars* TrendChart::BarsBeyond(bool red) const {
    return panel_->BarsBeyond(red);
}

QCPGraph* TrendChart::PointsBeyond(bool red) const {
    return panel_->PointsBeyond(red);
}

const decoding::FieldLimits& TrendChart::Limits() const {
    return panel_->Limits();
}

void TrendChart::LayOut() const {
    // The axis rectangle's width depends on the labels of the new ranges: lay the chart out
    // for them first. A chart that was resized while hidden has not seen its new size yet.
    if (plot_->viewport() != plot_->rect()) {
        plot_->setViewport(plot_->rect());
    }
    QCPLayoutGrid* layout = plot_->plotLayout();
    layout->update(QCPLayoutElement::upPreparation);
    layout->update(QCPLayoutElement::upMargins);
    layout->update(QCPLayoutElement::upLayout);
}

int TrendChart::PixelColumns() const {
    return std::max(1, panel_->Rect()->width());
}

void TrendChart::Draw(std::vector<double> values, bool bars,
                      const std::function<QString(std::size_t row)>& labelOf) {
    Draw(std::make_shared<const std::vector<double>>(std::move(values)), nullptr, bars,
         TrendRowInfo{labelOf, {}});
}

void TrendChart::Draw(std::vector<double> values, std::vector<double> seconds, bool bars,
                      TrendRowInfo info) {
    Draw(std::make_shared<const std::vector<double>>(std::move(values)),
         std::make_shared<const std::vector<double>>(std::move(seconds)), bars, std::move(info));
}

void TrendChart::Draw(SharedColumn values, SharedColumn seconds, bool bars, TrendRowInfo info) {
    const std::size_t rows = values ? values->size() : 0;
    // A chart that shows every record goes on showing every record as the load grows; a zoomed
    // one keeps its place unless a new load took the records away.
    const QCPRange before = VisibleRange();
    const bool keepView = before != FullRange() && rows >= RowCount() && RowCount() > 0;
    axis_.Build(rows, std::move(seconds), std::move(info));
    panel_->SetColumn(std::move(values), bars);
    panel_->Arrange(axis_);
    LayOut();
    navigator_->SetRange(keepView ? axis_.Clamped(before) : FullRange());
    RefreshLaidOut();
    plot_->replot();
    emit Redrawn();
}

void TrendChart::RefreshLaidOut() {
    // The value axis's labels take their room from the axis rectangle: once they are known,
    // the columns may be a few pixels fewer.
    Refresh();
    const int columns = PixelColumns();
    LayOut();
    if (PixelColumns() != columns) {
        Refresh();
    }
}

void TrendChart::Refresh() {
    navigator_->HideHover();
    const QCPRange range = VisibleRange();
    panel_->Refresh(axis_, range, PixelColumns());
    axis_.ShowLabels(range);
    panel_->MarkKey(axis_.KeyOfRow(markedRow_));
}

void TrendChart::SetTimeAxis(bool on) {
    if (on == axis_.TimeAxis()) {
        return;
    }
    navigator_->HideHover();
    axis_.SetTimeAxis(on);
    panel_->Arrange(axis_);
    LayOut();
    navigator_->SetRange(FullRange());
    RefreshLaidOut();
    plot_->replot();
    emit Redrawn();
}

void TrendChart::SetValueFormat(std::function<QString(double)> text, const QString& unit) {
    panel_->SetValueFormat(std::move(text), unit);
}

void TrendChart::SetLimits(const decoding::FieldLimits& limits, bool redraw) {
    panel_->SetLimits(limits);
    if (redraw) {
        Refresh();
        plot_->replot();
    }
}

void TrendChart::MarkRow(std::size_t row) {
    markedRow_ = row;
    panel_->MarkKey(axis_.KeyOfRow(row));
    marks_->replot();
}

bool TrendChart::MarkShown() const {
    return panel_->MarkShown();
}

QCPRange TrendChart::FullRange() const {
    return axis_.FullRange();
}

QCPRange TrendChart::VisibleRange() const {
    return navigator_->VisibleRange();
}

std::pair<std::size_t, std::size_t> TrendChart::VisibleRows() const {
    const auto [begin, end] = axis_.PointsIn(VisibleRange());
    if (begin >= end) {
        return {0, 0};
    }
    const std::vector<std::size_t>* rows = axis_.PointRows();
    if (rows == nullptr) {
        return {begin + 1, end};  // point k is record k + 1
    }
    const auto [low, high] = std::minmax_element(rows->begin() + static_cast<std::ptrdiff_t>(begin),
                                                 rows->begin() + static_cast<std::ptrdiff_t>(end));
    return {*low, *high};
}

void TrendChart::ShowAll() {
    navigator_->ShowAll();
}

void TrendChart::ZoomBy(double factor, double centre) {
    navigator_->ZoomBy(factor, centre);
}

void TrendChart::ShowRange(double lower, double upper) {
    navigator_->ShowRange(lower, upper);
}

void TrendChart::HoverAt(QPointF pos) {
    navigator_->HoverAt(pos);
}

QString TrendChart::HoverText() const {
    return navigator_->HoverText();
}

std::size_t TrendChart::RowAt(QPointF pos) const {
    return navigator_->RowAt(pos);
}

QString TrendChart::SaveImage(const QString& path, ImageFormat format, QSize size) const {
    return saver_.SaveImage(path, format, size);
}

}  // namespace veltara::ui
