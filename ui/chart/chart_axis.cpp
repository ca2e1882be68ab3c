/*
 * Drives a chart's key axis in one of two modes: a record axis whose keys are the row numbers 1 to
 * rows with text labels, or a time axis whose keys are the rows' reception seconds in ascending
 * order, labelled by TimeTicker. Build stores the rows and the shared seconds column, and
 * BuildKeys derives keys_, timeRows_ and passStarts_ from them. ShowLabels refills the text labels
 * for the range in view. Follower axes copy this axis's range through the connection made in the
 * constructor, and share its ticker, font and rotation. FullRange and Clamped bound zooming, and
 * Apart tells whether two keys fall in different passes.
 */
#include "ui/chart/chart_axis.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "decoding/passes.h"
#include "ui/chart/trend_labels.h"

namespace veltara::ui {

namespace {
// Above this many labels horizontal texts would run into each other.
constexpr std::size_t kUprightLabelsMax = 16;
// The narrowest part of the record axis that zooming shows: a few bars, or a few seconds.
constexpr double kMinRowSpan = 4;
constexpr double kMinSecondsSpan = 20;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Converted to seconds, so that it can be compared with the difference between two time keys.
constexpr double kPassGapSeconds = static_cast<double>(decoding::kPassGapMilliseconds) / 1000.0;
}  // namespace

// Reception-time labels in the format of TimeTickFormat (hours and minutes, the date and the
// year as soon as the view crosses midnight or a new year). A label that would run past the
// end of the axis is left out rather than cut.
class TimeTicker : public QCPAxisTickerDateTime {
  public:
    explicit TimeTicker(QCPAxis* axis) : axis_(axis) {
        // Reception times are shown in UTC.
        setDateTimeSpec(Qt::UTC);
        setTickCount(6);
    }

  protected:
    // Steps that a label in hours and minutes (or in seconds) names exactly: 2 minutes rather
    // than 2.5, 2 seconds rather than 2.5.
    double getTickStep(const QCPRange& range) override {
        const double step = QCPAxisTickerDateTime::getTickStep(range);
        // Example: a base step of 150 s leaves 30 after dividing by 60, so it becomes floor(2.5) *
        // 60 = 120 s; a step of 2.5 s becomes 2 s.
        if (step > 60 && step < 3600 && std::fmod(step, 60) != 0) {
            return std::floor(step / 60) * 60;
        }
        if (step > 1 && step < 60 && std::fmod(step, 1) != 0) {
            return std::floor(step);
        }
        return step;
    }

    QVector<double> createTickVector(double tickStep, const QCPRange& range) override {
        // The format is set before the ticks are made, because getTickLabel below formats with it.
        setDateTimeFormat(TimeTickFormat(range.lower, range.upper, tickStep));
        QVector<double> ticks = QCPAxisTickerDateTime::createTickVector(tickStep, range);
        const QCPAxisRect* rect = axis_->axisRect();
        // Before the plot is laid out there are no pixels to measure, so every tick is kept.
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
            // Only ticks inside the range are measured; the others are kept as they are.
            if (range.contains(tick)) {
                const double half =
                    metrics.horizontalAdvance(getTickLabel(tick, locale, QLatin1Char('g'), 0)) /
                    2.0;
                const double x = axis_->coordToPixel(tick);
                // Example: a label 40 px wide has a half of 20, so a tick at x = 5 would start at
                // -15 and is dropped.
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

ChartAxis::ChartAxis(QCPAxis* axis)
    : axis_(axis), ticker_(new QCPAxisTickerText), timeTicker_(new TimeTicker(axis)) {
    axis_->setTicker(ticker_);
    // Connected before anyone else hears of a new range, so that the followers have it by then.
    follow_ = QObject::connect(axis_, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), axis_,
                               [this](const QCPRange& range) {
                                   for (QCPAxis* follower : followers_) {
                                       follower->setRange(range);
                                   }
                               });
}

ChartAxis::~ChartAxis() {
    // The lambda captures this, and the axis may outlive this object.
    QObject::disconnect(follow_);
}

void ChartAxis::SetFollowers(std::vector<QCPAxis*> followers) {
    followers_ = std::move(followers);
    // Followers share the active ticker, so all axes place the same ticks.
    const QSharedPointer<QCPAxisTicker> ticker = timeAxis_
                                                     ? QSharedPointer<QCPAxisTicker>(timeTicker_)
                                                     : QSharedPointer<QCPAxisTicker>(ticker_);
    for (QCPAxis* follower : followers_) {
        follower->setTicker(ticker);
        follower->setTickLabelFont(axis_->tickLabelFont());
        follower->setTickLabelRotation(axis_->tickLabelRotation());
        follower->grid()->setVisible(axis_->grid()->visible());
        follower->setRange(axis_->range());
        // Only the bottom follower shows labels; the axis itself shows them only when it has no
        // followers.
        follower->setTickLabels(follower == followers_.back());
    }
    axis_->setTickLabels(followers_.empty());
}

void ChartAxis::Build(std::size_t rows, SharedColumn seconds, TrendRowInfo info) {
    // The same records again (another quantity added): the keys stand as they are.
    const bool same = rows == rows_ && seconds == seconds_ &&
                      (seconds ? seconds->size() : 0) == secondsSize_ && revision_ > 0;
    rows_ = rows;
    seconds_ = std::move(seconds);
    info_ = std::move(info);
    labelsStale_ = true;
    if (!same) {
        BuildKeys();
    }
}

void ChartAxis::SetTimeAxis(bool on) {
    if (on == timeAxis_) {
        return;
    }
    timeAxis_ = on;
    const QSharedPointer<QCPAxisTicker> ticker =
        on ? QSharedPointer<QCPAxisTicker>(timeTicker_) : QSharedPointer<QCPAxisTicker>(ticker_);
    axis_->setTicker(ticker);
    for (QCPAxis* follower : followers_) {
        follower->setTicker(ticker);
    }
    BuildKeys();
}

void ChartAxis::BuildKeys() {
    static const std::vector<double> kNone;
    const std::vector<double>& seconds = seconds_ ? *seconds_ : kNone;
    ++revision_;
    secondsSize_ = seconds.size();
    rowsWithoutTime_ = 0;
    // Rows past the end of the column, and NaN or infinite seconds, count as rows without a time.
    for (std::size_t k = 0; k < rows_; ++k) {
        if (k >= seconds.size() || !std::isfinite(seconds[k])) {
            ++rowsWithoutTime_;
        }
    }
    timeRows_.clear();
    passStarts_.clear();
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
    for (std::size_t k = 0; k < rows_ && k < seconds.size(); ++k) {
        if (std::isfinite(seconds[k])) {
            order.push_back(k);
        }
    }
    // Passes loaded out of order, or a clock that stepped back, still give one ascending axis.
    const auto earlier = [&seconds](std::size_t a, std::size_t b) {
        return seconds[a] < seconds[b];
    };
    // The usual column is already ascending, so the sort is skipped; stable_sort keeps equal times
    // in row order.
    if (!std::is_sorted(order.begin(), order.end(), earlier)) {
        std::stable_sort(order.begin(), order.end(), earlier);
    }
    keys_.resize(order.size());
    timeRows_.resize(order.size());
    for (std::size_t p = 0; p < order.size(); ++p) {
        keys_[p] = seconds[order[p]];
        // Maps a point's index in keys_ to its 1-based row.
        timeRows_[p] = order[p] + 1;
        // A gap wider than kPassGapSeconds begins a new pass; since the keys ascend, passStarts_
        // ascends too.
        if (p > 0 && keys_[p] - keys_[p - 1] > kPassGapSeconds) {
            passStarts_.push_back(keys_[p]);
        }
    }
}

bool ChartAxis::Apart(double a, double b) const {
    if (passStarts_.empty()) {
        return false;
    }
    const auto passOf = [this](double key) {
        // Counts the pass starts at or before the key. Example: with starts {100, 500}, the key 50
        // gives 0, 300 gives 1 and 500 gives 2.
        return std::upper_bound(passStarts_.begin(), passStarts_.end(), key) - passStarts_.begin();
    };
    return passOf(a) != passOf(b);
}

double ChartAxis::SecondsOfRow(std::size_t row) const {
    // Rows are 1-based; a row with no seconds gives NaN.
    return seconds_ && row >= 1 && row <= rows_ && row <= seconds_->size() ? (*seconds_)[row - 1]
                                                                           : kNaN;
}

std::pair<std::size_t, std::size_t> ChartAxis::PointsIn(const QCPRange& range) const {
    // Gives the half-open index range [begin, end) of the keys that lie inside range.
    const auto begin = static_cast<std::size_t>(
        std::lower_bound(keys_.begin(), keys_.end(), range.lower) - keys_.begin());
    const auto end = static_cast<std::size_t>(
        std::upper_bound(keys_.begin(), keys_.end(), range.upper) - keys_.begin());
    return {begin, end};
}

double ChartAxis::KeyOfRow(std::size_t row) const {
    if (row < 1 || row > rows_) {
        return kNaN;
    }
    if (!timeAxis_) {
        return static_cast<double>(row);
    }
    return seconds_ && row <= seconds_->size() ? (*seconds_)[row - 1] : kNaN;
}

QCPRange ChartAxis::FullRange() const {
    if (!timeAxis_) {
        // The half-row margins keep the first and last bars whole; an empty load still spans one
        // row.
        return QCPRange(0.5, static_cast<double>(std::max<std::size_t>(rows_, 1)) + 0.5);
    }
    if (keys_.empty()) {
        // With no timed rows, the time axis shows a minute starting at 0.
        return QCPRange(0, 60);
    }
    const double span = keys_.back() - keys_.front();
    // Example: keys spanning 1000 s get 10 s of padding on each side; short spans get at least 1
    // s.
    const double pad = std::max(1.0, span * 0.01);
    return QCPRange(keys_.front() - pad, keys_.back() + pad);
}

QCPRange ChartAxis::Clamped(const QCPRange& range) const {
    const QCPRange full = FullRange();
    // A load narrower than the minimum span is shown whole.
    const double minSpan = std::min(full.size(), timeAxis_ ? kMinSecondsSpan : kMinRowSpan);
    const double span = std::clamp(range.size(), minSpan, full.size());
    // When the span had to change, the view keeps its centre, and the result is then pushed back
    // inside the full range.
    double lower = range.size() == span ? range.lower : range.center() - span / 2;
    lower = std::clamp(lower, full.lower, full.upper - span);
    return QCPRange(lower, lower + span);
}

void ChartAxis::ShowLabels(const QCPRange& range) {
    if (timeAxis_) {
        SetRotation(0);
        return;
    }
    const auto [begin, end] = PointsIn(range);
    if (begin >= end) {
        ticker_->clear();
        labelsStale_ = true;
        return;
    }
    // The spacing rule of the whole load, applied to the records in view.
    const auto first = static_cast<std::size_t>(std::max(1.0, std::ceil(range.lower)));
    const auto last =
        static_cast<std::size_t>(std::min(static_cast<double>(rows_), std::floor(range.upper)));
    if (first > last) {
        ticker_->clear();
        labelsStale_ = true;
        return;
    }
    // The same rows in view and nothing rebuilt since: the ticks stand.
    if (!labelsStale_ && first == labelledFirst_ && last == labelledLast_) {
        return;
    }
    labelsStale_ = false;
    labelledFirst_ = first;
    labelledLast_ = last;
    ticker_->clear();
    // Every step-th row gets a label, starting at the first row in view.
    const std::size_t step = RowsPerLabel(last - first + 1);
    std::size_t labels = 0;
    for (std::size_t row = first; row <= last; row += step) {
        ticker_->addTick(static_cast<double>(row),
                         info_.label ? info_.label(row) : QString::number(row));
        ++labels;
    }
    // Above 16 labels they are turned upright (90 degrees) so that they do not overlap.
    SetRotation(labels > kUprightLabelsMax ? 90 : 0);
}

void ChartAxis::SetRotation(double degrees) {
    axis_->setTickLabelRotation(degrees);
    for (QCPAxis* follower : followers_) {
        follower->setTickLabelRotation(degrees);
    }
}

QMap<double, QString> ChartAxis::Labels() const {
    if (!timeAxis_) {
        // The record axis's labels are its text ticks; the time axis's labels are made anew for
        // the current range.
        return ticker_->ticks();
    }
    QVector<double> ticks;
    QVector<QString> labels;
    timeTicker_->generate(axis_->range(), axis_->parentPlot()->locale(), QLatin1Char('g'), 0, ticks,
                          nullptr, &labels);
    QMap<double, QString> out;
    for (qsizetype k = 0; k < ticks.size() && k < labels.size(); ++k) {
        out.insert(ticks[k], labels[k]);
    }
    return out;
}

}  // namespace veltara::ui
