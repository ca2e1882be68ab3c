#include "ui/trend_chart.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

#include "ui/trend_labels.h"

namespace veltara::ui {

namespace {
const QColor kSeriesColour(0, 64, 160);
// Above this many labels horizontal texts would run into each other.
constexpr std::size_t kUprightLabelsMax = 16;
}  // namespace

TrendChart::TrendChart(QCustomPlot* plot)
    : plot_(plot),
      bars_(new QCPBars(plot->xAxis, plot->yAxis)),
      line_(plot->addGraph(plot->xAxis, plot->yAxis)),
      ticker_(new QCPAxisTickerText) {
    // Bars narrower than a pixel vanish unless their outline has the fill colour.
    bars_->setPen(QPen(kSeriesColour, 0));
    bars_->setBrush(kSeriesColour);
    bars_->setWidthType(QCPBars::wtPlotCoords);
    line_->setAdaptiveSampling(true);
    line_->setVisible(false);

    plot_->xAxis->setTicker(ticker_);
    QFont tickFont = plot_->font();
    tickFont.setPointSizeF(7.5);
    plot_->xAxis->setTickLabelFont(tickFont);
    plot_->yAxis->setTickLabelFont(tickFont);
    plot_->xAxis->grid()->setVisible(false);
    plot_->xAxis->setRange(0.5, 1.5);
    plot_->yAxis->setRange(0, 1);
}

bool TrendChart::ShowsBars() const {
    return bars_->visible();
}

QMap<double, QString> TrendChart::Labels() const {
    return ticker_->ticks();
}

int TrendChart::PixelColumns() const {
    // The axis rectangle's width depends on the labels of the new ranges: lay the chart out
    // for them first. A chart that was resized while hidden has not seen its new size yet.
    if (plot_->viewport() != plot_->rect()) {
        plot_->setViewport(plot_->rect());
    }
    QCPLayoutGrid* layout = plot_->plotLayout();
    layout->update(QCPLayoutElement::upPreparation);
    layout->update(QCPLayoutElement::upMargins);
    layout->update(QCPLayoutElement::upLayout);
    return std::max(1, plot_->axisRect()->width());
}

void TrendChart::Draw(const std::vector<double>& values, bool bars,
                      const std::function<QString(std::size_t row)>& labelOf) {
    rows_ = values.size();

    ticker_->clear();
    const std::vector<std::size_t> labelled = LabelledRows(rows_);
    for (const std::size_t row : labelled) {
        ticker_->addTick(static_cast<double>(row), labelOf(row));
    }
    plot_->xAxis->setTickLabelRotation(labelled.size() > kUprightLabelsMax ? 90 : 0);

    double lo = 0;
    double hi = 0;
    if (!values.empty()) {
        const auto [minIt, maxIt] = std::minmax_element(values.begin(), values.end());
        lo = *minIt;
        hi = *maxIt;
    }
    if (bars) {
        lo = std::min(lo, 0.0);
        hi = std::max(hi, 0.0);
    }
    const double span = hi - lo;
    if (span > 0) {
        // Bars stand on zero: no margin below a zero floor or above a zero ceiling.
        const double pad = span * 0.05;
        plot_->yAxis->setRange(lo - (bars && lo == 0 ? 0 : pad), hi + (bars && hi == 0 ? 0 : pad));
    } else {
        const double pad = std::max(1.0, std::abs(hi) * 0.05);
        plot_->yAxis->setRange(lo - pad, hi + pad);
    }
    plot_->xAxis->setRange(0.5, static_cast<double>(std::max<std::size_t>(rows_, 1)) + 0.5);

    // Above about two rows per pixel column each column is drawn from its extremes only.
    const int columns = PixelColumns();
    summarised_ = NeedsColumnSummary(rows_, columns);
    const std::vector<ColumnBar> summary =
        summarised_ ? SummariseColumns(values, columns) : std::vector<ColumnBar>{};
    if (bars) {
        line_->data()->clear();
        QVector<QCPBarsData> data;
        if (summarised_) {
            data.reserve(static_cast<qsizetype>(summary.size() * 2));
            for (const ColumnBar& column : summary) {
                const double key = (column.first + column.last) / 2;
                // Both bars start at zero: together they cover what all bars of the column
                // would cover.
                data.append(QCPBarsData(key, column.max));
                if (column.min != column.max) {
                    data.append(QCPBarsData(key, column.min));
                }
            }
            bars_->setWidth(static_cast<double>(rows_) / static_cast<double>(summary.size()));
        } else {
            data.reserve(static_cast<qsizetype>(rows_));
            for (std::size_t k = 0; k < rows_; ++k) {
                data.append(QCPBarsData(static_cast<double>(k + 1), values[k]));
            }
            bars_->setWidth(0.7);
        }
        bars_->data()->set(data, true);
    } else {
        bars_->data()->clear();
        QVector<QCPGraphData> data;
        if (summarised_) {
            // The line through each column's extremes, in row order, looks the same as the
            // line through all its rows and costs nothing per record when drawn.
            data.reserve(static_cast<qsizetype>(summary.size() * 2));
            for (const ColumnBar& column : summary) {
                const bool minFirst = column.minRow <= column.maxRow;
                data.append(minFirst ? QCPGraphData(column.minRow, column.min)
                                     : QCPGraphData(column.maxRow, column.max));
                if (column.minRow != column.maxRow) {
                    data.append(minFirst ? QCPGraphData(column.maxRow, column.max)
                                         : QCPGraphData(column.minRow, column.min));
                }
            }
        } else {
            data.resize(static_cast<qsizetype>(rows_));
            for (std::size_t k = 0; k < rows_; ++k) {
                data[static_cast<qsizetype>(k)] =
                    QCPGraphData(static_cast<double>(k + 1), values[k]);
            }
        }
        // A wide pen costs seconds where the line folds back and forth within pixel columns.
        line_->setPen(QPen(kSeriesColour, summarised_ ? 1 : 2));
        line_->data()->set(data, true);
    }
    bars_->setVisible(bars);
    line_->setVisible(!bars);
    plot_->replot();
}

}  // namespace veltara::ui
