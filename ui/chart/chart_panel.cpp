/*
 * Builds one panel's plottables and items on the axes it is given and fills them for the part of
 * the shared axis in view. SetColumn stores the values and Arrange puts them in the axis's point
 * order; it also keeps per-block extremes, which it extends rather than rebuilds when the same
 * column has only grown. Refresh decides between per-column summaries and raw points, fills either
 * the bars or the line with their yellow and red overlays, fits the value axis and places the
 * threshold lines. HitAt answers the hover from the columns_ and summarised_ that the last Refresh
 * left, so it reflects the view as last filled. The destructor takes everything off the plot,
 * unless the plot has already been deleted.
 */
#include "ui/chart/chart_panel.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <limits>

namespace veltara::ui {

namespace {
const QColor kSeriesColour(0, 64, 160);
const QColor kYellow(230, 180, 0);
const QColor kRed(210, 0, 0);
const QColor kMarkColour(230, 90, 0);
// The threshold lines are darker than the bars beyond them, so that they stay seen over them.
const QColor kYellowLine(150, 100, 0);
const QColor kRedLine(140, 0, 0);

// A cosmetic pen keeps its one-pixel width whatever scaling the painter applies.
QPen ThresholdPen(const QColor& colour) {
    QPen pen(colour, 1, Qt::DashLine);
    pen.setCosmetic(true);
    return pen;
}

// With wtPlotCoords the width set in FillBars is in key units, so bars widen and narrow with the
// zoom.
QCPBars* MakeBars(QCPAxis* keyAxis, QCPAxis* valueAxis, const QColor& colour) {
    auto* bars = new QCPBars(keyAxis, valueAxis);
    // Bars narrower than a pixel vanish unless their outline has the fill colour.
    bars->setPen(QPen(colour, 0));
    bars->setBrush(colour);
    bars->setWidthType(QCPBars::wtPlotCoords);
    // Upright rectangles gain nothing from smoothing, which costs most of a redraw.
    bars->setAntialiased(false);
    bars->setAntialiasedFill(false);
    return bars;
}

// Markers only, with no connecting line: 6-pixel discs, hidden until Refresh shows them in line
// mode.
QCPGraph* MakePoints(QCPAxis* keyAxis, QCPAxis* valueAxis, const QColor& colour) {
    QCPGraph* points = keyAxis->parentPlot()->addGraph(keyAxis, valueAxis);
    points->setLineStyle(QCPGraph::lsNone);
    points->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, colour, colour, 6));
    points->setVisible(false);
    return points;
}

// An item that stays within the axis rectangle of the panel's axes.
template <class Item>
Item* PlaceInRect(Item* item, QCPAxis* keyAxis, QCPAxis* valueAxis) {
    // Clipping to the axis rectangle, and taking each position in these axes' coordinates, is what
    // makes the threshold and mark coordinates below mean keys and values of this panel.
    item->setClipAxisRect(keyAxis->axisRect());
    for (QCPItemPosition* position : item->positions()) {
        position->setAxes(keyAxis, valueAxis);
        position->setAxisRect(keyAxis->axisRect());
    }
    item->setSelectable(false);
    return item;
}

// The points of one draw; those beyond a threshold also go to the yellow or red set, which
// are drawn over the others in their colour.
template <class Data>
struct SplitPoints {
    // limited is false when no threshold is set, which skips StateOf for every point. limits is a
    // reference, so the SplitPoints must not outlive the FieldLimits it was built from.
    explicit SplitPoints(const decoding::FieldLimits& thresholds)
        : limits(thresholds), limited(thresholds.Any()) {}

    // Each point always goes to all; a point beyond a threshold is added a second time to the
    // overlay that is drawn over it.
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

QColor ChartPanel::SeriesColour(std::size_t k) {
    // Apart from each other and from the thresholds' yellow and red and the mark's orange.
    static const QColor kColours[] = {kSeriesColour, QColor(0, 130, 60), QColor(130, 40, 170),
                                      QColor(0, 140, 170)};
    // Wraps around the four colours: k = 5 gives the second one, the green.
    return kColours[k % std::size(kColours)];
}

// The overlays are created after the main bars and line, so on their shared layer they are drawn
// over them.
ChartPanel::ChartPanel(QCPAxis* keyAxis, QCPAxis* valueAxis, QCPLayer* marks, const QColor& colour)
    : plot_(keyAxis->parentPlot()),
      keyAxis_(keyAxis),
      valueAxis_(valueAxis),
      bars_(MakeBars(keyAxis, valueAxis, colour)),
      line_(keyAxis->parentPlot()->addGraph(keyAxis, valueAxis)),
      yellowBars_(MakeBars(keyAxis, valueAxis, kYellow)),
      redBars_(MakeBars(keyAxis, valueAxis, kRed)),
      yellowPoints_(MakePoints(keyAxis, valueAxis, kYellow)),
      redPoints_(MakePoints(keyAxis, valueAxis, kRed)),
      colour_(colour),
      values_(std::make_shared<const std::vector<double>>()) {
    // Adaptive sampling lets QCustomPlot thin out dense line data as it draws it.
    line_->setAdaptiveSampling(true);
    line_->setVisible(false);
    QCustomPlot* plot = keyAxis->parentPlot();
    // This order (red low, yellow low, yellow high, red high) must match places[] in
    // ShowLimitLines, which pairs the two by index.
    for (const QColor& lineColour : {kRedLine, kYellowLine, kYellowLine, kRedLine}) {
        auto* line = PlaceInRect(new QCPItemStraightLine(plot), keyAxis, valueAxis);
        line->setPen(ThresholdPen(lineColour));
        line->setVisible(false);
        limitLines_.push_back(line);
    }
    // The mark sits on a layer of its own, so that moving it repaints only that layer, not a
    // million records.
    mark_ = PlaceInRect(new QCPItemStraightLine(plot), keyAxis, valueAxis);
    mark_->setLayer(marks);
    mark_->setPen(QPen(kMarkColour, 1));
    mark_->setVisible(false);
    // Placed by axis-rectangle ratio, so the legend stays 1% in from the left and 3% down from the
    // top, whatever the zoom.
    legend_ = new QCPItemText(plot);
    legend_->setClipAxisRect(keyAxis->axisRect());
    legend_->position->setType(QCPItemPosition::ptAxisRectRatio);
    legend_->position->setAxisRect(keyAxis->axisRect());
    legend_->position->setCoords(0.01, 0.03);
    legend_->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
    legend_->setPadding(QMargins(4, 1, 4, 1));
    legend_->setBrush(QColor(255, 255, 255, 220));
    legend_->setPen(QPen(colour, 1));
    legend_->setColor(colour);
    QFont legendFont = keyAxis->tickLabelFont();
    legendFont.setBold(true);
    legend_->setFont(legendFont);
    legend_->setSelectable(false);
    legend_->setVisible(false);
}

ChartPanel::~ChartPanel() {
    // plot_ is a QPointer, so it is null once the QCustomPlot has been deleted, and the plot's own
    // deletion has then already freed these plottables and items.
    QCustomPlot* plot = plot_.data();
    if (plot == nullptr) {
        return;  // gone with its plot
    }
    for (QCPAbstractPlottable* plottable : std::initializer_list<QCPAbstractPlottable*>{
             bars_, line_, yellowBars_, redBars_, yellowPoints_, redPoints_}) {
        plot->removePlottable(plottable);
    }
    for (QCPItemStraightLine* line : limitLines_) {
        plot->removeItem(line);
    }
    plot->removeItem(mark_);
    plot->removeItem(legend_);
}

// Only the main bars, the line and the legend change colour; the yellow and red overlays keep
// theirs. The line's width is kept, and FillLine sets its pen again anyway.
void ChartPanel::SetColour(const QColor& colour) {
    if (colour == colour_) {
        return;
    }
    colour_ = colour;
    bars_->setPen(QPen(colour, 0));
    bars_->setBrush(colour);
    line_->setPen(QPen(colour, line_->pen().widthF()));
    legend_->setPen(QPen(colour, 1));
    legend_->setColor(colour);
}

// The text is rebuilt on each call, so a caption or unit set since the last call shows up.
void ChartPanel::ShowLegend(bool shown) {
    legend_->setText(LegendText());
    legend_->setVisible(shown);
}

bool ChartPanel::LegendShown() const {
    return legend_->visible();
}

QString ChartPanel::LegendText() const {
    return unit_.isEmpty() ? caption_ : QStringLiteral("%1 (%2)").arg(caption_, unit_);
}

bool ChartPanel::LegendAt(QPointF pos) const {
    if (!legend_->visible()) {
        return false;
    }
    // normalized() keeps the rectangle valid even if the corners come out swapped.
    return QRectF(legend_->topLeft->pixelPosition(), legend_->bottomRight->pixelPosition())
        .normalized()
        .contains(pos);
}

QCPAxisRect* ChartPanel::Rect() const {
    return keyAxis_->axisRect();
}

bool ChartPanel::ShowsBars() const {
    return bars_->visible();
}

void ChartPanel::SetColumn(SharedColumn values, bool bars) {
    // A null column becomes an empty vector, so *values_ is always safe to read in Arrange and
    // PointValues.
    values_ = values ? std::move(values) : std::make_shared<const std::vector<double>>();
    barsShown_ = bars;
}

// sameColumn means the same shared vector (compared by pointer), no shorter than before, on the
// same kind of axis. For example, a column grown from 1000 to 1200 values on the record axis only
// has its blocks extended.
void ChartPanel::Arrange(const ChartAxis& axis) {
    const std::vector<double>& values = *values_;
    // The same column, grown at most: what was arranged for its earlier values stands.
    const bool sameColumn = values_.get() == arrangedColumn_ && values.size() >= arrangedSize_ &&
                            arrangedTime_ == axis.TimeAxis();
    // These are recorded before either early return, so the next call compares against this
    // arrangement.
    arrangedColumn_ = values_.get();
    arrangedSize_ = values.size();
    arrangedTime_ = axis.TimeAxis();
    if (const std::vector<std::size_t>* rows = axis.PointRows()) {
        // On the time axis the work is skipped only if the axis's revision is also unchanged.
        if (sameColumn && arrangedRevision_ == axis.Revision()) {
            return;
        }
        arrangedRevision_ = axis.Revision();
        timeValues_.resize(rows->size());
        for (std::size_t p = 0; p < rows->size(); ++p) {
            // Row numbers are 1-based: with rows {3, 1, 2}, timeValues_ becomes {v[2], v[0],
            // v[1]}.
            timeValues_[p] = values[(*rows)[p] - 1];
        }
        blocks_ = BlocksOf(timeValues_);
        return;
    }
    // Off the time axis, points are the records in their own order, so the column is used directly
    // and timeValues_ is emptied.
    arrangedRevision_ = axis.Revision();
    timeValues_.clear();
    if (sameColumn) {
        ExtendBlocks(values, blocks_);
    } else {
        blocks_ = BlocksOf(values);
    }
}

const std::vector<double>& ChartPanel::PointValues(const ChartAxis& axis) const {
    return axis.TimeAxis() ? timeValues_ : *values_;
}

void ChartPanel::SetValueFormat(std::function<QString(double)> text, const QString& unit) {
    valueText_ = std::move(text);
    unit_ = unit;
}

QString ChartPanel::ValueText(double value) const {
    QString text = valueText_ ? valueText_(value) : QString::number(value);
    if (!unit_.isEmpty()) {
        text += u' ' + unit_;
    }
    return text;
}

void ChartPanel::Refresh(const ChartAxis& axis, const QCPRange& range, int pixelColumns) {
    // begin and end give a half-open range [begin, end) of point indices in view.
    const auto [begin, end] = axis.PointsIn(range);
    summarised_ = begin < end && NeedsColumnSummary(end - begin, pixelColumns);
    // columns_ is cleared on every refresh, so HitAt and ColumnAt only ever see the columns of the
    // current view.
    columns_.clear();
    if (summarised_) {
        columns_ =
            SummariseRange(KeyedSeries{axis.Keys(), PointValues(axis), axis.PointRows(), &blocks_},
                           range.lower, range.upper, pixelColumns);
    }
    if (barsShown_) {
        FillBars(axis, range, pixelColumns, begin, end);
    } else {
        FillLine(axis, begin, end);
    }
    // Only one family is visible at a time: the bars with their bar overlays, or the line with its
    // point overlays.
    bars_->setVisible(barsShown_);
    line_->setVisible(!barsShown_);
    yellowBars_->setVisible(barsShown_);
    redBars_->setVisible(barsShown_);
    yellowPoints_->setVisible(!barsShown_);
    redPoints_->setVisible(!barsShown_);
    FitValueAxis(axis, begin, end);
    ShowLimitLines(axis);
}

// Worked numbers: bars with values from 3 to 8 get lo 0 and hi 8, a pad of 0.4 and a range of 0 to
// 8.4. A flat line at 5 gets a pad of max(1, 0.25) = 1, giving 4 to 6. An empty view gives -1 to
// 1.
void ChartPanel::FitValueAxis(const ChartAxis& axis, std::size_t begin, std::size_t end) {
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
        const std::vector<double>& values = PointValues(axis);
        const auto [minIt, maxIt] =
            std::minmax_element(values.begin() + static_cast<std::ptrdiff_t>(begin),
                                values.begin() + static_cast<std::ptrdiff_t>(end));
        lo = *minIt;
        hi = *maxIt;
    }
    if (barsShown_) {
        // Bars are drawn from zero, so zero is always kept in the range.
        lo = std::min(lo, 0.0);
        hi = std::max(hi, 0.0);
    }
    const double span = hi - lo;
    if (span > 0) {
        // Bars stand on zero: no margin below a zero floor or above a zero ceiling.
        const double pad = span * 0.05;
        valueAxis_->setRange(lo - (barsShown_ && lo == 0 ? 0 : pad),
                             hi + (barsShown_ && hi == 0 ? 0 : pad));
    } else {
        const double pad = std::max(1.0, std::abs(hi) * 0.05);
        valueAxis_->setRange(lo - pad, hi + pad);
    }
}

// Any line data is cleared first, so only the bars hold this view's points.
void ChartPanel::FillBars(const ChartAxis& axis, const QCPRange& range, int pixelColumns,
                          std::size_t begin, std::size_t end) {
    line_->data()->clear();
    yellowPoints_->data()->clear();
    redPoints_->data()->clear();
    const std::vector<double>& keys = axis.Keys();
    const std::vector<double>& values = PointValues(axis);
    SplitPoints<QCPBarsData> points(limits_);
    const auto add = [&](double key, double value) { points.Add(key, value); };
    // On the record axis, unsummarised bars have a fixed width of 0.7 key units.
    double width = 0.7;
    if (summarised_) {
        points.all.reserve(static_cast<qsizetype>(columns_.size() * 2));
        for (const ColumnBar& column : columns_) {
            // Both bars start at zero: together they cover what all bars of the column
            // would cover.
            add(column.key, column.max);
            // A column with min -2 and max 5 gets a bar up to 5 and one down to -2; a column where
            // min equals max gets a single bar.
            if (column.min != column.max) {
                add(column.key, column.min);
            }
        }
        // One pixel column in key units, so adjacent column bars touch.
        width = range.size() / pixelColumns;
    } else {
        points.all.reserve(static_cast<qsizetype>(end - begin));
        for (std::size_t k = begin; k < end; ++k) {
            add(keys[k], values[k]);
        }
        if (axis.TimeAxis()) {
            // Times are not evenly spaced: the bars are as wide as the closest two allow.
            double gap = range.size() * 0.02;
            for (std::size_t k = begin + 1; k < end; ++k) {
                if (keys[k] > keys[k - 1]) {
                    gap = std::min(gap, keys[k] - keys[k - 1]);
                }
            }
            width = gap * 0.7;
        }
    }
    for (QCPBars* bars : {bars_, yellowBars_, redBars_}) {
        bars->setWidth(width);
    }
    // The second argument tells QCustomPlot the data are already sorted by key, which holds
    // because points are added in key order.
    bars_->data()->set(points.all, true);
    yellowBars_->data()->set(points.yellow, true);
    redBars_->data()->set(points.red, true);
}

// Any bar data is cleared first, so only the line holds this view's points.
void ChartPanel::FillLine(const ChartAxis& axis, std::size_t begin, std::size_t end) {
    bars_->data()->clear();
    yellowBars_->data()->clear();
    redBars_->data()->clear();
    const std::vector<double>& keys = axis.Keys();
    const std::vector<double>& values = PointValues(axis);
    SplitPoints<QCPGraphData> points(limits_);
    // On the time axis the line breaks between passes: a point without a value between them.
    const bool breaks = axis.TimeAxis();
    double lastKey = std::numeric_limits<double>::quiet_NaN();
    const auto add = [&](double key, double value) {
        // Where the axis calls two successive keys Apart, a NaN value is placed halfway between
        // them, and QCustomPlot leaves a gap in the line there. That point goes only to all, never
        // to an overlay.
        if (breaks && !std::isnan(lastKey) && axis.Apart(lastKey, key)) {
            points.all.append(
                QCPGraphData((lastKey + key) / 2, std::numeric_limits<double>::quiet_NaN()));
        }
        lastKey = key;
        points.Add(key, value);
    };
    // The points just outside the view carry the line to the chart's edges.
    const std::size_t from = begin > 0 ? begin - 1 : begin;
    const std::size_t to = std::min(end + 1, keys.size());
    if (summarised_) {
        // The line through each column's extremes, in key order, looks the same as the line
        // through all its points and costs nothing per record when drawn.
        points.all.reserve(static_cast<qsizetype>(columns_.size() * 2 + 2));
        if (from < begin) {
            add(keys[from], values[from]);
        }
        for (const ColumnBar& column : columns_) {
            // Putting the earlier of the two extremes first keeps keys ascending inside the
            // column; when both extremes share one key, only one point is added.
            const bool minFirst = column.minKey <= column.maxKey;
            add(minFirst ? column.minKey : column.maxKey, minFirst ? column.min : column.max);
            if (column.minKey != column.maxKey) {
                add(minFirst ? column.maxKey : column.minKey, minFirst ? column.max : column.min);
            }
        }
        if (to > end) {
            // keys[end] is the first point past the view; it exists because to > end.
            add(keys[end], values[end]);
        }
    } else {
        points.all.reserve(static_cast<qsizetype>(to - from));
        for (std::size_t k = from; k < to; ++k) {
            add(keys[k], values[k]);
        }
    }
    // A wide pen costs seconds where the line folds back and forth within pixel columns.
    line_->setPen(QPen(colour_, summarised_ ? 1 : 2));
    line_->data()->set(points.all, true);
    yellowPoints_->data()->set(points.yellow, true);
    redPoints_->data()->set(points.red, true);
}

void ChartPanel::ShowLimitLines(const ChartAxis& axis) {
    const std::optional<double>* places[] = {&limits_.redLow, &limits_.yellowLow,
                                             &limits_.yellowHigh, &limits_.redHigh};
    for (std::size_t k = 0; k < limitLines_.size(); ++k) {
        QCPItemStraightLine* line = limitLines_[k];
        const std::optional<double>& at = *places[k];
        // A line is hidden when its threshold is unset or the axis has no records; its old
        // coordinates are kept in that case.
        line->setVisible(at.has_value() && axis.RowCount() > 0);
        if (at) {
            // A straight line runs without end through its two points, so (0, v) and (1, v) give a
            // horizontal line at value v across the rectangle.
            line->point1->setCoords(0, *at);
            line->point2->setCoords(1, *at);
        }
    }
}

void ChartPanel::MarkKey(double key) {
    // NaN or an infinite key hides the mark; otherwise (key, 0) and (key, 1) define a vertical
    // line at that key.
    mark_->setVisible(std::isfinite(key));
    if (std::isfinite(key)) {
        mark_->point1->setCoords(key, 0);
        mark_->point2->setCoords(key, 1);
    }
}

bool ChartPanel::MarkShown() const {
    return mark_->visible();
}

ChartHit ChartPanel::HitAt(const ChartAxis& axis, QPointF pos) const {
    ChartHit hit;
    const std::vector<double>& keys = axis.Keys();
    const QCPAxisRect* rect = Rect();
    // found stays false when there are no records or the pointer is outside this panel's axis
    // rectangle.
    if (axis.RowCount() == 0 || keys.empty() || !rect->rect().contains(pos.toPoint())) {
        return hit;
    }
    const double key = keyAxis_->pixelToCoord(pos.x());
    const double pointerValue = valueAxis_->pixelToCoord(pos.y());
    const QCPRange range = keyAxis_->range();
    if (summarised_) {
        // One pixel in key units. The column found is the first whose key is at least key -
        // width/2, and it counts only if it lies within half a pixel of the pointer, with a tiny
        // allowance for rounding.
        const double width = range.size() / std::max(1, rect->width());
        const auto it =
            std::lower_bound(columns_.begin(), columns_.end(), key - width / 2,
                             [](const ColumnBar& bar, double k) { return bar.key < k; });
        if (it == columns_.end() || std::abs(it->key - key) > width / 2 + 1e-9 * width) {
            return hit;
        }
        hit.found = true;
        hit.column = true;
        hit.bar = *it;
        hit.columnIndex = static_cast<std::size_t>(it - columns_.begin());
        // The marker goes to whichever extreme is nearer the pointer's value; on a tie it goes to
        // the maximum.
        const bool nearMax = std::abs(pointerValue - it->max) <= std::abs(pointerValue - it->min);
        hit.key = nearMax ? it->maxKey : it->minKey;
        hit.value = nearMax ? it->max : it->min;
        return hit;
    }
    const auto [lo, hi] = axis.PointsIn(range);
    if (lo >= hi) {
        return hit;
    }
    // lower_bound finds the first key in view that is at least the pointer's key. With keys 1, 2,
    // 4 and the pointer at 2.9 it finds 4, but 0.9 < 1.1, so the point at 2 is chosen.
    auto k = static_cast<std::size_t>(
        std::lower_bound(keys.begin() + static_cast<std::ptrdiff_t>(lo),
                         keys.begin() + static_cast<std::ptrdiff_t>(hi), key) -
        keys.begin());
    if (k == hi || (k > lo && key - keys[k - 1] < keys[k] - key)) {
        // Steps back to the earlier point, except when there is no earlier point in view.
        k = k == lo ? k : k - 1;
    }
    // Near enough: within half the way to its closer neighbour, or a few pixels where points
    // crowd; not anywhere in a gap between passes.
    const double x = keyAxis_->coordToPixel(keys[k]);
    double spacing = std::numeric_limits<double>::infinity();
    if (k + 1 < keys.size()) {
        spacing = std::min(spacing, keyAxis_->coordToPixel(keys[k + 1]) - x);
    }
    if (k > 0) {
        spacing = std::min(spacing, x - keyAxis_->coordToPixel(keys[k - 1]));
    }
    if (!std::isfinite(spacing)) {
        // With one point only, the reach is the fixed 12 px.
        spacing = 0;  // a single point
    }
    if (std::abs(pos.x() - x) > std::max(12.0, spacing / 2 + 1)) {
        return hit;
    }
    const std::vector<double>& values = PointValues(axis);
    // Records of one time stamp share a place on the time axis: the one nearest the pointer's
    // value is meant (a few dozen are looked at, which covers a time stamp's records).
    constexpr std::size_t kSameKeyLooked = 64;
    // The scan goes back at most 64 points with the same key, then forward at most 128 from there,
    // keeping the value nearest the pointer; on a tie the earlier choice stays.
    std::size_t first = k;
    while (first > 0 && keys[first - 1] == keys[k] && k - first < kSameKeyLooked) {
        --first;
    }
    for (std::size_t m = first;
         m < keys.size() && keys[m] == keys[k] && m - first < 2 * kSameKeyLooked; ++m) {
        if (std::abs(values[m] - pointerValue) < std::abs(values[k] - pointerValue)) {
            k = m;
        }
    }
    hit.found = true;
    hit.point = k;
    hit.key = keys[k];
    hit.value = values[k];
    return hit;
}

}  // namespace veltara::ui
