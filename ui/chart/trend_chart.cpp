/*
 * Builds the trend chart on a QCustomPlot from one shared ChartAxis, one ChartPanel per quantity,
 * a ChartNavigator for the view and hover, and a ChartSaver for pictures. Draw sets the panel
 * count, hands the quantities to the panels, builds the axis, gives each panel its column, lays
 * the plot out, sets the view and refreshes; SetTimeAxis runs the same tail. Refresh is the
 * per-view step, which the navigator reaches through ViewChanged, and it runs a second time when
 * the layout changes the pixel width. The first panel uses the plot's own axis rectangle and is
 * never removed; the others are stacked below it and follow the shared key axis. The save title
 * and the suggested file name come from the panels' captions and the source callback.
 */
#include "ui/chart/trend_chart.h"

#include <qcustomplot.h>

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QMenu>
#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "ui/chart/chart_navigator.h"
#include "ui/chart/chart_panel.h"

namespace veltara::ui {

namespace {

// The record mark and the hover marker sit on a layer of their own above the data, so that
// moving them repaints only that layer.
QCPLayer* MarksLayer(QCustomPlot* plot) {
    const QString name = QStringLiteral("marks");
    // The layer is created only once per plot; a second call returns the same one. lmBuffered
    // gives it its own paint buffer, so replotting just this layer leaves the data untouched.
    if (plot->layer(name) == nullptr) {
        plot->addLayer(name, plot->layer(QStringLiteral("main")), QCustomPlot::limAbove);
        plot->layer(name)->setMode(QCPLayer::lmBuffered);
    }
    return plot->layer(name);
}

// The axes' look, before the parts take their fonts from it.
QCustomPlot* Prepared(QCustomPlot* plot) {
    // Runs in the initialiser list before the panels and the saver exist, so they read the
    // 7.5-point tick font; the range 0.5 to 1.5 frames record 1 on the record axis.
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

// Members are initialised in declaration order: plot_ is prepared and marks_ and axis_ exist
// before the navigator and the saver are given them.
TrendChart::TrendChart(QCustomPlot* plot, QObject* parent)
    : QObject(parent),
      plot_(Prepared(plot)),
      marks_(MarksLayer(plot)),
      axis_(plot->xAxis),
      margins_(new QCPMarginGroup(plot)),
      navigator_(std::make_unique<ChartNavigator>(plot, axis_, marks_)),
      saver_(plot, marks_) {
    // The first panel draws on the plot's default axes; SetPanelCount clamps to at least one, so
    // this panel is never removed.
    panels_.push_back(std::make_unique<ChartPanel>(plot->xAxis, plot->yAxis, marks_));
    navigator_->AddPanel(panels_.front().get());
    connect(navigator_.get(), &ChartNavigator::ViewChanged, this, &TrendChart::Refresh);
    connect(navigator_.get(), &ChartNavigator::RecordClicked, this, &TrendChart::RecordClicked);
    ChartSaveHooks hooks;
    hooks.title = [this] { return SaveTitle(); };
    hooks.suggestedPath = [this](ImageFormat format) { return SuggestedSavePath(format); };
    hooks.extendMenu = [this](QMenu& menu, QPoint pos) {
        // The legend index is taken when the menu opens, and the action emits that same index
        // later; a right-click off every legend adds no entry.
        const int k = LegendAt(pos);
        if (k < 0) {
            return;
        }
        QAction* remove = menu.addAction(QStringLiteral("Remove %1 from the chart")
                                             .arg(panels_[static_cast<std::size_t>(k)]->Caption()));
        connect(remove, &QAction::triggered, this, [this, k] { emit RemoveQuantityRequested(k); });
    };
    hooks.saved = [this](const QString& path) { emit ImageSaved(path); };
    saver_.SetHooks(std::move(hooks));
}

TrendChart::~TrendChart() {
    // The stacked panels' plottables go before their axis rectangles.
    navigator_.reset();
    SetPanelCount(1);
}

bool TrendChart::ShowsBars() const {
    // These accessors report the first panel only, the one that SetValueFormat and SetLimits
    // change.
    return panels_.front()->ShowsBars();
}

bool TrendChart::Summarised() const {
    return panels_.front()->Summarised();
}

const std::vector<ColumnBar>& TrendChart::Columns() const {
    return panels_.front()->Columns();
}

QCPBars* TrendChart::Bars() const {
    return panels_.front()->Bars();
}

QCPGraph* TrendChart::Line() const {
    return panels_.front()->Line();
}

QCPBars* TrendChart::BarsBeyond(bool red) const {
    return panels_.front()->BarsBeyond(red);
}

QCPGraph* TrendChart::PointsBeyond(bool red) const {
    return panels_.front()->PointsBeyond(red);
}

const decoding::FieldLimits& TrendChart::Limits() const {
    return panels_.front()->Limits();
}

void TrendChart::SetQuantities(std::vector<ChartQuantity> quantities) {
    // Quantities past four are dropped; the list takes effect only at the next Draw, through
    // ApplyQuantities.
    if (quantities.size() > kMaxQuantities) {
        quantities.resize(kMaxQuantities);
    }
    quantities_ = std::move(quantities);
}

void TrendChart::SetPanelCount(std::size_t count) {
    // Example: count 0 becomes 1 and count 6 becomes 4; an unchanged count returns before the
    // layout, the margin group or the followers are touched.
    count = std::clamp<std::size_t>(count, 1, kMaxQuantities);
    if (count == panels_.size()) {
        return;
    }
    if (navigator_) {
        // The hover may refer to a panel about to go, so it is hidden first.
        navigator_->HideHover();
    }
    QCPLayoutGrid* layout = plot_->plotLayout();
    while (panels_.size() > count) {
        QCPAxisRect* rect = panels_.back()->Rect();
        if (navigator_) {
            navigator_->RemovePanel(panels_.back().get());
        }
        panels_.pop_back();  // its plottables and items first
        // QCPLayoutGrid::remove deletes the rectangle, so this comes only after the panel and its
        // plottables are gone.
        layout->remove(rect);
    }
    while (panels_.size() < count) {
        // Made without default axes; only the bottom and left ones are added.
        auto* rect = new QCPAxisRect(plot_, false);
        rect->addAxes(QCPAxis::atBottom | QCPAxis::atLeft);
        // The look and fixed margins of the first panel (the window keeps room at the right).
        const QCPAxisRect* first = plot_->axisRect();
        rect->setAutoMargins(first->autoMargins());
        rect->setMargins(first->margins());
        rect->setMinimumMargins(first->minimumMargins());
        rect->setBackground(first->backgroundBrush());
        QCPAxis* key = rect->axis(QCPAxis::atBottom);
        QCPAxis* value = rect->axis(QCPAxis::atLeft);
        key->setTickLabelFont(plot_->xAxis->tickLabelFont());
        value->setTickLabelFont(plot_->yAxis->tickLabelFont());
        // The row index is the current panel count, so the new rectangle goes right below the last
        // one.
        layout->addElement(static_cast<int>(panels_.size()), 0, rect);
        // Drawn on the plot's own layers, as the first panel.
        for (QCPAxis* axis : {key, value}) {
            axis->setLayer(plot_->xAxis->layer());
            axis->grid()->setLayer(plot_->xAxis->grid()->layer());
        }
        panels_.push_back(std::make_unique<ChartPanel>(key, value, marks_,
                                                       ChartPanel::SeriesColour(panels_.size())));
        if (navigator_) {
            navigator_->AddPanel(panels_.back().get());
        }
    }
    // Drops the rows that removed rectangles left empty.
    layout->simplify();
    // Stacked panels line their key axes up; one panel lays out as it always did.
    std::vector<QCPAxis*> followers;
    // With several panels every rectangle joins margins_ at left and right so the plot areas line
    // up; with one the group is cleared. Every key axis but the first becomes a follower.
    for (std::size_t k = 0; k < panels_.size(); ++k) {
        panels_[k]->Rect()->setMarginGroup(QCP::msLeft | QCP::msRight,
                                           panels_.size() > 1 ? margins_ : nullptr);
        if (k > 0) {
            followers.push_back(panels_[k]->KeyAxis());
        }
    }
    axis_.SetFollowers(std::move(followers));
}

void TrendChart::ApplyQuantities() {
    const bool several = panels_.size() > 1;
    // Example: with colours {2, -1}, the top panel takes series colour 2 and the second takes
    // colour 1 by its place; a panel without a quantity gets only the colour of its place, and
    // legends show only when panels are stacked.
    for (std::size_t k = 0; k < panels_.size(); ++k) {
        ChartPanel& panel = *panels_[k];
        if (k < quantities_.size()) {
            const ChartQuantity& q = quantities_[k];
            panel.SetCaption(q.caption);
            panel.SetValueFormat(q.valueText, q.unit);
            panel.SetLimits(q.limits);
            panel.SetColour(
                ChartPanel::SeriesColour(q.colour >= 0 ? static_cast<std::size_t>(q.colour) : k));
        } else {
            panel.SetColour(ChartPanel::SeriesColour(k));
        }
        panel.ShowLegend(several);
    }
}

int TrendChart::LegendAt(QPointF pos) const {
    // The first panel whose legend contains pos wins.
    for (std::size_t k = 0; k < panels_.size(); ++k) {
        if (panels_[k]->LegendAt(pos)) {
            return static_cast<int>(k);
        }
    }
    return -1;
}

void TrendChart::LayOut() const {
    // The axis rectangle's width depends on the labels of the new ranges: lay the chart out
    // for them first. A chart that was resized while hidden has not seen its new size yet.
    if (plot_->viewport() != plot_->rect()) {
        plot_->setViewport(plot_->rect());
    }
    QCPLayoutGrid* layout = plot_->plotLayout();
    // Preparation, margins, then layout: the margins need the labels prepared, and the rectangles
    // need the margins, so widths are known before Refresh reads them.
    layout->update(QCPLayoutElement::upPreparation);
    layout->update(QCPLayoutElement::upMargins);
    layout->update(QCPLayoutElement::upLayout);
}

int TrendChart::PixelColumns() const {
    // At least one column, even before a layout has given the rectangle a width.
    return std::max(1, panels_.front()->Rect()->width());
}

void TrendChart::Draw(SharedColumn values, SharedColumn seconds, bool bars, TrendRowInfo info) {
    Draw(std::vector<SharedColumn>{std::move(values)}, std::move(seconds), bars, std::move(info));
}

void TrendChart::Draw(std::vector<SharedColumn> columns, SharedColumn seconds, bool bars,
                      TrendRowInfo info) {
    // An empty list becomes one null column: zero rows, still one panel.
    if (columns.empty()) {
        columns.emplace_back();
    }
    if (columns.size() > kMaxQuantities) {
        columns.resize(kMaxQuantities);
    }
    // Rows are limited by the shortest column, a null one counting as zero; columns of 500 and 480
    // values chart 480 rows.
    std::size_t rows = columns.front() ? columns.front()->size() : 0;
    for (const SharedColumn& column : columns) {
        rows = std::min(rows, column ? column->size() : 0);
    }
    // A chart that shows every record goes on showing every record as the load grows; a zoomed
    // one keeps its place unless a new load took the records away.
    const QCPRange before = VisibleRange();
    // Taken before the axis is rebuilt. Example: zoomed on 100 to 200 over 1000 rows, a load of
    // 1200 keeps that view (clamped to the new axis); a full view, an empty chart or a load of 900
    // rows shows every record.
    const bool keepView = before != FullRange() && rows >= RowCount() && RowCount() > 0;
    // Order matters: the panels must exist before the quantities reach them, and the axis must be
    // built before the panels arrange on it.
    SetPanelCount(columns.size());
    ApplyQuantities();
    axis_.Build(rows, std::move(seconds), std::move(info));
    for (std::size_t k = 0; k < panels_.size(); ++k) {
        // SetPanelCount made one panel per column, so columns[k] exists for each k here.
        panels_[k]->SetColumn(std::move(columns[k]), bars);
        panels_[k]->Arrange(axis_);
    }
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
    // Example: value labels growing by two digits take a few pixels, so 600 columns may become 596
    // and the panels are filled again for 596.
    if (PixelColumns() != columns) {
        Refresh();
    }
}

void TrendChart::Refresh() {
    // Each panel is filled for the range in view at the current pixel width and marked again; the
    // hover is dropped because it no longer matches what is drawn.
    navigator_->HideHover();
    const QCPRange range = VisibleRange();
    const int columns = PixelColumns();
    const double mark = axis_.KeyOfRow(markedRow_);
    for (const auto& panel : panels_) {
        panel->Refresh(axis_, range, columns);
        panel->MarkKey(mark);
    }
    axis_.ShowLabels(range);
}

void TrendChart::SetTimeAxis(bool on) {
    if (on == axis_.TimeAxis()) {
        return;
    }
    navigator_->HideHover();
    axis_.SetTimeAxis(on);
    for (const auto& panel : panels_) {
        panel->Arrange(axis_);
    }
    LayOut();
    // Keys of one axis mean nothing on the other, so switching always shows every record.
    navigator_->SetRange(FullRange());
    RefreshLaidOut();
    plot_->replot();
    emit Redrawn();
}

void TrendChart::SetValueFormat(std::function<QString(double)> text, const QString& unit) {
    // The first stored quantity is updated too, so the next Draw's ApplyQuantities keeps this
    // format; it is created empty when there is none.
    if (quantities_.empty()) {
        quantities_.emplace_back();
    }
    quantities_.front().valueText = text;
    quantities_.front().unit = unit;
    panels_.front()->SetValueFormat(std::move(text), unit);
}

void TrendChart::SetLimits(const decoding::FieldLimits& limits, bool redraw) {
    if (quantities_.empty()) {
        quantities_.emplace_back();
    }
    quantities_.front().limits = limits;
    panels_.front()->SetLimits(limits);
    if (redraw) {
        Refresh();
        plot_->replot();
    }
}

void TrendChart::MarkRow(std::size_t row) {
    markedRow_ = row;
    const double key = axis_.KeyOfRow(row);
    for (const auto& panel : panels_) {
        panel->MarkKey(key);
    }
    // Only the buffered marks layer is replotted; the data is not redrawn.
    marks_->replot();
}

bool TrendChart::MarkShown() const {
    return panels_.front()->MarkShown();
}

QCPRange TrendChart::FullRange() const {
    return axis_.FullRange();
}

QCPRange TrendChart::VisibleRange() const {
    return navigator_->VisibleRange();
}

std::pair<std::size_t, std::size_t> TrendChart::VisibleRows() const {
    const auto [begin, end] = axis_.PointsIn(VisibleRange());
    // On the record axis point k is record k + 1: points 9 to 19 in view (end 20) give records 10
    // to 20. On the time axis the lowest and highest row of the points in view are searched, as
    // times and record numbers may run in different orders.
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

bool TrendChart::BringIntoView(std::size_t first, std::size_t last) {
    // Record 0, a reversed pair or an empty chart gives false at once.
    if (first == 0 || last < first || RowCount() == 0) {
        return false;
    }
    double lower = 0;
    double upper = 0;
    if (!TimeAxis()) {
        // Record axis: records 5 to 8 span keys 4.5 to 8.5.
        lower = static_cast<double>(first) - 0.5;
        upper = static_cast<double>(last) + 0.5;
    } else {
        // Reception times need not grow with the record number: the records' own extremes.
        bool found = false;
        // Rows past RowCount and rows whose key is NaN are skipped.
        for (std::size_t row = first; row <= last && row <= RowCount(); ++row) {
            const double key = KeyOfRow(row);
            if (std::isnan(key)) {
                continue;
            }
            lower = found ? std::min(lower, key) : key;
            upper = found ? std::max(upper, key) : key;
            found = true;
        }
        if (!found) {
            return false;
        }
    }
    const QCPRange view = VisibleRange();
    if (view.lower <= lower && upper <= view.upper) {
        return true;
    }
    const double width = view.size();
    // Example: a view of 0 to 100 and records at 200 to 220 move the view to 160 to 260 at the
    // same zoom.
    if (upper - lower <= width) {
        const double centre = (lower + upper) / 2;
        ShowRange(centre - width / 2, centre + width / 2);
    } else {
        // A wider span is shown whole; on the time axis with 2% of it on each side, at least one
        // second: a 3600 s span gets 72 s.
        const double margin = TimeAxis() ? std::max((upper - lower) * 0.02, 1.0) : 0.0;
        ShowRange(lower - margin, upper + margin);
    }
    return true;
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
    // The saver's title hook puts SaveTitle above the panels.
    return saver_.SaveImage(path, format, size);
}

}  // namespace veltara::ui

namespace veltara::ui {

namespace {

QString UtcText(double seconds, bool withDate) {
    // Floored to whole milliseconds before conversion, so 1.9999 s prints as 00:00:01.
    const QDateTime time =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(seconds * 1000)), Qt::UTC);
    return time.toString(withDate ? QStringLiteral("yyyy-MM-dd hh:mm:ss")
                                  : QStringLiteral("hh:mm:ss"));
}

// A caption as part of a file name: letters, digits, '-' and '.' kept, the rest '_'.
QString FileNamePart(const QString& text) {
    QString out;
    for (const QChar c : text) {
        // Example: "Temp OB (°C)" becomes "Temp_OB___C_".
        out += c.isLetterOrNumber() || c == u'-' || c == u'.' ? c : QChar(u'_');
    }
    return out;
}

}  // namespace

QString TrendChart::TimeRangeText() const {
    // The earliest and the latest reception time of the records in view.
    const QCPRange range = VisibleRange();
    double first = std::numeric_limits<double>::quiet_NaN();
    double last = first;
    if (axis_.TimeAxis()) {
        const auto [begin, end] = axis_.PointsIn(range);
        // On the time axis the first and last key of the points in view are taken as the two
        // times.
        if (begin < end) {
            first = axis_.Keys()[begin];
            last = axis_.Keys()[end - 1];
        }
    } else if (RowCount() > 0) {
        // Record axis: records ceil(lower), at least 1, to floor(upper), at most RowCount; a view
        // of 0.5 to 10.5 gives records 1 to 10.
        const auto from = static_cast<std::size_t>(std::max(1.0, std::ceil(range.lower)));
        const auto to = static_cast<std::size_t>(
            std::min(static_cast<double>(RowCount()), std::floor(range.upper)));
        // The times as the records carry them: read through the time-stamp texts when the
        // chart was not handed the times (the record axis), a few hundred records at most.
        const auto secondsOf = [this](std::size_t row) {
            const double seconds = axis_.SecondsOfRow(row);
            if (!std::isnan(seconds) || !axis_.Info().timeText) {
                return seconds;
            }
            const QByteArray text = axis_.Info().timeText(row).toLatin1();
            return ReceptionSeconds(
                       std::string_view(text.constData(), static_cast<std::size_t>(text.size())))
                .value_or(std::numeric_limits<double>::quiet_NaN());
        };
        constexpr std::size_t kLooked = 256;
        // Each end is searched inward over at most 256 records for one with a readable time; when
        // none is found, the text is empty.
        for (std::size_t row = from; row <= to && row < from + kLooked && std::isnan(first);
             ++row) {
            first = secondsOf(row);
        }
        for (std::size_t row = to; row >= from && row + kLooked > to && std::isnan(last); --row) {
            last = secondsOf(row);
        }
    }
    if (std::isnan(first) || std::isnan(last)) {
        return {};
    }
    // The second time gets its date only when it falls on another UTC day than the first.
    const bool sameDay = std::floor(first / 86400) == std::floor(last / 86400);
    return QStringLiteral("%1 to %2 UTC").arg(UtcText(first, true), UtcText(last, !sameDay));
}

QString TrendChart::SaveTitle() const {
    // Parts, each left out when empty, joined by " - ": the legend texts of the captioned panels,
    // comma-separated, then the source name, then the time range.
    QStringList quantities;
    for (const auto& panel : panels_) {
        if (!panel->Caption().isEmpty()) {
            quantities.append(panel->LegendText());
        }
    }
    QStringList parts;
    if (!quantities.isEmpty()) {
        parts.append(quantities.join(QStringLiteral(", ")));
    }
    if (const ChartSource source = source_ ? source_() : ChartSource{}; !source.name.isEmpty()) {
        parts.append(source.name);
    }
    if (const QString times = TimeRangeText(); !times.isEmpty()) {
        parts.append(times);
    }
    return parts.join(QStringLiteral(" - "));
}

QString TrendChart::SuggestedSavePath(ImageFormat format) const {
    const ChartSource source = source_ ? source_() : ChartSource{};
    // The stem is cleaned and given the fixed prefix unless it starts with it; an empty stem gives
    // the prefix alone. Each captioned panel adds "_" and its cleaned caption, and without a
    // folder the bare file name is returned.
    QString name = FileNamePart(source.fileStem);
    if (!name.startsWith(QStringLiteral("veltara_"))) {
        name.prepend(QStringLiteral("veltara_"));
    }
    for (const auto& panel : panels_) {
        if (!panel->Caption().isEmpty()) {
            name += u'_' + FileNamePart(panel->Caption());
        }
    }
    name += format == ImageFormat::Png ? QStringLiteral(".png") : QStringLiteral(".pdf");
    return source.folder.isEmpty() ? name : QDir(source.folder).filePath(name);
}

}  // namespace veltara::ui
