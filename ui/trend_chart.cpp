#include "ui/trend_chart.h"

#include <qcustomplot.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QSaveFile>
#include <QSpinBox>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "export/save_file.h"

namespace veltara::ui {

namespace {
const QColor kSeriesColour(0, 64, 160);
const QColor kYellow(230, 180, 0);
const QColor kRed(210, 0, 0);
const QColor kMarkColour(230, 90, 0);
// The threshold lines are darker than the bars beyond them, so that they stay seen over them.
const QColor kYellowLine(150, 100, 0);
const QColor kRedLine(140, 0, 0);
// Above this many labels horizontal texts would run into each other.
constexpr std::size_t kUprightLabelsMax = 16;
const QString kMarksLayer = QStringLiteral("marks");
// The narrowest part of the record axis that zooming shows: a few bars, or a few seconds.
constexpr double kMinRowSpan = 4;
constexpr double kMinSecondsSpan = 20;
// A press and release closer than this is a click, not a drag.
constexpr double kClickSlop = 4;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

QPen ThresholdPen(const QColor& colour) {
    QPen pen(colour, 1, Qt::DashLine);
    pen.setCosmetic(true);
    return pen;
}

QCPBars* MakeBars(QCustomPlot* plot, const QColor& colour) {
    auto* bars = new QCPBars(plot->xAxis, plot->yAxis);
    // Bars narrower than a pixel vanish unless their outline has the fill colour.
    bars->setPen(QPen(colour, 0));
    bars->setBrush(colour);
    bars->setWidthType(QCPBars::wtPlotCoords);
    // Upright rectangles gain nothing from smoothing, which costs most of a redraw.
    bars->setAntialiased(false);
    bars->setAntialiasedFill(false);
    return bars;
}

QCPGraph* MakePoints(QCustomPlot* plot, const QColor& colour) {
    QCPGraph* points = plot->addGraph(plot->xAxis, plot->yAxis);
    points->setLineStyle(QCPGraph::lsNone);
    points->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, colour, colour, 6));
    points->setVisible(false);
    return points;
}

}  // namespace

// Reception-time labels in the format of TimeTickFormat (hours and minutes, the date and the
// year as soon as the view crosses midnight or a new year). A label that would
// run past the end of the axis is left out rather than cut.
class TimeTicker : public QCPAxisTickerDateTime {
  public:
    explicit TimeTicker(QCPAxis* axis) : axis_(axis) {
        setDateTimeSpec(Qt::UTC);
        setTickCount(6);
    }

  protected:
    QVector<double> createTickVector(double tickStep, const QCPRange& range) override {
        setDateTimeFormat(TimeTickFormat(range.lower, range.upper, tickStep));
        QVector<double> ticks = QCPAxisTickerDateTime::createTickVector(tickStep, range);
        const QCPAxisRect* rect = axis_->axisRect();
        if (rect == nullptr || rect->width() <= 1) {
            return ticks;
        }
        const QFontMetrics metrics(axis_->tickLabelFont());
        const QLocale locale = axis_->parentPlot()->locale();
        const double left = 0;
        // A few pixels past the axis end; the corner beyond belongs to the window.
        const double right = rect->right() + 10;
        QVector<double> kept;
        kept.reserve(ticks.size());
        for (const double tick : ticks) {
            if (range.contains(tick)) {
                const double half =
                    metrics.horizontalAdvance(getTickLabel(tick, locale, QLatin1Char('g'), 0)) /
                    2.0;
                const double x = axis_->coordToPixel(tick);
                if (x - half < left || x + half > right) {
                    continue;
                }
            }
            kept.append(tick);
        }
        return kept;
    }

  private:
    QCPAxis* axis_;
};

TrendChart::TrendChart(QCustomPlot* plot, QObject* parent)
    : QObject(parent),
      plot_(plot),
      bars_(MakeBars(plot, kSeriesColour)),
      line_(plot->addGraph(plot->xAxis, plot->yAxis)),
      yellowBars_(MakeBars(plot, kYellow)),
      redBars_(MakeBars(plot, kRed)),
      yellowPoints_(MakePoints(plot, kYellow)),
      redPoints_(MakePoints(plot, kRed)),
      ticker_(new QCPAxisTickerText),
      timeTicker_(new TimeTicker(plot->xAxis)) {
    line_->setAdaptiveSampling(true);
    line_->setVisible(false);

    for (const QColor& colour : {kRedLine, kYellowLine, kYellowLine, kRedLine}) {
        auto* line = new QCPItemStraightLine(plot_);
        line->setPen(ThresholdPen(colour));
        line->setSelectable(false);
        line->setVisible(false);
        limitLines_.push_back(line);
    }

    // The mark and the hover label sit on a layer of their own, so that moving them repaints
    // only that layer, not a million records.
    plot_->addLayer(kMarksLayer, plot_->layer(QStringLiteral("main")), QCustomPlot::limAbove);
    plot_->layer(kMarksLayer)->setMode(QCPLayer::lmBuffered);
    mark_ = new QCPItemStraightLine(plot_);
    mark_->setLayer(kMarksLayer);
    mark_->setPen(QPen(kMarkColour, 1));
    mark_->setSelectable(false);
    mark_->setVisible(false);
    tracer_ = new QCPItemTracer(plot_);
    tracer_->setLayer(kMarksLayer);
    tracer_->setStyle(QCPItemTracer::tsCircle);
    tracer_->setSize(8);
    tracer_->setPen(QPen(Qt::black, 1));
    tracer_->setSelectable(false);
    tracer_->setVisible(false);
    hoverLabel_ = new QCPItemText(plot_);
    hoverLabel_->setLayer(kMarksLayer);
    hoverLabel_->position->setType(QCPItemPosition::ptAbsolute);
    hoverLabel_->setPadding(QMargins(4, 2, 4, 2));
    hoverLabel_->setBrush(QColor(255, 255, 240));
    hoverLabel_->setPen(QPen(QColor(120, 120, 120)));
    hoverLabel_->setTextAlignment(Qt::AlignLeft);
    hoverLabel_->setClipToAxisRect(false);
    hoverLabel_->setSelectable(false);
    hoverLabel_->setVisible(false);

    plot_->xAxis->setTicker(ticker_);
    QFont tickFont = plot_->font();
    tickFont.setPointSizeF(7.5);
    plot_->xAxis->setTickLabelFont(tickFont);
    plot_->yAxis->setTickLabelFont(tickFont);
    hoverLabel_->setFont(tickFont);
    plot_->xAxis->grid()->setVisible(false);
    plot_->xAxis->setRange(0.5, 1.5);
    plot_->yAxis->setRange(0, 1);

    // Zoom and pan move the record axis only; the value axis follows what is in view.
    plot_->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    QCPAxisRect* rect = plot_->axisRect();
    rect->setRangeDrag(Qt::Horizontal);
    rect->setRangeZoom(Qt::Horizontal);
    rect->setRangeDragAxes(plot_->xAxis, nullptr);
    rect->setRangeZoomAxes(plot_->xAxis, nullptr);
    rect->setRangeZoomFactor(0.8);
    plot_->setFocusPolicy(Qt::StrongFocus);
    plot_->setMouseTracking(true);
    plot_->setContextMenuPolicy(Qt::CustomContextMenu);
    plot_->installEventFilter(this);

    connect(plot_->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            &TrendChart::OnRangeChanged);
    connect(plot_, &QCustomPlot::mouseMove, this, [this](QMouseEvent* event) {
        if (event->buttons() == Qt::NoButton) {
            HoverAt(event->position());
        } else {
            HideHover();
        }
    });
    connect(plot_, &QCustomPlot::mousePress, this, &TrendChart::OnMousePress);
    connect(plot_, &QCustomPlot::mouseRelease, this, &TrendChart::OnMouseRelease);
    connect(plot_, &QCustomPlot::mouseDoubleClick, this, [this](QMouseEvent* event) {
        if (event->button() == Qt::LeftButton) {
            ShowAll();
        }
    });
    connect(plot_, &QWidget::customContextMenuRequested, this, &TrendChart::ShowMenu);
}

TrendChart::~TrendChart() = default;

bool TrendChart::ShowsBars() const {
    return bars_->visible();
}

QMap<double, QString> TrendChart::Labels() const {
    if (!timeAxis_) {
        return ticker_->ticks();
    }
    QVector<double> ticks;
    QVector<QString> labels;
    timeTicker_->generate(plot_->xAxis->range(), plot_->locale(), QLatin1Char('g'), 0, ticks,
                          nullptr, &labels);
    QMap<double, QString> out;
    for (qsizetype k = 0; k < ticks.size() && k < labels.size(); ++k) {
        out.insert(ticks[k], labels[k]);
    }
    return out;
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
    return std::max(1, plot_->axisRect()->width());
}

void TrendChart::Draw(const std::vector<double>& values, bool bars,
                      const std::function<QString(std::size_t row)>& labelOf) {
    Draw(values, {}, bars, TrendRowInfo{labelOf, {}});
}

void TrendChart::Draw(const std::vector<double>& values, const std::vector<double>& seconds,
                      bool bars, TrendRowInfo info) {
    // A chart that shows every record goes on showing every record as the load grows; a zoomed
    // one keeps its place unless a new load took the records away.
    const QCPRange before = VisibleRange();
    const bool keepView = before != FullRange() && values.size() >= rows_ && rows_ > 0;
    values_ = values;
    seconds_ = seconds;
    rows_ = values_.size();
    info_ = std::move(info);
    labelsStale_ = true;
    barsShown_ = bars;
    BuildSeries();
    LayOut();
    {
        adjusting_ = true;
        plot_->xAxis->setRange(keepView ? Clamped(before) : FullRange());
        adjusting_ = false;
    }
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

void TrendChart::BuildSeries() {
    rowsWithoutTime_ = 0;
    for (std::size_t k = 0; k < rows_; ++k) {
        if (k >= seconds_.size() || !std::isfinite(seconds_[k])) {
            ++rowsWithoutTime_;
        }
    }
    timeValues_.clear();
    timeRows_.clear();
    if (!timeAxis_) {
        // The record axis's keys are the row numbers: only new rows need theirs.
        const std::size_t kept = keysAreRows_ ? std::min(keys_.size(), rows_) : 0;
        keys_.resize(rows_);
        std::iota(keys_.begin() + static_cast<std::ptrdiff_t>(kept), keys_.end(),
                  static_cast<double>(kept + 1));
        keysAreRows_ = true;
        return;
    }
    keysAreRows_ = false;
    std::vector<std::size_t> order;
    order.reserve(rows_ - rowsWithoutTime_);
    for (std::size_t k = 0; k < rows_ && k < seconds_.size(); ++k) {
        if (std::isfinite(seconds_[k])) {
            order.push_back(k);
        }
    }
    // Passes loaded out of order, or a clock that stepped back, still give one ascending axis.
    const auto earlier = [this](std::size_t a, std::size_t b) { return seconds_[a] < seconds_[b]; };
    if (!std::is_sorted(order.begin(), order.end(), earlier)) {
        std::stable_sort(order.begin(), order.end(), earlier);
    }
    keys_.resize(order.size());
    timeValues_.resize(order.size());
    timeRows_.resize(order.size());
    for (std::size_t p = 0; p < order.size(); ++p) {
        keys_[p] = seconds_[order[p]];
        timeValues_[p] = values_[order[p]];
        timeRows_[p] = order[p] + 1;
    }
}

void TrendChart::SetTimeAxis(bool on) {
    if (on == timeAxis_) {
        return;
    }
    timeAxis_ = on;
    HideHover();
    plot_->xAxis->setTicker(on ? QSharedPointer<QCPAxisTicker>(timeTicker_)
                               : QSharedPointer<QCPAxisTicker>(ticker_));
    BuildSeries();
    LayOut();
    adjusting_ = true;
    plot_->xAxis->setRange(FullRange());
    adjusting_ = false;
    RefreshLaidOut();
    plot_->replot();
    emit Redrawn();
}

void TrendChart::SetValueFormat(std::function<QString(double)> text, const QString& unit) {
    valueText_ = std::move(text);
    unit_ = unit;
}

void TrendChart::SetLimits(const decoding::FieldLimits& limits, bool redraw) {
    limits_ = limits;
    if (redraw) {
        Refresh();
        plot_->replot();
    }
}

QCPRange TrendChart::FullRange() const {
    if (!timeAxis_) {
        return QCPRange(0.5, static_cast<double>(std::max<std::size_t>(rows_, 1)) + 0.5);
    }
    if (keys_.empty()) {
        return QCPRange(0, 60);
    }
    const double span = keys_.back() - keys_.front();
    const double pad = std::max(1.0, span * 0.01);
    return QCPRange(keys_.front() - pad, keys_.back() + pad);
}

QCPRange TrendChart::VisibleRange() const {
    return plot_->xAxis->range();
}

QCPRange TrendChart::Clamped(const QCPRange& range) const {
    const QCPRange full = FullRange();
    const double minSpan = std::min(full.size(), timeAxis_ ? kMinSecondsSpan : kMinRowSpan);
    const double span = std::clamp(range.size(), minSpan, full.size());
    double lower = range.size() == span ? range.lower : range.center() - span / 2;
    lower = std::clamp(lower, full.lower, full.upper - span);
    return QCPRange(lower, lower + span);
}

void TrendChart::ShowRange(double lower, double upper) {
    const QCPRange range = Clamped(QCPRange(lower, upper));
    adjusting_ = true;
    plot_->xAxis->setRange(range);
    adjusting_ = false;
    Refresh();
    plot_->replot();
}

void TrendChart::ShowAll() {
    const QCPRange full = FullRange();
    ShowRange(full.lower, full.upper);
}

void TrendChart::ZoomBy(double factor, double centre) {
    const QCPRange r = VisibleRange();
    ShowRange(centre - (centre - r.lower) * factor, centre + (r.upper - centre) * factor);
}

void TrendChart::OnRangeChanged(const QCPRange& range) {
    if (adjusting_) {
        return;
    }
    // Wheel or drag: keep the view on the records, then hand over what is now in view; the
    // plot replots once the interaction's step is done.
    const QCPRange clamped = Clamped(range);
    if (clamped != range) {
        adjusting_ = true;
        plot_->xAxis->setRange(clamped);
        adjusting_ = false;
    }
    Refresh();
}

std::size_t TrendChart::RowOfIndex(std::size_t k) const {
    return timeAxis_ ? timeRows_[k] : k + 1;
}

double TrendChart::KeyOfRow(std::size_t row) const {
    if (row < 1 || row > rows_) {
        return kNaN;
    }
    if (!timeAxis_) {
        return static_cast<double>(row);
    }
    return row <= seconds_.size() ? seconds_[row - 1] : kNaN;
}

void TrendChart::Refresh() {
    HideHover();
    const QCPRange range = VisibleRange();
    const std::vector<double>& values = timeAxis_ ? timeValues_ : values_;
    const auto begin = static_cast<std::size_t>(
        std::lower_bound(keys_.begin(), keys_.end(), range.lower) - keys_.begin());
    const auto end = static_cast<std::size_t>(
        std::upper_bound(keys_.begin(), keys_.end(), range.upper) - keys_.begin());
    const int columns = PixelColumns();
    summarised_ = begin < end && NeedsColumnSummary(end - begin, columns);
    columns_.clear();
    if (summarised_) {
        columns_ = SummariseRange(KeyedSeries{keys_, values, timeAxis_ ? &timeRows_ : nullptr},
                                  range.lower, range.upper, columns);
    }

    if (barsShown_) {
        FillBars(begin, end);
    } else {
        FillLine(begin, end);
    }
    bars_->setVisible(barsShown_);
    line_->setVisible(!barsShown_);
    yellowBars_->setVisible(barsShown_);
    redBars_->setVisible(barsShown_);
    yellowPoints_->setVisible(!barsShown_);
    redPoints_->setVisible(!barsShown_);

    // The value axis spans what is in view.
    double lo = 0;
    double hi = 0;
    if (summarised_) {
        lo = columns_.front().min;
        hi = columns_.front().max;
        for (const ColumnBar& bar : columns_) {
            lo = std::min(lo, bar.min);
            hi = std::max(hi, bar.max);
        }
    } else if (begin < end) {
        const auto [minIt, maxIt] =
            std::minmax_element(values.begin() + static_cast<std::ptrdiff_t>(begin),
                                values.begin() + static_cast<std::ptrdiff_t>(end));
        lo = *minIt;
        hi = *maxIt;
    }
    if (barsShown_) {
        lo = std::min(lo, 0.0);
        hi = std::max(hi, 0.0);
    }
    const double span = hi - lo;
    if (span > 0) {
        // Bars stand on zero: no margin below a zero floor or above a zero ceiling.
        const double pad = span * 0.05;
        plot_->yAxis->setRange(lo - (barsShown_ && lo == 0 ? 0 : pad),
                               hi + (barsShown_ && hi == 0 ? 0 : pad));
    } else {
        const double pad = std::max(1.0, std::abs(hi) * 0.05);
        plot_->yAxis->setRange(lo - pad, hi + pad);
    }

    ShowLabels(range, begin, end);
    ShowLimitLines();
    UpdateMark();
}

namespace {

// The points of one draw; those beyond a threshold also go to the yellow or red set, which
// are drawn over the others in their colour.
template <class Data>
struct SplitPoints {
    explicit SplitPoints(const decoding::FieldLimits& thresholds)
        : limits(thresholds), limited(thresholds.Any()) {}

    void Add(double key, double value) {
        all.append(Data(key, value));
        if (!limited) {
            return;
        }
        const decoding::LimitState state = decoding::StateOf(limits, value);
        if (state != decoding::LimitState::None) {
            (decoding::IsRed(state) ? red : yellow).append(Data(key, value));
        }
    }

    const decoding::FieldLimits& limits;
    const bool limited;
    QVector<Data> all;
    QVector<Data> yellow;
    QVector<Data> red;
};

}  // namespace

void TrendChart::FillBars(std::size_t begin, std::size_t end) {
    line_->data()->clear();
    yellowPoints_->data()->clear();
    redPoints_->data()->clear();
    const std::vector<double>& values = timeAxis_ ? timeValues_ : values_;
    SplitPoints<QCPBarsData> points(limits_);
    const auto add = [&](double key, double value) { points.Add(key, value); };
    double width = 0.7;
    if (summarised_) {
        points.all.reserve(static_cast<qsizetype>(columns_.size() * 2));
        for (const ColumnBar& column : columns_) {
            // Both bars start at zero: together they cover what all bars of the column
            // would cover.
            add(column.key, column.max);
            if (column.min != column.max) {
                add(column.key, column.min);
            }
        }
        width = VisibleRange().size() / PixelColumns();
    } else {
        points.all.reserve(static_cast<qsizetype>(end - begin));
        for (std::size_t k = begin; k < end; ++k) {
            add(keys_[k], values[k]);
        }
        if (timeAxis_) {
            // Times are not evenly spaced: the bars are as wide as the closest two allow.
            double gap = VisibleRange().size() * 0.02;
            for (std::size_t k = begin + 1; k < end; ++k) {
                if (keys_[k] > keys_[k - 1]) {
                    gap = std::min(gap, keys_[k] - keys_[k - 1]);
                }
            }
            width = gap * 0.7;
        }
    }
    for (QCPBars* bars : {bars_, yellowBars_, redBars_}) {
        bars->setWidth(width);
    }
    bars_->data()->set(points.all, true);
    yellowBars_->data()->set(points.yellow, true);
    redBars_->data()->set(points.red, true);
}

void TrendChart::FillLine(std::size_t begin, std::size_t end) {
    bars_->data()->clear();
    yellowBars_->data()->clear();
    redBars_->data()->clear();
    const std::vector<double>& values = timeAxis_ ? timeValues_ : values_;
    SplitPoints<QCPGraphData> points(limits_);
    const auto add = [&](double key, double value) { points.Add(key, value); };
    // The points just outside the view carry the line to the chart's edges.
    const std::size_t from = begin > 0 ? begin - 1 : begin;
    const std::size_t to = std::min(end + 1, keys_.size());
    if (summarised_) {
        // The line through each column's extremes, in key order, looks the same as the line
        // through all its points and costs nothing per record when drawn.
        points.all.reserve(static_cast<qsizetype>(columns_.size() * 2 + 2));
        if (from < begin) {
            add(keys_[from], values[from]);
        }
        for (const ColumnBar& column : columns_) {
            const bool minFirst = column.minKey <= column.maxKey;
            add(minFirst ? column.minKey : column.maxKey, minFirst ? column.min : column.max);
            if (column.minKey != column.maxKey) {
                add(minFirst ? column.maxKey : column.minKey, minFirst ? column.max : column.min);
            }
        }
        if (to > end) {
            add(keys_[end], values[end]);
        }
    } else {
        points.all.reserve(static_cast<qsizetype>(to - from));
        for (std::size_t k = from; k < to; ++k) {
            add(keys_[k], values[k]);
        }
    }
    // A wide pen costs seconds where the line folds back and forth within pixel columns.
    line_->setPen(QPen(kSeriesColour, summarised_ ? 1 : 2));
    line_->data()->set(points.all, true);
    yellowPoints_->data()->set(points.yellow, true);
    redPoints_->data()->set(points.red, true);
}

void TrendChart::ShowLabels(const QCPRange& range, std::size_t begin, std::size_t end) {
    if (timeAxis_) {
        plot_->xAxis->setTickLabelRotation(0);
        return;
    }
    if (begin >= end) {
        ticker_->clear();
        return;
    }
    // The spacing rule of the whole load, applied to the records in view.
    const auto first = static_cast<std::size_t>(std::max(1.0, std::ceil(range.lower)));
    const auto last =
        static_cast<std::size_t>(std::min(static_cast<double>(rows_), std::floor(range.upper)));
    if (first > last) {
        ticker_->clear();
        return;
    }
    if (!labelsStale_ && first == labelledFirst_ && last == labelledLast_) {
        return;
    }
    labelsStale_ = false;
    labelledFirst_ = first;
    labelledLast_ = last;
    ticker_->clear();
    const std::size_t step = RowsPerLabel(last - first + 1);
    std::size_t labels = 0;
    for (std::size_t row = first; row <= last; row += step) {
        ticker_->addTick(static_cast<double>(row),
                         info_.label ? info_.label(row) : QString::number(row));
        ++labels;
    }
    plot_->xAxis->setTickLabelRotation(labels > kUprightLabelsMax ? 90 : 0);
}

void TrendChart::ShowLimitLines() {
    const std::optional<double>* places[] = {&limits_.redLow, &limits_.yellowLow,
                                             &limits_.yellowHigh, &limits_.redHigh};
    for (std::size_t k = 0; k < limitLines_.size(); ++k) {
        QCPItemStraightLine* line = limitLines_[k];
        const std::optional<double>& at = *places[k];
        line->setVisible(at.has_value() && rows_ > 0);
        if (at) {
            line->point1->setCoords(0, *at);
            line->point2->setCoords(1, *at);
        }
    }
}

void TrendChart::MarkRow(std::size_t row) {
    markedRow_ = row;
    UpdateMark();
    ReplotMarks();
}

bool TrendChart::MarkShown() const {
    return mark_->visible();
}

void TrendChart::UpdateMark() {
    const double key = KeyOfRow(markedRow_);
    mark_->setVisible(std::isfinite(key));
    if (std::isfinite(key)) {
        mark_->point1->setCoords(key, 0);
        mark_->point2->setCoords(key, 1);
    }
}

void TrendChart::ReplotMarks() {
    QCPLayer* layer = plot_->layer(kMarksLayer);
    if (layer != nullptr) {
        layer->replot();
    }
}

QString TrendChart::ValueText(double value) const {
    QString text = valueText_ ? valueText_(value) : QString::number(value);
    if (!unit_.isEmpty()) {
        text += u' ' + unit_;
    }
    return text;
}

TrendChart::Hit TrendChart::HitAt(QPointF pos) const {
    Hit hit;
    const QCPAxisRect* rect = plot_->axisRect();
    if (rows_ == 0 || keys_.empty() || !rect->rect().contains(pos.toPoint())) {
        return hit;
    }
    const double key = plot_->xAxis->pixelToCoord(pos.x());
    const double pointerValue = plot_->yAxis->pixelToCoord(pos.y());
    if (summarised_) {
        const double width = VisibleRange().size() / PixelColumns();
        const auto it =
            std::lower_bound(columns_.begin(), columns_.end(), key - width / 2,
                             [](const ColumnBar& bar, double k) { return bar.key < k; });
        if (it == columns_.end() || std::abs(it->key - key) > width / 2 + 1e-9 * width) {
            return hit;
        }
        hit.found = true;
        hit.column = true;
        hit.bar = *it;
        const bool nearMax = std::abs(pointerValue - it->max) <= std::abs(pointerValue - it->min);
        hit.key = nearMax ? it->maxKey : it->minKey;
        hit.value = nearMax ? it->max : it->min;
        return hit;
    }
    const QCPRange range = VisibleRange();
    const auto lo = static_cast<std::size_t>(
        std::lower_bound(keys_.begin(), keys_.end(), range.lower) - keys_.begin());
    const auto hi = static_cast<std::size_t>(
        std::upper_bound(keys_.begin(), keys_.end(), range.upper) - keys_.begin());
    if (lo >= hi) {
        return hit;
    }
    auto k = static_cast<std::size_t>(
        std::lower_bound(keys_.begin() + static_cast<std::ptrdiff_t>(lo),
                         keys_.begin() + static_cast<std::ptrdiff_t>(hi), key) -
        keys_.begin());
    if (k == hi || (k > lo && key - keys_[k - 1] < keys_[k] - key)) {
        k = k == lo ? k : k - 1;
    }
    // Near enough: within half the way to its closer neighbour, or a few pixels where points
    // crowd; not anywhere in a gap between passes.
    const double x = plot_->xAxis->coordToPixel(keys_[k]);
    double spacing = std::numeric_limits<double>::infinity();
    if (k + 1 < keys_.size()) {
        spacing = std::min(spacing, plot_->xAxis->coordToPixel(keys_[k + 1]) - x);
    }
    if (k > 0) {
        spacing = std::min(spacing, x - plot_->xAxis->coordToPixel(keys_[k - 1]));
    }
    if (!std::isfinite(spacing)) {
        spacing = 0;  // a single point
    }
    if (std::abs(pos.x() - x) > std::max(12.0, spacing / 2 + 1)) {
        return hit;
    }
    const std::vector<double>& values = timeAxis_ ? timeValues_ : values_;
    // Records of one time stamp share a place on the time axis: the one nearest the pointer's
    // value is meant (a few dozen are looked at, which covers a time stamp's records).
    constexpr std::size_t kSameKeyLooked = 64;
    std::size_t first = k;
    while (first > 0 && keys_[first - 1] == keys_[k] && k - first < kSameKeyLooked) {
        --first;
    }
    for (std::size_t m = first;
         m < keys_.size() && keys_[m] == keys_[k] && m - first < 2 * kSameKeyLooked; ++m) {
        if (std::abs(values[m] - pointerValue) < std::abs(values[k] - pointerValue)) {
            k = m;
        }
    }
    hit.found = true;
    hit.index = k;
    hit.key = keys_[k];
    hit.value = values[k];
    return hit;
}

void TrendChart::HoverAt(QPointF pos) {
    const Hit hit = HitAt(pos);
    if (!hit.found) {
        if (hoverLabel_->visible()) {
            HideHover();
            ReplotMarks();
        }
        return;
    }
    QString text;
    if (hit.column) {
        text = QStringLiteral("#%1 - #%2\nmin %3, max %4")
                   .arg(static_cast<qulonglong>(hit.bar.first))
                   .arg(static_cast<qulonglong>(hit.bar.last))
                   .arg(ValueText(hit.bar.min), ValueText(hit.bar.max));
    } else {
        const std::size_t row = RowOfIndex(hit.index);
        const QString time = info_.timeText ? info_.timeText(row) : QString();
        text = QStringLiteral("#%1").arg(static_cast<qulonglong>(row));
        if (!time.isEmpty()) {
            text += QStringLiteral("  ") + time;
        }
        text += u'\n' + ValueText(hit.value);
    }
    tracer_->position->setCoords(hit.key, hit.value);
    tracer_->setVisible(true);
    // The label stands beside the tracer, on the side with more room.
    const QCPAxisRect* rect = plot_->axisRect();
    const double x = plot_->xAxis->coordToPixel(hit.key);
    const double y = plot_->yAxis->coordToPixel(hit.value);
    const bool left = x > rect->center().x();
    const bool below = y < rect->top() + 40;
    hoverLabel_->setPositionAlignment((left ? Qt::AlignRight : Qt::AlignLeft) |
                                      (below ? Qt::AlignTop : Qt::AlignBottom));
    hoverLabel_->position->setCoords(x + (left ? -8 : 8), y + (below ? 8 : -8));
    hoverLabel_->setText(text);
    hoverLabel_->setVisible(true);
    ReplotMarks();
}

QString TrendChart::HoverText() const {
    return hoverLabel_->visible() ? hoverLabel_->text() : QString();
}

void TrendChart::HideHover() {
    tracer_->setVisible(false);
    hoverLabel_->setVisible(false);
}

std::size_t TrendChart::RowAt(QPointF pos) const {
    const Hit hit = HitAt(pos);
    if (!hit.found) {
        return 0;
    }
    if (hit.column) {
        return static_cast<std::size_t>(hit.value == hit.bar.max && hit.key == hit.bar.maxKey
                                            ? hit.bar.maxRow
                                            : hit.bar.minRow);
    }
    return RowOfIndex(hit.index);
}

void TrendChart::OnMousePress(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    pressedAt_ = event->position();
    HideHover();
}

void TrendChart::OnMouseRelease(QMouseEvent* event) {
    if (!pressed_ || event->button() != Qt::LeftButton) {
        return;
    }
    pressed_ = false;
    const QPointF moved = event->position() - pressedAt_;
    if (std::hypot(moved.x(), moved.y()) > kClickSlop) {
        return;  // the end of a drag
    }
    if (const std::size_t row = RowAt(event->position()); row > 0) {
        emit RecordClicked(row);
    }
}

bool TrendChart::eventFilter(QObject* watched, QEvent* event) {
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
    return QObject::eventFilter(watched, event);
}

QString TrendChart::SaveImage(const QString& path, ImageFormat format, QSize size) const {
    const QTemporaryDir scratch;
    if (!scratch.isValid()) {
        return scratch.errorString();
    }
    if (size.isEmpty()) {
        size = plot_->size();
    }
    const QString drawn = scratch.filePath(
        format == ImageFormat::Png ? QStringLiteral("chart.png") : QStringLiteral("chart.pdf"));
    const bool ok = format == ImageFormat::Png ? plot_->savePng(drawn, size.width(), size.height())
                                               : plot_->savePdf(drawn, size.width(), size.height());
    QFile in(drawn);
    if (!ok || !in.open(QIODevice::ReadOnly)) {
        return QStringLiteral("the chart could not be drawn");
    }
    // The saver writes where it is told; the target is replaced only once all is written.
    const QByteArray bytes = in.readAll();
    if (bytes.size() != in.size()) {
        return QStringLiteral("the chart could not be drawn");
    }
    QSaveFile out(path);
    if (!exports::OpenForSaving(out) || !exports::WriteAll(out, bytes.constData(), bytes.size()) ||
        !out.commit()) {
        return out.errorString();
    }
    return {};
}

void TrendChart::ShowMenu(const QPoint& pos) {
    QMenu menu(plot_);
    QAction* png = menu.addAction(QStringLiteral("Save chart as PNG..."));
    QAction* pdf = menu.addAction(QStringLiteral("Save chart as PDF..."));
    connect(png, &QAction::triggered, this, [this] { SaveWithDialog(ImageFormat::Png); });
    connect(pdf, &QAction::triggered, this, [this] { SaveWithDialog(ImageFormat::Pdf); });
    menu.exec(plot_->mapToGlobal(pos));
}

void TrendChart::SaveWithDialog(ImageFormat format) {
    const bool png = format == ImageFormat::Png;
    const QString path = QFileDialog::getSaveFileName(
        plot_, png ? QStringLiteral("Save chart as PNG") : QStringLiteral("Save chart as PDF"),
        QString(),
        png ? QStringLiteral("PNG image (*.png)") : QStringLiteral("PDF document (*.pdf)"));
    if (path.isEmpty()) {
        return;
    }
    // The chart's own size unless the operator asks for another.
    QDialog ask(plot_);
    ask.setWindowTitle(QStringLiteral("Chart size"));
    auto* form = new QFormLayout(&ask);
    auto* width = new QSpinBox(&ask);
    auto* height = new QSpinBox(&ask);
    for (QSpinBox* box : {width, height}) {
        box->setRange(100, 10000);
        box->setSuffix(QStringLiteral(" px"));
    }
    width->setValue(plot_->width());
    height->setValue(plot_->height());
    form->addRow(QStringLiteral("Width"), width);
    form->addRow(QStringLiteral("Height"), height);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &ask);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &ask, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &ask, &QDialog::reject);
    if (ask.exec() != QDialog::Accepted) {
        return;
    }
    const QString error = SaveImage(path, format, QSize(width->value(), height->value()));
    if (!error.isEmpty()) {
        QMessageBox::warning(plot_, QStringLiteral("Save chart"),
                             QStringLiteral("Could not write %1: %2").arg(path, error));
    }
}

}  // namespace veltara::ui
