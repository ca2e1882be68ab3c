// The trend chart's labels and the summary that keeps dense bar charts cheap to draw.
#include <qcustomplot.h>

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <limits>
#include <memory>

#ifdef Q_OS_LINUX
#include <sys/mount.h>
#endif

#include "decoding/record_store.h"
#include "decoding/store_handle.h"
#include "tests/support/frame_builder.h"
#include "tests/support/widget_input.h"
#include "ui/chart/chart_column.h"
#include "ui/chart/chart_panel.h"
#include "ui/chart/chart_saver.h"
#include "ui/chart/trend_chart.h"
#include "ui/chart/trend_labels.h"
#include "ui/refresh_clock.h"

using veltara::ui::ChartColumn;
using veltara::ui::ColumnBar;
using veltara::ui::LabelDate;
using veltara::ui::LabelledRows;
using veltara::ui::NeedsColumnSummary;
using veltara::ui::ReceptionSeconds;
using veltara::ui::RefreshClock;
using veltara::ui::RowLabel;
using veltara::ui::RowsPerLabel;
using veltara::ui::SharedColumn;
using veltara::ui::SummariseColumns;
using veltara::ui::TrendChart;
using veltara::ui::TrendRowInfo;

// Qt Test runs each private slot below as one test function, in the order declared; a slot with a
// twin ending in _data runs once per row that twin adds, and QFETCH reads that row's columns by
// the names given to QTest::addColumn.
class TrendChartTest : public QObject {
    Q_OBJECT

  private slots:
    void LabelSpacing_data();
    void LabelSpacing();
    void RowLabels_data();
    void RowLabels();
    void ColumnSummaryKeepsEveryExtreme();
    void RefreshClockRunsEachDueRedrawOncePerTick();
    void BlockExtremesGiveTheSameSummary();
    void ChartGetsOneRowPerRecordAndThinnedLabels();
    void DenseBarsAreSummarisedPerPixelColumn();
    void LineTakesEveryRecord();
    void DenseLineRunsThroughEachColumnsExtremes();
    void NoRecords();
    void ReceptionTimes_data();
    void ReceptionTimes();
    void HoverAndClickGiveTheRecord_data();
    void HoverAndClickGiveTheRecord();
    void VisibleRowsAreTheRecordsInView_data();
    void VisibleRowsAreTheRecordsInView();
    void WheelZoomsAroundThePointerAndEscapeShowsAll();
    void DragPansWithoutPickingARecord();
    void ZoomedColumnsMatchABruteForceSummary();
    void TimeLabelsCarryTheDateAcrossMidnight();
    void TimeLabelsNameTheirTicksExactly();
    void LimitsAreDrawnAndWhatLiesBeyondIsColoured();
    void SavesPngAndPdfWholeOrNotAtAll();
    void SaveOnAFullDiskSaysWhyAndKeepsTheOlderFile();
    void ChartReadsTheColumnItIsHandedWithoutACopy();
    void ColumnOfTheStoreFollowsLoadsFieldsAndTheTimeAxis();
    void LabelsOfALoadGetTheDateOnceItsDaysAreRead();
    void StackedQuantitiesShareHoverZoomAndClicks();
    void EachQuantityIsColouredByItsOwnLimits();
    void StackedFieldsOfTheStoreFollowTheLiveView();
    void LineBreaksBetweenPassesOnTheTimeAxis_data();
    void LineBreaksBetweenPassesOnTheTimeAxis();
    void RecordAxisLabelsCarryTheDateAcrossDays_data();
    void RecordAxisLabelsCarryTheDateAcrossDays();
    void SavedChartHasATitleAndNoRecordMark();
    void SaveNamesAndExtensions_data();
    void SaveNamesAndExtensions();
};

// The rows follow one rule: rowsPerLabel is records / 40 rounded to the nearest whole number,
// halves going to the even neighbour, and never below 1. So 59 records give 1.475 and a label on
// every row, 60 give 1.5 and 2, 100 give 2.5 and still 2, 140 give 3.5 and 4. The label count is
// records divided by that step, rounded up.
void TrendChartTest::LabelSpacing_data() {
    QTest::addColumn<qulonglong>("records");
    QTest::addColumn<qulonglong>("rowsPerLabel");
    QTest::addColumn<qulonglong>("labels");
    QTest::newRow("1") << 1ull << 1ull << 1ull;
    QTest::newRow("39") << 39ull << 1ull << 39ull;
    QTest::newRow("40") << 40ull << 1ull << 40ull;
    QTest::newRow("41") << 41ull << 1ull << 41ull;
    QTest::newRow("59") << 59ull << 1ull << 59ull;
    QTest::newRow("60: 1.5 rounds to 2") << 60ull << 2ull << 30ull;
    QTest::newRow("100: 2.5 rounds to 2") << 100ull << 2ull << 50ull;
    // 101 / 40 is 2.525, so every third row is labelled: rows 1, 4, ..., 100, which are 34 labels.
    QTest::newRow("101") << 101ull << 3ull << 34ull;
    QTest::newRow("140: 3.5 rounds to 4") << 140ull << 4ull << 35ull;
    QTest::newRow("400") << 400ull << 10ull << 40ull;
    // 1000000 / 40 gives a step of 25000 and exactly 40 labels, rows 1 to 975001.
    QTest::newRow("1000000") << 1000000ull << 25000ull << 40ull;
}

void TrendChartTest::LabelSpacing() {
    QFETCH(qulonglong, records);
    QFETCH(qulonglong, rowsPerLabel);
    QFETCH(qulonglong, labels);
    QCOMPARE(RowsPerLabel(records), rowsPerLabel);
    // LabelledRows gives the rows that get a label, starting at row 1 and stepping by
    // RowsPerLabel.
    const auto rows = LabelledRows(records);
    QCOMPARE(rows.size(), labels);
    QCOMPARE(rows.front(), std::size_t{1});
    QVERIFY(rows.back() <= records);
    // The last label is on the last row before a further step would overshoot, so no row that
    // could be labelled is left off the end: with 101 records and step 3 the last is 100, as 103
    // lies past 101.
    QVERIFY(rows.back() + rowsPerLabel > records);
}

// Each row gives a reception stamp, the label RowLabel must make of it, and the label when the
// date is asked for. Where no time can be read, the row number handed in (7 in the slot below) is
// the label, with or without the date.
void TrendChartTest::RowLabels_data() {
    QTest::addColumn<QString>("timeStamp");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("acrossDays");  // when the load spans more than one day
    QTest::newRow("hours and minutes") << "2026-03-14 08:15:02.250 UTC"
                                       << "08:15"
                                       << "03-14 08:15";
    QTest::newRow("only the first UTC counts") << "2026-03-14 23:59:59.999 UTC UTC"
                                               << "23:59"
                                               << "03-14 23:59";
    QTest::newRow("empty") << ""
                           << "7"
                           << "7";
    QTest::newRow("no UTC") << "2026-03-14 08:15:02.250 GMT"
                            << "7"
                            << "7";
    // Without a date and without milliseconds the time is not read, while the same whole seconds
    // after a date are read (a row further down); the one-digit hour below fails the same way.
    QTest::newRow("whole seconds without a date: too near the start") << "08:15:02 UTC"
                                                                      << "7"
                                                                      << "7";
    QTest::newRow("milliseconds without a date") << "08:15:02.250 UTC"
                                                 << "08:15"
                                                 << "08:15";
    QTest::newRow("one-digit hour: too near the start") << "8:15:02.250 UTC"
                                                        << "7"
                                                        << "7";
    QTest::newRow("lower case is not UTC") << "2026-03-14 08:15:02.250 utc"
                                           << "7"
                                           << "7";
    // A date written day first with points still gives the month and day for the prefix.
    QTest::newRow("day first, with points") << "16.03.2026 08:25:00.000 UTC"
                                            << "08:25"
                                            << "03-16 08:25";
    QTest::newRow("text before a time without a date") << "rx 08:20:00.000 UTC;437.425 MHz"
                                                       << "08:20"
                                                       << "08:20";
    QTest::newRow("whole seconds after a date") << "2026-03-16 09:00:00 UTC"
                                                << "09:00"
                                                << "03-16 09:00";
    QTest::newRow("nine fraction digits") << "2026-03-16 08:09:30.250999999 UTC"
                                          << "08:09"
                                          << "03-16 08:09";
    // With a comma before the milliseconds the hour and minute are read, but no date is added even
    // when the date is asked for.
    QTest::newRow("a decimal comma: the five characters") << "2026-03-16 08:09:30,250 UTC"
                                                          << "08:09"
                                                          << "08:09";
}

void TrendChartTest::RowLabels() {
    QFETCH(QString, timeStamp);
    QFETCH(QString, label);
    QFETCH(QString, acrossDays);
    const QByteArray bytes = timeStamp.toLatin1();
    // The view borrows the bytes of the QByteArray above, which lives until the slot returns.
    const std::string_view stamp(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    // Called without the third argument the label must match LabelDate::None, so the default
    // leaves the date out.
    QCOMPARE(RowLabel(stamp, 7), label);
    QCOMPARE(RowLabel(stamp, 7, LabelDate::None), label);
    QCOMPARE(RowLabel(stamp, 7, LabelDate::Day), acrossDays);
}

// The window's redraws share one clock: each due redraw runs once a tick, no sooner than its
// minimum interval or delay allows, and the clock stops once nothing is due.
void TrendChartTest::RefreshClockRunsEachDueRedrawOncePerTick() {
    qint64 now = 1000;
    // The clock reads the time through the function handed to it, here a lambda returning now, so
    // the slot moves time by hand in milliseconds and every step below is exact.
    RefreshClock clock(nullptr, [&now] { return now; });
    int fast = 0;
    int slow = 0;
    int late = 0;
    int standing = 0;
    // Declared and set to 0 before Register so that the lambda can capture it by reference;
    // Register has returned and the real id is assigned before the lambda first runs at a Tick.
    RefreshClock::Id fastId = 0;
    // Marks itself due again while it runs: the next tick runs it, not this one.
    fastId = clock.Register([&] {
        ++fast;
        if (fast == 1) {
            clock.MarkDue(fastId);
        }
    });
    // The second argument to Register is a minimum interval: at least 250 ms must pass between two
    // runs of slow.
    const auto slowId = clock.Register([&slow] { ++slow; }, 250);
    // late has no interval; MarkDueIn below makes it due after a delay.
    const auto lateId = clock.Register([&late] { ++late; });
    // Used with KeepDue below, where 1000 is the spacing of the standing runs.
    const auto standingId = clock.Register([&standing] { ++standing; }, 1000);

    // Nothing due: nothing runs, and the clock does not tick.
    QVERIFY(!clock.Ticking());
    // A tick with nothing due runs nothing; Ticking was false before it and the tick does not
    // start it.
    clock.Tick();
    QCOMPARE(fast + slow + late + standing, 0);

    // Marked three times before a tick: run once.
    clock.MarkDue(slowId);
    clock.MarkDue(slowId);
    clock.MarkDue(slowId);
    clock.MarkDue(fastId);
    // late falls due 250 ms from now, at 1250, and does not run before then.
    clock.MarkDueIn(lateId, 250);
    QVERIFY(clock.Ticking());
    // At 1000 this tick runs slow once for its three marks and fast once; fast marks itself due
    // again during its run, and that mark waits for the next tick.
    clock.Tick();
    QCOMPARE(slow, 1);
    QCOMPARE(fast, 1);
    QCOMPARE(late, 0);
    QVERIFY(clock.Ticking());  // fast and late are still due

    // Within the minimum interval the slow one waits, however often it is marked.
    now += 100;
    // At 1100 slow ran only 100 ms ago, under its 250 ms minimum, so this mark is held; fast runs
    // for the mark it set itself.
    clock.MarkDue(slowId);
    clock.Tick();
    QCOMPARE(fast, 2);
    QCOMPARE(slow, 1);
    QCOMPARE(late, 0);
    // At 1249 slow is 1 ms short of its interval and late 1 ms short of its delay, so neither
    // runs.
    now += 149;
    clock.Tick();
    QCOMPARE(slow, 1);
    QCOMPARE(late, 0);
    now += 1;  // 250 ms after the first run and after late was marked
    // At 1250 both fall due: slow 250 ms after its run at 1000, late 250 ms after MarkDueIn. fast
    // set no new mark on its second run, so nothing is left due and the clock stops.
    clock.Tick();
    QCOMPARE(slow, 2);
    QCOMPARE(late, 1);
    QCOMPARE(fast, 2);
    QVERIFY(!clock.Ticking());

    // A standing redraw stays due at its interval until cancelled.
    clock.KeepDue(standingId);
    // KeepDue makes standing due at once: this tick at 1250 runs it the first time, so its next
    // run is due at 2250.
    clock.Tick();
    now += 999;
    // At 2249, 999 ms on, the standing redraw still waits; at 2250 it runs again and stays due, so
    // the clock keeps ticking.
    clock.Tick();
    QCOMPARE(standing, 1);
    now += 1;
    clock.Tick();
    QCOMPARE(standing, 2);
    QVERIFY(clock.Ticking());
    // After Cancel even 5000 ms more run nothing, and with no entry due the clock stops.
    clock.Cancel(standingId);
    now += 5000;
    clock.Tick();
    QCOMPARE(standing, 2);
    QVERIFY(!clock.Ticking());
    // fast twice, slow twice and late once: none of them ran again during the standing part.
    QCOMPARE(fast + slow + late, 5);
}

void TrendChartTest::ColumnSummaryKeepsEveryExtreme() {
    // The values 0..6 repeat every seven rows, so any ten consecutive rows hold each of them; the
    // two spikes set below must come through the summary.
    std::vector<double> values(1000);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<double>(i % 7);
    }
    // Index 123 is row 124 and index 999 is row 1000: bars count rows from 1.
    values[123] = -50;
    values[999] = 80;
    // A summary is needed once there are more than two rows per pixel column: 200 rows over 100
    // columns are exactly two, 201 are more.
    QVERIFY(!NeedsColumnSummary(200, 100));
    QVERIFY(NeedsColumnSummary(201, 100));

    // 1000 rows over 100 columns give ten rows per bar, bar c covering rows 10c + 1 to 10c + 10;
    // first and last are these row numbers held as doubles.
    const auto bars = SummariseColumns(values, 100);
    QCOMPARE(bars.size(), std::size_t{100});
    QCOMPARE(bars.front().first, 1.0);
    QCOMPARE(bars.back().last, 1000.0);
    double covered = 0;
    for (std::size_t c = 0; c < bars.size(); ++c) {
        if (c > 0) {
            QCOMPARE(bars[c].first, bars[c - 1].last + 1);  // no row left out or counted twice
        }
        // Summing the sizes of bars that join end to end must give every row exactly once.
        covered += bars[c].last - bars[c].first + 1;
    }
    QCOMPARE(covered, 1000.0);
    QCOMPARE(bars[12].min, -50.0);  // rows 121..130
    QCOMPARE(bars[12].max, 6.0);
    // Row 1000 falls in the last bar, which covers rows 991..1000.
    QCOMPARE(bars[99].max, 80.0);
}

void TrendChartTest::BlockExtremesGiveTheSameSummary() {
    // Few distinct values, so that extremes repeat and the first of them must be found.
    std::vector<double> values(20000);
    // A fixed seed gives the same values on every run.
    std::uint32_t state = 7;
    for (double& v : values) {
        // A linear congruential step in unsigned 32-bit arithmetic, which wraps by the language
        // rules; the value is taken from bit 20 up, modulo 9, so it lies in 0..8.
        state = state * 1664525u + 1013904223u;
        v = static_cast<double>((state >> 20) % 9);
    }
    // Keys are the row numbers counted from 1, as on the record axis.
    std::vector<double> keys(values.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
        keys[k] = static_cast<double>(k + 1);
    }
    // BlocksOf keeps, for each whole block of kBlockPoints values, the positions of its minimum
    // and maximum; a partial block at the end gets no entry, so the count is the integer quotient.
    const auto blocks = veltara::ui::BlocksOf(values);
    QCOMPARE(blocks.size(), values.size() / veltara::ui::kBlockPoints);
    // Made as the column grows (a load, a live pass), the blocks are the same.
    std::vector<double> growing;
    std::vector<veltara::ui::BlockExtremes> grown;
    // Uneven sizes, handing ExtendBlocks the same output vector each time; after each call there
    // must be one block for each whole kBlockPoints values seen so far.
    for (const std::size_t size :
         {std::size_t{10}, std::size_t{700}, std::size_t{701}, std::size_t{5000}, values.size()}) {
        growing.assign(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(size));
        veltara::ui::ExtendBlocks(growing, grown);
        QCOMPARE(grown.size(), size / veltara::ui::kBlockPoints);
    }
    // Grown step by step or made at once, each block must name the same positions, so ties between
    // equal extremes are settled the same way.
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        QCOMPARE(grown[b].minAt, blocks[b].minAt);
        QCOMPARE(grown[b].maxAt, blocks[b].maxAt);
    }
    // Ranges whose ends fall between keys, one holding the single key 64, and ones reaching either
    // end of the column; each is summarised at 1, 7, 300 and 681 columns, the last as wide as the
    // plots below.
    const double ranges[][2] = {{0.5, 20000.5}, {1.5, 130.2}, {63.7, 64.9},
                                {100.2, 9000},  {5000, 5300}, {19900, 20000.5}};
    for (const auto& range : ranges) {
        for (const int columns : {1, 7, 300, 681}) {
            // The first summary is made without blocks; the second is handed the blocks as the
            // fourth member of KeyedSeries. The third member is null in both.
            const auto walked = veltara::ui::SummariseRange(veltara::ui::KeyedSeries{keys, values},
                                                            range[0], range[1], columns);
            const auto read = veltara::ui::SummariseRange(
                veltara::ui::KeyedSeries{keys, values, nullptr, &blocks}, range[0], range[1],
                columns);
            // Every field must agree: the extremes, the rows holding them, and the first and last
            // rows of each column.
            QCOMPARE(read.size(), walked.size());
            for (std::size_t c = 0; c < read.size(); ++c) {
                QCOMPARE(read[c].min, walked[c].min);
                QCOMPARE(read[c].max, walked[c].max);
                QCOMPARE(read[c].minRow, walked[c].minRow);
                QCOMPARE(read[c].maxRow, walked[c].maxRow);
                QCOMPARE(read[c].first, walked[c].first);
                QCOMPARE(read[c].last, walked[c].last);
            }
        }
    }
}

namespace {

// Record r (counting from 1) holds (r - 1) % 100 - 20, so the values run -20..79 and repeat every
// 100 records; record 42 holds 21.
std::vector<double> Ramp(std::size_t n) {
    std::vector<double> values(n);
    for (std::size_t i = 0; i < n; ++i) {
        values[i] = static_cast<double>(i % 100) - 20;
    }
    return values;
}

// A row's label is r followed by its number, so a test can tell which rows were asked.
QString Label(std::size_t row) {
    return QStringLiteral("r%1").arg(row);
}

// Moves the vector into a shared, constant column, the form the chart draws from.
SharedColumn Shared(std::vector<double> values) {
    return std::make_shared<const std::vector<double>>(std::move(values));
}

}  // namespace

void TrendChartTest::ChartGetsOneRowPerRecordAndThinnedLabels() {
    QCustomPlot plot;
    plot.resize(681, 313);
    TrendChart chart(&plot);
    std::vector<std::size_t> asked;
    // Records each row the chart asks a label of.
    const auto label = [&](std::size_t row) {
        asked.push_back(row);
        return Label(row);
    };
    // Draw takes the values, the reception times (none here), whether to draw bars, and the row
    // labels; the second member of TrendRowInfo is left empty.
    chart.Draw(Shared(Ramp(100)), nullptr, true, TrendRowInfo{label, {}});
    QCOMPARE(chart.RowCount(), std::size_t{100});
    // 100 records are not summarised: each record is its own bar.
    QVERIFY(!chart.Summarised());
    QCOMPARE(chart.Bars()->data()->size(), 100);
    // Bar 41, counted from 0, is record 42, which holds 21 by Ramp.
    QCOMPARE(chart.Bars()->data()->at(41)->key, 42.0);
    QCOMPARE(chart.Bars()->data()->at(41)->value, 21.0);
    QVERIFY(chart.Bars()->visible());
    QVERIFY(!chart.Line()->visible());
    // Only the labelled rows are asked for their label: every second of 100.
    QCOMPARE(asked.size(), std::size_t{50});
    // Labels maps each labelled key to its text: 100 records step by 2, so rows 1, 3, ..., 99.
    const auto ticks = chart.Labels();
    QCOMPARE(ticks.size(), 50);
    QCOMPARE(ticks.value(1.0), QStringLiteral("r1"));
    QCOMPARE(ticks.value(3.0), QStringLiteral("r3"));
    QVERIFY(!ticks.contains(2.0));

    // A smaller chart after a bigger one labels every row again: no spacing is left over.
    chart.Draw(Shared(Ramp(39)), nullptr, true, TrendRowInfo{Label, {}});
    // 39 records step by 1, so all 39 rows are labelled and row 2 is among them.
    QCOMPARE(chart.Labels().size(), 39);
    QCOMPARE(chart.Labels().value(2.0), QStringLiteral("r2"));
}

void TrendChartTest::DenseBarsAreSummarisedPerPixelColumn() {
    QCustomPlot plot;
    plot.resize(681, 313);
    plot.replot();  // lays the axis rectangle out
    TrendChart chart(&plot);
    const std::size_t n = 1000000;
    auto values = Ramp(n);
    // Spikes far outside Ramp's -20..79 at records 500001 and 700001; after summarising they must
    // still be the chart's extremes.
    values[500000] = 5000;
    values[700000] = -700;
    chart.Draw(Shared(values), nullptr, true, TrendRowInfo{Label, {}});

    QVERIFY(chart.Summarised());
    QCOMPARE(chart.RowCount(), n);
    // Each summary column is one pixel column, so the bar count is bounded by the laid-out axis
    // width.
    const int columns = plot.axisRect()->width();
    QVERIFY(columns > 100);
    // At most two bars (the column's maximum and minimum) per pixel column.
    QVERIFY(chart.Bars()->data()->size() <= 2 * columns);
    QVERIFY(chart.Bars()->data()->size() >= columns);
    double lo = 0;
    double hi = 0;
    for (const QCPBarsData& bar : *chart.Bars()->data()) {
        lo = std::min(lo, bar.value);
        hi = std::max(hi, bar.value);
    }
    QCOMPARE(hi, 5000.0);
    QCOMPARE(lo, -700.0);
    // The key axis ends half a record past the last record, so the last bar, centred on key
    // 1000000, is drawn whole.
    QCOMPARE(plot.xAxis->range().upper, n + 0.5);
    // 1000000 records step by 25000: 40 labels.
    QCOMPARE(chart.Labels().size(), 40);
}

void TrendChartTest::LineTakesEveryRecord() {
    QCustomPlot plot;
    plot.resize(681, 313);
    TrendChart chart(&plot);
    // false asks for a line: the bars are hidden and their data left empty.
    chart.Draw(Shared(Ramp(1000)), nullptr, false, TrendRowInfo{Label, {}});
    QVERIFY(!chart.Bars()->visible());
    QVERIFY(chart.Line()->visible());
    QVERIFY(!chart.Summarised());
    QCOMPARE(chart.Line()->data()->size(), 1000);
    // Record 1000 holds 999 % 100 - 20 = 79.
    QCOMPARE(chart.Line()->data()->at(999)->value, 79.0);
    QCOMPARE(chart.Bars()->data()->size(), 0);
    // Back to bars: the same data.
    chart.Draw(Shared(Ramp(1000)), nullptr, true, TrendRowInfo{Label, {}});
    QVERIFY(chart.Bars()->visible());
    QCOMPARE(chart.Bars()->data()->size(), 1000);
    // Each Draw fills only the series in use; the other keeps no points from before.
    QCOMPARE(chart.Line()->data()->size(), 0);
}

void TrendChartTest::DenseLineRunsThroughEachColumnsExtremes() {
    QCustomPlot plot;
    plot.resize(681, 313);
    TrendChart chart(&plot);
    const std::size_t n = 1000000;
    auto values = Ramp(n);
    // Two neighbouring records, 654322 and 654323, carry opposite spikes.
    values[654321] = 9999;
    values[654322] = -9999;
    chart.Draw(Shared(values), nullptr, false, TrendRowInfo{Label, {}});

    QVERIFY(chart.Summarised());
    const int columns = plot.axisRect()->width();
    auto& data = *chart.Line()->data();
    // At most the maximum and the minimum of each pixel column become points.
    QVERIFY(data.size() <= 2 * columns);
    double previous = 0;
    bool high = false;
    bool low = false;
    for (const QCPGraphData& point : data) {
        QVERIFY(point.key > previous);  // in row order: a line, not a zigzag back
        previous = point.key;
        // Keys are record numbers, one more than the index: the spike at index 654321 has key
        // 654322.
        high |= point.key == 654322.0 && point.value == 9999;
        low |= point.key == 654323.0 && point.value == -9999;
    }
    // Both spikes appear as points at their own records, so the line runs through the extremes in
    // row order.
    QVERIFY(high);
    QVERIFY(low);
}

void TrendChartTest::NoRecords() {
    QCustomPlot plot;
    plot.resize(681, 313);
    TrendChart chart(&plot);
    chart.Draw(Shared(Ramp(50)), nullptr, true, TrendRowInfo{Label, {}});
    // An empty column after 50 records: every series, the labels and the bars flag must be
    // cleared.
    chart.Draw(Shared({}), nullptr, false, TrendRowInfo{Label, {}});
    QCOMPARE(chart.RowCount(), std::size_t{0});
    QCOMPARE(chart.Line()->data()->size(), 0);
    QCOMPARE(chart.Bars()->data()->size(), 0);
    QVERIFY(chart.Labels().isEmpty());
    QVERIFY(!chart.ShowsBars());
}

namespace {

// Seconds since the epoch of a UTC time in a fixed year, milliseconds as the fraction;
// ReceptionSeconds and KeyOfRow are compared with these values below.
double Utc(int month, int day, int hour, int minute, int second = 0, int ms = 0) {
    return static_cast<double>(
               QDateTime(QDate(2026, month, day), QTime(hour, minute, second, ms), Qt::UTC)
                   .toMSecsSinceEpoch()) /
           1000.0;
}

// Deterministic values with no pattern that a summary could get right by chance.
std::vector<double> Noise(std::size_t n) {
    std::vector<double> values(n);
    // A fixed seed, so the values are the same on every run.
    std::uint32_t state = 12345;
    for (double& v : values) {
        state = state * 1664525u + 1013904223u;
        // state >> 16 lies in 0..65535, so the values are whole numbers in -32768..32767 and
        // compare exactly.
        v = static_cast<double>(state >> 16) - 32768.0;
    }
    return values;
}

using veltara::testing::SendMouse;
using veltara::testing::SendWheel;

// Converts data coordinates to widget pixels through the plot's main axes, those of a chart of one
// quantity; stacked panels use PanelPixel below.
QPointF PixelOf(const QCustomPlot& plot, double key, double value) {
    return QPointF(plot.xAxis->coordToPixel(key), plot.yAxis->coordToPixel(value));
}

}  // namespace

void TrendChartTest::ReceptionTimes_data() {
    QTest::addColumn<QString>("timeStamp");
    QTest::addColumn<double>("seconds");  // NaN: none
    // NaN marks the rows where no reception time may be read; the slot tests for it instead of
    // comparing.
    const double none = std::nan("");
    QTest::newRow("milliseconds") << "2026-03-16 08:09:30.250 UTC" << Utc(3, 16, 8, 9, 30, 250);
    // Text after the stamp, here a frequency after a semicolon, is ignored and the milliseconds
    // are kept.
    QTest::newRow("with the frequency after it")
        << "2026-03-14 23:59:59.999 UTC;437.425 MHz" << Utc(3, 14, 23, 59, 59, 999);
    QTest::newRow("whole seconds") << "2026-03-16 00:00:00 UTC" << Utc(3, 16, 0, 0);
    QTest::newRow("text before the date")
        << "rx 2026-03-16 08:09:30.250 UTC" << Utc(3, 16, 8, 9, 30, 250);
    // Unlike RowLabel, which labels a time without a date, a reception time needs the date.
    QTest::newRow("no date") << "08:15:02.250 UTC" << none;
    QTest::newRow("no UTC") << "2026-03-16 08:09:30.250 GMT" << none;
    QTest::newRow("empty") << "" << none;
    // A month of 13, an hour of 24 or a letter O in place of a zero all leave the stamp without a
    // time.
    QTest::newRow("month 13") << "2026-13-16 08:09:30.250 UTC" << none;
    QTest::newRow("hour 24") << "2026-03-16 24:09:30.250 UTC" << none;
    QTest::newRow("letters in the time") << "2026-03-16 08:O9:30.250 UTC" << none;
}

void TrendChartTest::ReceptionTimes() {
    QFETCH(QString, timeStamp);
    QFETCH(double, seconds);
    const QByteArray bytes = timeStamp.toLatin1();
    const auto got = ReceptionSeconds(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    // NaN never compares equal, so rows without a time are checked by has_value alone.
    if (std::isnan(seconds)) {
        QVERIFY(!got.has_value());
    } else {
        QVERIFY(got.has_value());
        QCOMPARE(*got, seconds);
    }
}

void TrendChartTest::HoverAndClickGiveTheRecord_data() {
    QTest::addColumn<bool>("timeAxis");
    QTest::addColumn<bool>("bars");
    QTest::newRow("record axis, bars") << false << true;
    QTest::newRow("record axis, line") << false << false;
    QTest::newRow("time axis, bars") << true << true;
    QTest::newRow("time axis, line") << true << false;
}

void TrendChartTest::HoverAndClickGiveTheRecord() {
    QFETCH(bool, timeAxis);
    QFETCH(bool, bars);
    QCustomPlot plot;
    plot.resize(681, 313);
    TrendChart chart(&plot);
    // The time axis is set before Draw, so the records are keyed by their reception seconds from
    // the first drawing.
    chart.SetTimeAxis(timeAxis);
    // The hover text shows values with one decimal and the unit mV.
    chart.SetValueFormat([](double v) { return QString::number(v, 'f', 1); }, QStringLiteral("mV"));
    // Two passes an hour apart; records 10 and 20 came without a time stamp.
    std::vector<double> seconds(100);
    for (std::size_t k = 0; k < seconds.size(); ++k) {
        // Records 10 s apart from 08:00; from index 50 on one hour later, so the first pass ends
        // at 08:08:10 and the second starts at 09:08:20.
        seconds[k] = Utc(3, 16, 8, 0) + static_cast<double>(k) * 10 + (k >= 50 ? 3600 : 0);
    }
    // Indices 9 and 19 are records 10 and 20, the two RowsWithoutTime counts.
    seconds[9] = std::nan("");
    seconds[19] = std::nan("");
    // The second member gives a row's time text, t followed by its number, shown after the record
    // number when hovering.
    TrendRowInfo info{Label, [](std::size_t row) { return QStringLiteral("t%1").arg(row); }};
    chart.Draw(Shared(Ramp(100)), Shared(seconds), bars, info);
    QCOMPARE(chart.RowsWithoutTime(), std::size_t{2});

    if (timeAxis) {
        // A pass of 100 records takes about 70 pixels of the whole axis: zoom in on record 42.
        chart.ShowRange(Utc(3, 16, 8, 5), Utc(3, 16, 8, 8));
    }
    // Record 42 holds 21.
    const QPointF at = PixelOf(plot, chart.KeyOfRow(42), 21);
    // The pointer lands 1 px right and 3 px below the point of record 42, so hovering picks the
    // nearest record without needing its exact pixel.
    SendMouse(&plot, QEvent::MouseMove, at + QPointF(1, 3), Qt::NoButton, Qt::NoButton);
    // Record number, two spaces and the time text, then the value in the format and unit set
    // above.
    QCOMPARE(chart.HoverText(), QStringLiteral("#42  t42\n21.0 mV"));

    QSignalSpy clicked(&chart, &TrendChart::RecordClicked);
    // A click there emits RecordClicked once, with record 42.
    QTest::mouseClick(&plot, Qt::LeftButton, {}, at.toPoint());
    QCOMPARE(clicked.size(), 1);
    QCOMPARE(clicked.at(0).at(0).value<std::size_t>(), std::size_t{42});

    // The mark follows the record shown; a record without time has no place on the time axis.
    chart.MarkRow(42);
    // On the record axis record 10 still has a place, so the mark is shown; on the time axis it
    // has none.
    QVERIFY(chart.MarkShown());
    chart.MarkRow(10);
    QCOMPARE(chart.MarkShown(), !timeAxis);

    // Far from any record (in the gap between the passes on the time axis, or outside the
    // axis rectangle) nothing is shown and a click picks nothing.
    if (timeAxis) {
        chart.ShowAll();
    }
    // On the time axis 08:35 lies in the hour between the passes; on the record axis pixel (2, 2)
    // is the widget's corner, outside the axis rectangle.
    const QPointF away = timeAxis ? PixelOf(plot, Utc(3, 16, 8, 35), 0) : QPointF(2, 2);
    chart.HoverAt(away);
    QVERIFY(chart.HoverText().isEmpty());
    // RowAt gives 0 for no record, as records count from 1.
    QCOMPARE(chart.RowAt(away), std::size_t{0});
}

// The records in view, first and last by number, as the CSV with times of the chart's view
// takes them. On the time axis a later pass may come first in the load, and a record without a
// time lies between the others of its pass.
void TrendChartTest::VisibleRowsAreTheRecordsInView_data() {
    QTest::addColumn<bool>("timeAxis");
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<qulonglong>("first");
    QTest::addColumn<qulonglong>("last");
    // lower equal to upper means the whole chart: no ShowRange is called.
    QTest::newRow("record axis, all") << false << 0.0 << 0.0 << 1ull << 9ull;
    // Keys 2.6..7.4 hold records 3..7.
    QTest::newRow("record axis, zoomed") << false << 2.6 << 7.4 << 3ull << 7ull;
    QTest::newRow("time axis, all") << true << 0.0 << 0.0 << 1ull << 9ull;
    // Records 4..6 carry times 100..102, and nothing else lies in 99.5..130.
    QTest::newRow("time axis, the earlier pass") << true << 99.5 << 130.0 << 4ull << 6ull;
    // Records 1..3 and 8..9 carry times 1000..1004, so the lowest and highest numbers in view are
    // 1 and 9, although 4..6 lie outside the range.
    QTest::newRow("time axis, the later pass and what lies between")
        << true << 995.0 << 1010.0 << 1ull << 9ull;
    // No record has a time in 200..300: 0 for both.
    QTest::newRow("time axis, a gap") << true << 200.0 << 300.0 << 0ull << 0ull;
}

void TrendChartTest::VisibleRowsAreTheRecordsInView() {
    QFETCH(bool, timeAxis);
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(qulonglong, first);
    QFETCH(qulonglong, last);
    QCustomPlot plot;
    plot.resize(681, 313);
    TrendChart chart(&plot);
    chart.SetTimeAxis(timeAxis);
    const double none = std::numeric_limits<double>::quiet_NaN();
    chart.Draw(Shared(Ramp(9)), Shared({1000, 1001, 1002, 100, 101, 102, none, 1003, 1004}), true,
               TrendRowInfo{Label, {}});
    if (lower != upper) {
        chart.ShowRange(lower, upper);
    }
    // VisibleRows gives the first and last record number in view as a pair.
    const auto [low, high] = chart.VisibleRows();
    QCOMPARE(qulonglong{low}, first);
    QCOMPARE(qulonglong{high}, last);
}

void TrendChartTest::WheelZoomsAroundThePointerAndEscapeShowsAll() {
    QCustomPlot plot;
    plot.resize(681, 313);
    TrendChart chart(&plot);
    const std::size_t n = 1000000;
    chart.Draw(Shared(Ramp(n)), nullptr, true, TrendRowInfo{Label, {}});
    // FullRange is the key range holding every record; a fresh Draw shows it.
    const QCPRange full = chart.FullRange();
    QCOMPARE(chart.VisibleRange(), full);

    // A quarter of the way across the axis rectangle, so a zoom around the middle would move the
    // key under the pointer.
    const QPointF pointer(plot.axisRect()->left() + plot.axisRect()->width() / 4.0,
                          plot.axisRect()->center().y());
    const double keyUnderPointer = plot.xAxis->pixelToCoord(pointer.x());
    SendWheel(&plot, pointer, 3);
    const QCPRange zoomed = chart.VisibleRange();
    // Three wheel steps in leave under 60% of the full span, and the key under the pointer moves
    // by less than one record.
    QVERIFY(zoomed.size() < full.size() * 0.6);
    QVERIFY(std::abs(plot.xAxis->pixelToCoord(pointer.x()) - keyUnderPointer) < 1);
    // The labels are made again for the zoomed span and lie inside it.
    QVERIFY(chart.Labels().firstKey() >= zoomed.lower);
    QVERIFY(chart.Labels().lastKey() <= zoomed.upper);

    // Zooming out never shows more than every record.
    SendWheel(&plot, pointer, -20);
    QCOMPARE(chart.VisibleRange(), full);

    SendWheel(&plot, pointer, 5);
    QVERIFY(chart.VisibleRange().size() < full.size());
    // Escape returns to the full range and to the 40 labels of the whole load.
    QTest::keyClick(&plot, Qt::Key_Escape);
    QCOMPARE(chart.VisibleRange(), full);
    QCOMPARE(chart.Labels().size(), 40);

    // The keys: + and - around the middle, 0 shows all.
    QTest::keyClick(&plot, Qt::Key_Plus);
    // + shrinks the span to 0.8 of its size around its middle.
    QCOMPARE(chart.VisibleRange().size(), full.size() * 0.8);
    QCOMPARE(chart.VisibleRange().center(), full.center());
    QTest::keyClick(&plot, Qt::Key_Plus);
    QTest::keyClick(&plot, Qt::Key_Minus);
    // - undoes one +, so after + and - the span is back to 0.8 of the full one, up to rounding.
    QVERIFY(std::abs(chart.VisibleRange().size() - full.size() * 0.8) < 1e-6 * full.size());
    QTest::keyClick(&plot, Qt::Key_0);
    QCOMPARE(chart.VisibleRange(), full);

    // A double-click shows all as well, and zooming in stops at a few records.
    chart.ShowRange(500000, 500001);
    // A span of one key is widened to four: zooming in stops there.
    QCOMPARE(chart.VisibleRange().size(), 4.0);
    QTest::mouseDClick(&plot, Qt::LeftButton, {}, pointer.toPoint());
    QCOMPARE(chart.VisibleRange(), full);
}

void TrendChartTest::DragPansWithoutPickingARecord() {
    QCustomPlot plot;
    plot.resize(681, 313);
    TrendChart chart(&plot);
    chart.Draw(Shared(Ramp(1000)), nullptr, true, TrendRowInfo{Label, {}});
    // Records 401..500, 100 keys across the axis width.
    chart.ShowRange(400.5, 500.5);
    QSignalSpy clicked(&chart, &TrendChart::RecordClicked);
    const QPointF from = plot.axisRect()->center();
    // Keys per pixel in this view, to turn the 100-pixel drag into keys.
    const double perPixel = 100.0 / plot.axisRect()->width();
    SendMouse(&plot, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    SendMouse(&plot, QEvent::MouseMove, from + QPointF(-100, 0), Qt::NoButton, Qt::LeftButton);
    SendMouse(&plot, QEvent::MouseButtonRelease, from + QPointF(-100, 0), Qt::LeftButton,
              Qt::NoButton);
    // Dragging left by 100 px moves the view later by about 100 pixels' worth of keys and keeps
    // its size; a press and release that moved emit no RecordClicked.
    QVERIFY(std::abs(chart.VisibleRange().lower - (400.5 + 100 * perPixel)) < 2 * perPixel);
    QCOMPARE(chart.VisibleRange().size(), 100.0);
    QCOMPARE(clicked.size(), 0);
    // Dragging past the last record stops there.
    SendMouse(&plot, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    SendMouse(&plot, QEvent::MouseMove, from + QPointF(-20000, 0), Qt::NoButton, Qt::LeftButton);
    SendMouse(&plot, QEvent::MouseButtonRelease, from + QPointF(-20000, 0), Qt::LeftButton,
              Qt::NoButton);
    // However far the drag, the view stops with its upper end half a record past record 1000.
    QCOMPARE(chart.VisibleRange().upper, 1000.5);
}

void TrendChartTest::ZoomedColumnsMatchABruteForceSummary() {
    QCustomPlot plot;
    plot.resize(681, 313);
    TrendChart chart(&plot);
    const std::size_t n = 1000000;
    const std::vector<double> values = Noise(n);
    for (const bool bars : {true, false}) {
        chart.Draw(Shared(values), nullptr, bars, TrendRowInfo{Label, {}});
        // Bounds off whole keys: the records in view are 250001..262000, 12000 of them.
        chart.ShowRange(250000.3, 262000.7);
        QVERIFY(chart.Summarised());
        // Columns gives the summary columns of the current view.
        const auto& columns = chart.Columns();
        QVERIFY(columns.size() > 100);
        QCOMPARE(columns.front().first, 250001.0);
        QCOMPARE(columns.back().last, 262000.0);
        double lo = 1e9;
        double hi = -1e9;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const ColumnBar& bar = columns[c];
            if (c > 0) {
                QCOMPARE(bar.first, columns[c - 1].last + 1);
            }
            // Rows count from 1, so row first is at index first - 1 and the end iterator at index
            // last, one past row last.
            const auto begin = values.begin() + static_cast<long>(bar.first) - 1;
            const auto end = values.begin() + static_cast<long>(bar.last);
            QCOMPARE(bar.min, *std::min_element(begin, end));
            QCOMPARE(bar.max, *std::max_element(begin, end));
            // minRow and maxRow name a record that holds the extreme.
            QCOMPARE(values[static_cast<std::size_t>(bar.minRow) - 1], bar.min);
            QCOMPARE(values[static_cast<std::size_t>(bar.maxRow) - 1], bar.max);
            lo = std::min(lo, bar.min);
            hi = std::max(hi, bar.max);
        }
        // The value axis spans what is in view, and the labels follow it with the same rule.
        QVERIFY(plot.yAxis->range().lower <= lo && plot.yAxis->range().upper >= hi);
        // The value axis adds less than 20% to the span of the extremes in view.
        QVERIFY(plot.yAxis->range().size() < (hi - lo) * 1.2);
        const auto labels = chart.Labels();
        QCOMPARE(labels.size(), 40);  // 12,000 records in view: every 300th
        // Labels start at the first record in view and step by 12000 / 40 = 300.
        QCOMPARE(labels.firstKey(), 250001.0);
        QCOMPARE(labels.value(250301.0), Label(250301));
    }

    // Zoomed in far enough the records are single bars again.
    chart.Draw(Shared(values), nullptr, true, TrendRowInfo{Label, {}});
    // Records 1001..1100: 100 in view, few enough to be drawn one bar each again.
    chart.ShowRange(1000.5, 1100.5);
    QVERIFY(!chart.Summarised());
    QCOMPARE(chart.Bars()->data()->size(), 100);
    QCOMPARE(chart.Bars()->data()->at(0)->key, 1001.0);
    QCOMPARE(chart.Bars()->data()->at(0)->value, values[1000]);
    // Single bars are 0.7 of a record wide.
    QCOMPARE(chart.Bars()->width(), 0.7);
}

void TrendChartTest::TimeLabelsCarryTheDateAcrossMidnight() {
    QCustomPlot plot;
    plot.resize(681, 313);
    TrendChart chart(&plot);
    chart.SetTimeAxis(true);
    std::vector<double> seconds;
    // 241 records a minute apart from 22:00 to 02:00, crossing midnight.
    for (int minute = 0; minute <= 240; ++minute) {
        seconds.push_back(Utc(3, 15, 22, 0) + minute * 60.0);
    }
    chart.Draw(Shared(std::vector<double>(seconds.size(), 5.0)), Shared(seconds), true,
               TrendRowInfo{Label, {}});
    plot.replot();
    // Labels of a view that spans two days start with the month and day; within one day they are
    // hours and minutes only.
    const QRegularExpression withDate(QStringLiteral("^03-1[56] \\d\\d:\\d\\d$"));
    const QRegularExpression timeOnly(QStringLiteral("^\\d\\d:\\d\\d$"));
    auto labels = chart.Labels();
    QVERIFY(labels.size() >= 3);
    for (const QString& label : labels) {
        QVERIFY2(withDate.match(label).hasMatch(), qPrintable(label));
    }
    // A tick falls on midnight and is named with the new day.
    QVERIFY(labels.values().contains(QStringLiteral("03-16 00:00")));

    // Within one day: the time only.
    chart.ShowRange(Utc(3, 15, 22, 10), Utc(3, 15, 23, 50));
    plot.replot();
    labels = chart.Labels();
    QVERIFY(labels.size() >= 3);
    for (const QString& label : labels) {
        QVERIFY2(timeOnly.match(label).hasMatch(), qPrintable(label));
    }

    // However the range falls, no label runs past the end of the axis.
    const QFontMetrics metrics(plot.xAxis->tickLabelFont());
    // Two-hour views around midnight, shifted by 37 s at a time so the ticks fall at changing
    // offsets from the ends of the range.
    for (int shift = 0; shift < 600; shift += 37) {
        chart.ShowRange(Utc(3, 15, 23, 0) + shift, Utc(3, 16, 1, 0) + shift);
        plot.replot();
        for (auto it = labels.cbegin(); it != labels.cend(); ++it) {
            // Tick labels are centred on their ticks, so a label's right edge lies half its text
            // width past the tick's pixel; up to 10 px beyond the axis rectangle is allowed.
            const double right =
                plot.xAxis->coordToPixel(it.key()) + metrics.horizontalAdvance(it.value()) / 2.0;
            QVERIFY(right <= plot.axisRect()->right() + 10);
        }
        labels = chart.Labels();
        QVERIFY(!labels.isEmpty());
    }
}

// A label in hours and minutes stands at a whole minute, one with seconds at that second: no
// "08:22" at 08:22:30, at any width and any span of the view.
void TrendChartTest::TimeLabelsNameTheirTicksExactly() {
    QCustomPlot plot;
    // The plot is sized in the loop below, after Draw.
    TrendChart chart(&plot);
    chart.SetTimeAxis(true);
    std::vector<double> seconds;
    // 3601 records one second apart, an hour from 08:00.
    for (int k = 0; k <= 3600; ++k) {
        seconds.push_back(Utc(3, 15, 8, 0) + k);
    }
    chart.Draw(Shared(std::vector<double>(seconds.size(), 5.0)), Shared(seconds), true,
               TrendRowInfo{Label, {}});
    int checked = 0;
    for (const int width : {420, 681, 1100, 1800}) {
        plot.resize(width, 313);
        for (const int minutes : {3, 5, 8, 10, 12, 15, 20, 25, 40, 55}) {
            // Each view starts at 08:01:07, off any whole minute, so a tick at the very start of
            // the view would stand at a time its label does not name.
            chart.ShowRange(Utc(3, 15, 8, 1, 7), Utc(3, 15, 8, 1, 7) + minutes * 60.0);
            plot.replot();
            const QMap<double, QString> labels = chart.Labels();
            QVERIFY(!labels.isEmpty());
            for (auto it = labels.cbegin(); it != labels.cend(); ++it) {
                // A five-character label is hours and minutes; any other is read with seconds, and
                // each must parse.
                const QTime named = QTime::fromString(it.value(), it.value().size() == 5
                                                                      ? QStringLiteral("hh:mm")
                                                                      : QStringLiteral("hh:mm:ss"));
                QVERIFY2(named.isValid(), qPrintable(it.value()));
                // Keys are UTC seconds since the epoch, so a key less the start of its UTC day is
                // the second of the day: a label 08:22 must stand at exactly 30120 s.
                const double dayStart = std::floor(it.key() / 86400) * 86400;
                QVERIFY2(it.key() - dayStart == named.msecsSinceStartOfDay() / 1000.0,
                         qPrintable(QStringLiteral("%1 at %2 s, %3 px, %4 min")
                                        .arg(it.value())
                                        .arg(it.key() - dayStart)
                                        .arg(width)
                                        .arg(minutes)));
                ++checked;
            }
        }
    }
    // At least 41 labels over the 40 views of four widths and ten spans.
    QVERIFY(checked > 40);
}

void TrendChartTest::LimitsAreDrawnAndWhatLiesBeyondIsColoured() {
    QCustomPlot plot;
    plot.resize(681, 313);
    TrendChart chart(&plot);
    const auto values = Ramp(100);  // -20 .. 79
    chart.Draw(Shared(values), nullptr, true, TrendRowInfo{Label, {}});
    // Before any limits are set, nothing is drawn as beyond.
    QCOMPARE(chart.BarsBeyond(true)->data()->size(), 0);
    // Four thresholds in ascending order; as the checks below show, values under the first or over
    // the last are red, and values from the first up to under the second, or over the third up to
    // the last, are yellow.
    chart.SetLimits(veltara::decoding::FieldLimits{-10, 0, 50, 70});

    // Four thin lines at the thresholds.
    QList<double> lines;
    // The horizontal ones among the plot's visible straight-line items are the threshold lines,
    // each in one of two pen colours.
    for (int k = 0; k < plot.itemCount(); ++k) {
        auto* line = qobject_cast<QCPItemStraightLine*>(plot.item(k));
        if (line != nullptr && line->visible() &&
            line->point1->coords().y() == line->point2->coords().y()) {
            lines.append(line->point1->coords().y());
            QVERIFY(line->pen().color() == QColor(140, 0, 0) ||
                    line->pen().color() == QColor(150, 100, 0));
        }
    }
    std::sort(lines.begin(), lines.end());
    // Sorted, their heights are exactly the four thresholds.
    QCOMPARE(lines, QList<double>({-10, 0, 50, 70}));

    // Collects the values of the red and the yellow series, bars or scatter points, and checks
    // each against its band.
    const auto check = [&](bool bars) {
        std::vector<double> red;
        std::vector<double> yellow;
        if (bars) {
            for (const auto& bar : *chart.BarsBeyond(true)->data())
                red.push_back(bar.value);
            for (const auto& bar : *chart.BarsBeyond(false)->data())
                yellow.push_back(bar.value);
            QCOMPARE(chart.BarsBeyond(true)->brush().color(), QColor(210, 0, 0));
            QCOMPARE(chart.BarsBeyond(false)->brush().color(), QColor(230, 180, 0));
        } else {
            for (const auto& p : *chart.PointsBeyond(true)->data())
                red.push_back(p.value);
            for (const auto& p : *chart.PointsBeyond(false)->data())
                yellow.push_back(p.value);
            QCOMPARE(chart.PointsBeyond(true)->scatterStyle().brush().color(), QColor(210, 0, 0));
        }
        // Red: below -10 (-20..-11) and above 70 (71..79); yellow: -10..-1 and 51..70.
        QCOMPARE(red.size(), std::size_t{10 + 9});
        QCOMPARE(yellow.size(), std::size_t{10 + 20});
        for (const double v : red)
            QVERIFY(v < -10 || v > 70);
        for (const double v : yellow)
            QVERIFY((v >= -10 && v < 0) || (v > 50 && v <= 70));
    };
    check(true);
    // The limits stay when the same values are drawn again as a line, where the values beyond are
    // marked by scatter points.
    chart.Draw(Shared(values), nullptr, false, TrendRowInfo{Label, {}});
    check(false);

    // Summarised columns are coloured by their extremes.
    auto many = Ramp(100000);
    // Index 54321 of 100000 summarised records: the maximum 1000 of its column lies over 70 and is
    // drawn red.
    many[54321] = 1000;
    chart.Draw(Shared(many), nullptr, true, TrendRowInfo{Label, {}});
    QVERIFY(chart.Summarised());
    bool found = false;
    for (const auto& bar : *chart.BarsBeyond(true)->data())
        found |= bar.value == 1000;
    QVERIFY(found);
}

void TrendChartTest::SavesPngAndPdfWholeOrNotAtAll() {
    QCustomPlot plot;
    plot.resize(681, 313);
    TrendChart chart(&plot);
    chart.Draw(Shared(Ramp(500)), nullptr, true, TrendRowInfo{Label, {}});
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString png = dir.filePath(QStringLiteral("chart.png"));
    // SaveImage returns an empty string on success and an error text otherwise; with no size given
    // the image has the widget's size.
    QCOMPARE(chart.SaveImage(png, TrendChart::ImageFormat::Png), QString());
    QCOMPARE(QImage(png).size(), QSize(681, 313));
    // A size given overrides the widget's.
    QCOMPARE(chart.SaveImage(png, TrendChart::ImageFormat::Png, QSize(1200, 500)), QString());
    QCOMPARE(QImage(png).size(), QSize(1200, 500));

    const QString pdf = dir.filePath(QStringLiteral("chart.pdf"));
    QCOMPARE(chart.SaveImage(pdf, TrendChart::ImageFormat::Pdf), QString());
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A PDF file begins with %PDF-.
    QVERIFY(file.read(5) == "%PDF-");

    const QString nowhere = dir.filePath(QStringLiteral("no/such/dir/chart.png"));
    // A folder that does not exist: an error, and no file at the path.
    QVERIFY(!chart.SaveImage(nowhere, TrendChart::ImageFormat::Png).isEmpty());
    QVERIFY(!QFile::exists(nowhere));
    // Only chart.png and chart.pdf remain in the folder.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);  // no temporary file left
}

void TrendChartTest::SaveOnAFullDiskSaysWhyAndKeepsTheOlderFile() {
#ifdef Q_OS_LINUX
    QCustomPlot plot;
    plot.resize(681, 313);
    TrendChart chart(&plot);
    chart.Draw(Shared(Ramp(500)), nullptr, true, TrendRowInfo{Label, {}});
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray mountPoint = QFile::encodeName(dir.path());
    // Mounts a 64 KiB tmpfs over the temporary folder, which needs root; without it the test is
    // skipped.
    if (mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=64k") != 0) {
        QSKIP("no small file system can be mounted here (needs root)");
    }
    // Declared after dir, so on leaving the slot, a failed check included, it unmounts before
    // QTemporaryDir removes the folder.
    const auto unmount = qScopeGuard([&mountPoint] { umount(mountPoint.constData()); });
    const QString png = dir.filePath(QStringLiteral("chart.png"));
    {
        // The block closes both files before the saves, so their bytes are written out by then.
        QFile older(png);
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write("older");
        // Leaves a page or two, less than the chart takes.
        QFile filler(dir.filePath(QStringLiteral("filler")));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        // 56 KiB of the 64 KiB, beside the five bytes of the older file.
        filler.write(QByteArray(56 * 1024, '\0'));
    }
    for (const auto format : {TrendChart::ImageFormat::Png, TrendChart::ImageFormat::Pdf}) {
        // An image of 1600 x 900 in either format needs more than the space left.
        const QString error = chart.SaveImage(png, format, QSize(1600, 900));
        // The error text carries the system's reason.
        QVERIFY2(error.contains(QStringLiteral("No space left on device")), qPrintable(error));
        QFile file(png);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The older file at the path keeps its five bytes.
        QCOMPARE(file.readAll(), QByteArray("older"));
        // No partial or temporary file is left beside the two.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
                 QStringList({QStringLiteral("chart.png"), QStringLiteral("filler")}));
    }
#else
    QSKIP("needs a small file system");
#endif
}

namespace {

// The bar values of a single-quantity chart in key order, for comparing with a field read from the
// store.
QList<double> BarValues(const TrendChart& chart) {
    QList<double> out;
    for (const QCPBarsData& bar : *chart.Bars()->data()) {
        out.append(bar.value);
    }
    return out;
}

}  // namespace

void TrendChartTest::ChartReadsTheColumnItIsHandedWithoutACopy() {
    QCustomPlot plot;
    plot.resize(681, 313);
    TrendChart chart(&plot);
    // A non-constant vector the test keeps and changes, handed to the chart as its column.
    auto column = std::make_shared<std::vector<double>>(Ramp(100));
    chart.Draw(column, nullptr, true, TrendRowInfo{Label, {}});
    QCOMPARE(chart.RowCount(), std::size_t{100});

    // The owner appends and hands the column again: the chart reads the records it was handed
    // until then, and all of them after.
    column->insert(column->end(), 50, 500.0);
    const QPointF at = PixelOf(plot, 42, 21);
    // Before the next Draw the chart still has 100 rows and reads record 42 as 21; with no time
    // text the hover shows the number and the value alone.
    chart.HoverAt(at);
    QCOMPARE(chart.HoverText(), QStringLiteral("#42\n21"));
    QCOMPARE(chart.Bars()->data()->size(), 100);
    // Handed the column again, the chart takes all 150 records; the last holds 500.
    chart.Draw(column, nullptr, true, TrendRowInfo{Label, {}});
    QCOMPARE(chart.RowCount(), std::size_t{150});
    QCOMPARE(chart.Bars()->data()->at(149)->value, 500.0);

    // The owner starts a new vector and lets go of the old one: the chart keeps what it shows
    // until it is handed another.
    const std::weak_ptr<std::vector<double>> old = column;
    column = std::make_shared<std::vector<double>>(Ramp(10));
    // The chart still holds the old vector, so it stays alive and record 120 reads 500.
    QVERIFY(!old.expired());
    chart.HoverAt(PixelOf(plot, 120, 500));
    QCOMPARE(chart.HoverText(), QStringLiteral("#120\n500"));
    chart.Draw(column, nullptr, false, TrendRowInfo{Label, {}});
    // Drawing from the new vector lets go of the old one, which nothing else held.
    QVERIFY(old.expired());
    QCOMPARE(chart.RowCount(), std::size_t{10});
    QCOMPARE(chart.Line()->data()->size(), 10);
}

void TrendChartTest::ColumnOfTheStoreFollowsLoadsFieldsAndTheTimeAxis() {
    namespace fb = veltara::testing;
    using Redraw = ChartColumn::Redraw;
    veltara::decoding::StoreHandle records;
    auto store = std::make_shared<veltara::decoding::RecordStore>();
    records.Replace(store);
    // Stores records from..to, each with a stamp at minute i % 60 past 08:00 and a telemetry frame
    // with 4000 + 3i as a 16-bit value at offset 28 and 7i % 50 as a 32-bit value at offset 75, so
    // the fields differ from record to record.
    const auto add = [&store](int from, int to) {
        for (int i = from; i <= to; ++i) {
            const std::string stamp = QStringLiteral("2026-03-16 08:%1:00.000 UTC")
                                          .arg(i % 60, 2, 10, QLatin1Char('0'))
                                          .toStdString();
            const fb::Bytes frame = fb::TelemetryFrame()
                                        .Put16(28, static_cast<std::uint16_t>(4000 + 3 * i))
                                        .Put32(75, static_cast<std::uint32_t>(7 * i % 50))
                                        .Raw();
            store->StoreRecord(stamp, frame);
        }
    };
    // A field's values read straight from the store, record by record, to compare with the bars.
    const auto expected = [&store](int n) {
        QList<double> out;
        for (std::size_t row = 1; row <= store->RecordCount(); ++row) {
            out.append(store->Value(row, n));
        }
        return out;
    };
    // Field numbers as the store's Value takes them.
    constexpr int kSolar = 5;
    constexpr int kBytesRx = 32;
    QCustomPlot plot;
    plot.resize(681, 313);
    TrendChart chart(&plot);
    // The column reads fields of the store behind records and draws them into chart.
    ChartColumn column(records, chart);

    add(1, 30);
    // Redraw::Now draws at once, so the bars can be checked on the next line.
    column.Update(kSolar, true, Redraw::Now);
    QCOMPARE(BarValues(chart), expected(kSolar));
    add(31, 50);  // the load goes on
    column.Update(kSolar, true, Redraw::Now);
    // The second Update takes the 20 new records as well.
    QCOMPARE(chart.RowCount(), std::size_t{50});
    QCOMPARE(BarValues(chart), expected(kSolar));
    // Switching field redraws the bars with the other field's values.
    column.Update(kBytesRx, true, Redraw::Now);
    QVERIFY(expected(kBytesRx) != expected(kSolar));
    QCOMPARE(BarValues(chart), expected(kBytesRx));
    // 50 records are labelled one by one; record 20's stamp gives 08:20.
    QCOMPARE(chart.Labels().value(20.0), QStringLiteral("08:20"));
    chart.HoverAt(PixelOf(plot, 20, store->Value(20, kBytesRx)));
    // The hover shows the whole stamp; 40 is 7 · 20 % 50, the 32-bit value in record 20's frame.
    QCOMPARE(chart.HoverText(), QStringLiteral("#20  2026-03-16 08:20:00.000 UTC\n40"));

    // A new load begins while the chart still shows the last one: its records keep their time
    // stamps while someone (an export) still holds their store, and have none once nobody does;
    // nothing of the new load is told as theirs.
    std::shared_ptr<const veltara::decoding::RecordStore> exported = store;
    store = std::make_shared<veltara::decoding::RecordStore>();
    // The handle now points at an empty store while the chart still shows the old load.
    records.Replace(store);
    chart.HoverAt(PixelOf(plot, 20, 40));
    // While exported holds the old store, record 20 is still shown with its stamp.
    QCOMPARE(chart.HoverText(), QStringLiteral("#20  2026-03-16 08:20:00.000 UTC\n40"));
    exported.reset();
    chart.HoverAt(PixelOf(plot, 20, 40));
    // With the last holder gone the record has no stamp, while the chart keeps its value.
    QCOMPARE(chart.HoverText(), QStringLiteral("#20\n40"));
    add(1, 25);
    // The new load has a record 21 now, but its stamp is not shown for the chart's record 21; 47
    // is 7 · 21 % 50.
    chart.HoverAt(PixelOf(plot, 21, 47));
    QCOMPARE(chart.HoverText(), QStringLiteral("#21\n47"));
    chart.ZoomBy(0.5, 20);  // labels asked again
    // With the old store gone, row 20 is labelled by its number, as RowLabel does when no time can
    // be read.
    QCOMPARE(chart.Labels().value(20.0), QStringLiteral("20"));
    // An update from the new store labels from its stamps again.
    column.Update(kBytesRx, true, Redraw::Now);
    QCOMPARE(BarValues(chart), expected(kBytesRx));
    QCOMPARE(chart.Labels().value(20.0), QStringLiteral("08:20"));

    // Over reception time: the times are read once switched on, and the load's later records
    // get theirs as it grows.
    column.SetTimeAxis(true, std::vector<int>{kSolar}, false);
    // Switched on, the reception times of all 25 records are read and each has one; the key of
    // record 25 is its stamp's seconds.
    QVERIFY(chart.TimeAxis());
    QCOMPARE(chart.RowsWithoutTime(), std::size_t{0});
    QCOMPARE(chart.KeyOfRow(25), Utc(3, 16, 8, 25));
    add(26, 40);
    // With false the column is drawn as a line; the 15 new records are keyed by their own stamps.
    column.Update(kSolar, false, Redraw::Now);
    QCOMPARE(chart.RowCount(), std::size_t{40});
    QCOMPARE(chart.KeyOfRow(40), Utc(3, 16, 8, 40));
    QCOMPARE(chart.Line()->data()->at(39)->value, store->Value(40, kSolar));
}

// An update that follows a load reads the reception days of a slice of its records; the rest
// are read between turns of the event loop, and a date learnt then puts the chart behind.
void TrendChartTest::LabelsOfALoadGetTheDateOnceItsDaysAreRead() {
    namespace fb = veltara::testing;
    using Redraw = ChartColumn::Redraw;
    constexpr int kRecords = 100000;  // several slices
    veltara::decoding::StoreHandle records;
    auto store = std::make_shared<veltara::decoding::RecordStore>();
    records.Replace(store);
    const fb::Bytes frame = fb::TelemetryFrame().Raw();
    for (int i = 1; i <= kRecords; ++i) {
        // The last record is received after midnight.
        store->StoreRecord(
            i < kRecords ? "2026-03-16 08:20:00.000 UTC" : "2026-03-17 00:00:01.000 UTC", frame);
    }
    QCustomPlot plot;
    plot.resize(681, 313);
    TrendChart chart(&plot);
    ChartColumn column(records, chart);
    constexpr int kSolar = 5;
    // WhenDue leaves the later slices unread, so the record after midnight is not seen yet: one
    // day, and no date in the labels.
    column.Update(kSolar, true, Redraw::WhenDue);
    QCOMPARE(chart.RowCount(), std::size_t{kRecords});
    QCOMPARE(chart.Labels().value(1.0), QStringLiteral("08:20"));
    // Nothing learnt so far puts the chart behind.
    QVERIFY(!column.Behind());
    int slices = 0;
    // ReadDaysAhead reads one more slice per call and returns true once every record's day is
    // read; the loop counts the calls that left more to read.
    while (!column.ReadDaysAhead()) {
        ++slices;
    }
    QVERIFY(slices > 0);
    // The last slice found a second day, so the labels drawn are out of date.
    QVERIFY(column.Behind());
    // IfBehind redraws because the column is behind, and the labels gain the month-day prefix.
    column.Update(kSolar, true, Redraw::IfBehind);
    QVERIFY(!column.Behind());
    QCOMPARE(chart.Labels().value(1.0), QStringLiteral("03-16 08:20"));
    // Read whole by an update that is asked for now: a new load of the same records.
    store = std::make_shared<veltara::decoding::RecordStore>();
    records.Replace(store);
    for (int i = 1; i <= kRecords; ++i) {
        store->StoreRecord(
            i < kRecords ? "2026-03-16 08:20:00.000 UTC" : "2026-03-17 00:00:01.000 UTC", frame);
    }
    // Redraw::Now reads every day at once: the date is there straight away and nothing is left for
    // ReadDaysAhead.
    column.Update(kSolar, true, Redraw::Now);
    QCOMPARE(chart.Labels().value(1.0), QStringLiteral("03-16 08:20"));
    QVERIFY(column.ReadDaysAhead());
    QVERIFY(!column.Behind());
}

namespace {

using veltara::ui::ChartQuantity;

// Quantity k: caption "Q<k>", unit "u<k>", values written with one decimal.
std::vector<ChartQuantity> Quantities(std::size_t count) {
    std::vector<ChartQuantity> out;
    for (std::size_t k = 0; k < count; ++k) {
        ChartQuantity q;
        q.caption = QStringLiteral("Q%1").arg(k);
        q.unit = QStringLiteral("u%1").arg(k);
        q.valueText = [](double v) { return QString::number(v, 'f', 1); };
        out.push_back(q);
    }
    return out;
}

// Column k of n records: record r holds r * 10^k (each quantity its own values).
std::vector<SharedColumn> Columns(std::size_t count, std::size_t n) {
    std::vector<SharedColumn> out;
    for (std::size_t k = 0; k < count; ++k) {
        std::vector<double> values(n);
        for (std::size_t r = 1; r <= n; ++r) {
            // Record r of column k holds r · 10^k, so record 42 holds 42, 420, 4200 and 42000 in
            // columns 0..3.
            values[r - 1] = static_cast<double>(r) * std::pow(10.0, static_cast<double>(k));
        }
        out.push_back(Shared(std::move(values)));
    }
    return out;
}

// Like PixelOf, but through the key and value axes of panel k.
QPointF PanelPixel(const TrendChart& chart, std::size_t k, double key, double value) {
    const auto& panel = chart.Panel(k);
    return QPointF(panel.KeyAxis()->coordToPixel(key), panel.ValueAxis()->coordToPixel(value));
}

}  // namespace

void TrendChartTest::StackedQuantitiesShareHoverZoomAndClicks() {
    QCustomPlot plot;
    plot.resize(681, 500);
    // As the window has it: room kept at the right, a white background.
    plot.axisRect()->setAutoMargins(QCP::msLeft | QCP::msTop | QCP::msBottom);
    plot.axisRect()->setMargins(QMargins(0, 0, 44, 0));
    plot.axisRect()->setBackground(Qt::white);
    TrendChart chart(&plot);
    TrendRowInfo info{Label, [](std::size_t row) { return QStringLiteral("t%1").arg(row); }};
    // Four quantities, then four columns: the chart stacks one panel per quantity, each an axis
    // rectangle of the plot.
    chart.SetQuantities(Quantities(4));
    chart.Draw(Columns(4, 100), nullptr, true, info);
    plot.replot();
    QCOMPARE(chart.QuantityCount(), std::size_t{4});
    QCOMPARE(plot.axisRectCount(), 4);
    // Stacked top to bottom, equally wide, the labels under the lowest only.
    for (std::size_t k = 1; k < 4; ++k) {
        const QRect above = chart.Panel(k - 1).Rect()->rect();
        const QRect rect = chart.Panel(k).Rect()->rect();
        // Each panel starts below the one above and lines up with it; the plot's white background
        // carries over to the added panels.
        QVERIFY(rect.top() > above.bottom());
        QCOMPARE(rect.left(), above.left());
        QCOMPARE(rect.width(), above.width());
        QCOMPARE(chart.Panel(k).Rect()->backgroundBrush(), QBrush(Qt::white));
        // Key tick labels appear only under the lowest panel, number 3.
        QCOMPARE(chart.Panel(k).KeyAxis()->tickLabels(), k == 3);
        // Each panel's bars take a colour other than panel 0's.
        QVERIFY(chart.Panel(k).Bars()->brush().color() != chart.Panel(0).Bars()->brush().color());
    }
    QVERIFY(!chart.Panel(0).KeyAxis()->tickLabels());
    // Still lined up once the chart was made wider and drawn again.
    plot.resize(1000, 600);
    // Drawn again at a new size, the panels stay aligned and widen with the plot.
    chart.Draw(Columns(4, 100), nullptr, true, info);
    plot.replot();
    for (std::size_t k = 1; k < 4; ++k) {
        QCOMPARE(chart.Panel(k).Rect()->left(), chart.Panel(0).Rect()->left());
        QCOMPARE(chart.Panel(k).Rect()->width(), chart.Panel(0).Rect()->width());
    }
    QVERIFY(chart.Panel(0).Rect()->width() > 900);
    plot.resize(681, 500);
    chart.Draw(Columns(4, 100), nullptr, true, info);
    plot.replot();
    for (std::size_t k = 0; k < 4; ++k) {
        QVERIFY(chart.Panel(k).LegendShown());
        // The legend names the caption with the unit in parentheses.
        QCOMPARE(chart.Panel(k).LegendText(), QStringLiteral("Q%1 (u%1)").arg(k));
        QCOMPARE(chart.Panel(k).Bars()->data()->at(41)->value, 42 * std::pow(10.0, k));
    }

    // Hovering any panel names every quantity's value at that record.
    const QString expected =
        QStringLiteral("#42  t42\nQ0: 42.0 u0\nQ1: 420.0 u1\nQ2: 4200.0 u2\nQ3: 42000.0 u3");
    // Hovering panel 2 a little off record 42 gives one line per quantity under the record number
    // and time text, each value in its own format and unit.
    SendMouse(&plot, QEvent::MouseMove, PanelPixel(chart, 2, 42, 4200) + QPointF(1, 2),
              Qt::NoButton, Qt::NoButton);
    QCOMPARE(chart.HoverText(), expected);
    // Hovering panel 0 at the same record gives the same text.
    chart.HoverAt(PanelPixel(chart, 0, 42, 42));
    QCOMPARE(chart.HoverText(), expected);

    // A click in the lowest panel picks the record for all.
    QSignalSpy clicked(&chart, &TrendChart::RecordClicked);
    // The click lands on record 42 in panel 3 and picks it once.
    QTest::mouseClick(&plot, Qt::LeftButton, {}, PanelPixel(chart, 3, 42, 42000).toPoint());
    QCOMPARE(clicked.size(), 1);
    QCOMPARE(clicked.at(0).at(0).value<std::size_t>(), std::size_t{42});

    // The wheel over the lowest panel zooms every panel; a drag over the top one pans them all.
    const auto sameRange = [&chart] {
        // Every panel's key axis must show the chart's visible range.
        for (std::size_t k = 0; k < chart.QuantityCount(); ++k) {
            if (chart.Panel(k).KeyAxis()->range() != chart.VisibleRange()) {
                return false;
            }
        }
        return true;
    };
    const QPointF low = chart.Panel(3).Rect()->center();
    // Three wheel steps over panel 3 leave under 60 of the 100 keys in view, the same in all
    // panels.
    SendWheel(&plot, low, 3);
    QVERIFY(chart.VisibleRange().size() < 60);
    QVERIFY(sameRange());
    const QCPRange zoomed = chart.VisibleRange();
    const QPointF top = chart.Panel(0).Rect()->center();
    // Dragging panel 0 left by 80 px moves the view later for every panel.
    SendMouse(&plot, QEvent::MouseButtonPress, top, Qt::LeftButton, Qt::LeftButton);
    SendMouse(&plot, QEvent::MouseMove, top + QPointF(-80, 0), Qt::NoButton, Qt::LeftButton);
    SendMouse(&plot, QEvent::MouseButtonRelease, top + QPointF(-80, 0), Qt::LeftButton,
              Qt::NoButton);
    QVERIFY(chart.VisibleRange().lower > zoomed.lower);
    QVERIFY(sameRange());
    // Every panel shows the records in view and fits its value axis to them.
    for (std::size_t k = 0; k < 4; ++k) {
        const double scale = std::pow(10.0, k);
        // Each value axis fits the records in view: its top stays under 1.1 times the highest
        // record in view plus two, scaled by 10^k, instead of spanning the whole load.
        QVERIFY(chart.Panel(k).ValueAxis()->range().upper <
                (chart.VisibleRange().upper + 2) * scale * 1.1);
    }
    // Escape shows all again, in every panel.
    QTest::keyClick(&plot, Qt::Key_Escape);
    QCOMPARE(chart.VisibleRange(), chart.FullRange());
    QVERIFY(sameRange());

    // Summarised columns: the column's records, and each quantity's minimum and maximum.
    chart.Draw(Columns(2, 100000), nullptr, true, info);
    // Two columns of 100000 records: two panels, and panel 1 is summarised.
    QCOMPARE(chart.QuantityCount(), std::size_t{2});
    QCOMPARE(plot.axisRectCount(), 2);
    QVERIFY(chart.Panel(1).Summarised());
    // Column 100 of panel 1's summary.
    const ColumnBar bar = chart.Panel(1).Columns().at(100);
    // Hovering its maximum names the column's first and last record and each quantity's extremes;
    // the values grow with the record, so each minimum is at first and each maximum at last, ten
    // times as large in Q1.
    chart.HoverAt(PanelPixel(chart, 1, bar.key, bar.max));
    QCOMPARE(
        chart.HoverText(),
        QStringLiteral("#%1 - #%2\nQ0: min %3 u0, max %4 u0\n"
                       "Q1: min %5 u1, max %6 u1")
            .arg(bar.first)
            .arg(bar.last)
            .arg(QString::number(bar.first, 'f', 1), QString::number(bar.last, 'f', 1),
                 QString::number(bar.first * 10, 'f', 1), QString::number(bar.last * 10, 'f', 1)));

    // The legend entry of a panel is found where it is drawn, for its menu.
    plot.replot();
    // 12 px in from panel 1's top-left corner is where its legend is drawn; the panel's centre
    // holds none, so -1.
    const QPointF legend(chart.Panel(1).Rect()->left() + 12, chart.Panel(1).Rect()->top() + 12);
    QCOMPARE(chart.LegendAt(legend), 1);
    QCOMPARE(chart.LegendAt(chart.Panel(1).Rect()->center()), -1);

    // Back to one quantity: the chart is laid out as a single one always was.
    chart.SetQuantities(Quantities(1));
    chart.Draw(Columns(1, 100), nullptr, true, info);
    // One axis rectangle again, tick labels on the main key axis, no legend, and no margin group
    // tying the left margin.
    QCOMPARE(plot.axisRectCount(), 1);
    QVERIFY(plot.xAxis->tickLabels());
    QVERIFY(!chart.Panel(0).LegendShown());
    QCOMPARE(plot.axisRect()->marginGroup(QCP::msLeft), nullptr);
    chart.HoverAt(PixelOf(plot, 42, 42));
    // A single quantity's hover has one value line and no caption.
    QCOMPARE(chart.HoverText(), QStringLiteral("#42  t42\n42.0 u0"));
}

void TrendChartTest::EachQuantityIsColouredByItsOwnLimits() {
    QCustomPlot plot;
    plot.resize(681, 500);
    TrendChart chart(&plot);
    auto quantities = Quantities(3);
    quantities[0].limits = veltara::decoding::FieldLimits{{}, {}, 90, 95};   // 91..95, 96..100
    quantities[1].limits = veltara::decoding::FieldLimits{100, {}, {}, {}};  // 10..90 red-low
    // quantity 2 without thresholds
    for (const bool bars : {true, false}) {
        chart.SetQuantities(quantities);
        chart.Draw(Columns(3, 100), nullptr, bars, TrendRowInfo{Label, {}});
        // Counted as bars and then as line points; Q1's values step by 10, so 10..90 are the nine
        // under 100, and Q2 has nothing beyond.
        const auto count = [&](std::size_t k, bool red) {
            return bars ? chart.Panel(k).BarsBeyond(red)->data()->size()
                        : chart.Panel(k).PointsBeyond(red)->data()->size();
        };
        QCOMPARE(count(0, false), 5);
        QCOMPARE(count(0, true), 5);
        QCOMPARE(count(1, false), 0);
        QCOMPARE(count(1, true), 9);
        QCOMPARE(count(2, false) + count(2, true), 0);
    }
}

void TrendChartTest::StackedFieldsOfTheStoreFollowTheLiveView() {
    namespace fb = veltara::testing;
    using Redraw = ChartColumn::Redraw;
    veltara::decoding::StoreHandle records;
    const auto store = std::make_shared<veltara::decoding::RecordStore>();
    records.Replace(store);
    // 50 records with one stamp and frames that vary per record, as in the test of store columns
    // above.
    for (int i = 1; i <= 50; ++i) {
        store->StoreRecord("2026-03-16 08:00:00.000 UTC",
                           fb::TelemetryFrame()
                               .Put16(28, static_cast<std::uint16_t>(4000 + 3 * i))
                               .Put32(75, static_cast<std::uint32_t>(7 * i % 50))
                               .Raw());
    }
    QCustomPlot plot;
    plot.resize(681, 500);
    TrendChart chart(&plot);
    ChartColumn column(records, chart);
    constexpr int kSolar = 5;
    constexpr int kBytesRx = 32;
    // Then two fields: the chart stacks two panels, each drawn from its field in the store.
    column.Update(std::vector<int>{kSolar}, true, Redraw::Now);
    column.Update(std::vector<int>{kSolar, kBytesRx}, true, Redraw::Now);
    QCOMPARE(chart.QuantityCount(), std::size_t{2});
    QCOMPARE(column.Fields(), std::vector<int>({kSolar, kBytesRx}));
    for (std::size_t row = 1; row <= 50; ++row) {
        QCOMPARE(chart.Panel(0).Bars()->data()->at(static_cast<int>(row - 1))->value,
                 store->Value(row, kSolar));
        QCOMPARE(chart.Panel(1).Bars()->data()->at(static_cast<int>(row - 1))->value,
                 store->Value(row, kBytesRx));
    }
    // The live view redraws the leading field: the stack stays.
    column.Update(kSolar, true, Redraw::Now);
    QCOMPARE(chart.QuantityCount(), std::size_t{2});
    // Another field alone: one panel.
    column.Update(kBytesRx, false, Redraw::Now);
    QCOMPARE(chart.QuantityCount(), std::size_t{1});
    // A field other than the leading one, alone, replaces the stack with a single line; index 9 is
    // record 10.
    QCOMPARE(chart.Line()->data()->at(9)->value, store->Value(10, kBytesRx));
}

void TrendChartTest::LineBreaksBetweenPassesOnTheTimeAxis_data() {
    QTest::addColumn<double>("gapMinutes");
    QTest::addColumn<int>("records");  // per pass
    QTest::addColumn<bool>("broken");
    // The line breaks only when the gap between passes is over 10 minutes: 9 and 10 minutes stay
    // one pass, 11 break it.
    QTest::newRow("9 minutes: one pass") << 9.0 << 50 << false;
    QTest::newRow("10 minutes: one pass") << 10.0 << 50 << false;
    QTest::newRow("11 minutes: two passes") << 11.0 << 50 << true;
    QTest::newRow("two hours") << 120.0 << 50 << true;
    // 20000 records a pass are summarised, and the break is kept.
    QTest::newRow("two hours, summarised") << 120.0 << 20000 << true;
    QTest::newRow("9 minutes, summarised") << 9.0 << 20000 << false;
}

void TrendChartTest::LineBreaksBetweenPassesOnTheTimeAxis() {
    QFETCH(double, gapMinutes);
    QFETCH(int, records);
    QFETCH(bool, broken);
    QCustomPlot plot;
    plot.resize(681, 313);
    TrendChart chart(&plot);
    chart.SetTimeAxis(true);
    const auto n = static_cast<std::size_t>(records);
    // Two passes, records 0.01 s apart, the second gapMinutes after the end of the first.
    std::vector<double> seconds(2 * n);
    const double start = Utc(3, 16, 8, 0);
    // The second pass starts gapMinutes after the first pass's last record, at index n - 1.
    const double second = start + static_cast<double>(n - 1) * 0.01 + gapMinutes * 60;
    for (std::size_t k = 0; k < n; ++k) {
        seconds[k] = start + static_cast<double>(k) * 0.01;
        seconds[n + k] = second + static_cast<double>(k) * 0.01;
    }
    chart.Draw(Shared(Noise(2 * n)), Shared(seconds), false, TrendRowInfo{Label, {}});
    // 50 records a pass are drawn whole; 20000 are summarised.
    QCOMPARE(chart.Summarised(), records > 1000);
    int gaps = 0;
    double before = -1;
    for (const QCPGraphData& point : *chart.Line()->data()) {
        // A NaN value is where the line breaks, as a QCustomPlot graph leaves a gap there; its key
        // lies between the two passes.
        if (std::isnan(point.value)) {
            ++gaps;
            QVERIFY(point.key > seconds[n - 1] && point.key < seconds[n]);
        }
        // Keys do not decrease along the line, the NaN point included.
        QVERIFY(point.key >= before);
        before = point.key;
    }
    QCOMPARE(gaps, broken ? 1 : 0);
    // The record axis has no passes: one line.
    chart.SetTimeAxis(false);
    // Leaving the time axis redraws the line over record numbers, without a NaN point.
    for (const QCPGraphData& point : *chart.Line()->data()) {
        QVERIFY(!std::isnan(point.value));
    }
}

void TrendChartTest::RecordAxisLabelsCarryTheDateAcrossDays_data() {
    QTest::addColumn<QStringList>("stamps");  // one record each
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("one day") << QStringList{"2026-03-16 08:20:00.000 UTC",
                                            "2026-03-16 23:59:00.000 UTC"}
                             << QStringList{"08:20", "23:59"};
    QTest::newRow("across midnight")
        << QStringList{"2026-03-16 23:50:00.000 UTC", "2026-03-17 00:10:00.000 UTC"}
        << QStringList{"03-16 23:50", "03-17 00:10"};
    // A time without a date, or a date written day first, adds no second day: within one day the
    // labels are times only.
    QTest::newRow("one day, stamps without an ISO date")
        << QStringList{"2026-03-16 08:10:00.000 UTC", "08:20:00.000 UTC",
                       "16.03.2026 08:25:00.000 UTC"}
        << QStringList{"08:10", "08:20", "08:25"};
    // Once the ISO dates span two days, labels whose date is known get the prefix, the day-first
    // one included; the time without a date keeps the time only.
    QTest::newRow("across midnight, the date only where it is known")
        << QStringList{"2026-03-16 23:50:00.000 UTC", "08:20:00.000 UTC",
                       "16.03.2026 08:25:00.000 UTC", "2026-03-17 00:10:00.000 UTC"}
        << QStringList{"03-16 23:50", "08:20", "03-16 08:25", "03-17 00:10"};
    // The empty stamp is record 2, labelled by its number.
    QTest::newRow("days apart, a record without time")
        << QStringList{"2026-03-14 08:20:00.000 UTC", "", "2026-03-16 09:00:00 UTC"}
        << QStringList{"03-14 08:20", "2", "03-16 09:00"};
    // The later day coming first still counts as two days.
    QTest::newRow("later day first")
        << QStringList{"2026-03-17 06:00:00.000 UTC", "2026-03-16 07:00:00.000 UTC"}
        << QStringList{"03-17 06:00", "03-16 07:00"};
    // Across a year the labels carry the whole date, year included.
    QTest::newRow("across a new year")
        << QStringList{"2026-12-31 23:00:00.000 UTC", "2027-01-01 01:00:00.000 UTC"}
        << QStringList{"2026-12-31 23:00", "2027-01-01 01:00"};
}

void TrendChartTest::RecordAxisLabelsCarryTheDateAcrossDays() {
    QFETCH(QStringList, stamps);
    QFETCH(QStringList, labels);
    namespace fb = veltara::testing;
    veltara::decoding::StoreHandle records;
    auto store = std::make_shared<veltara::decoding::RecordStore>();
    records.Replace(store);
    QCustomPlot plot;
    plot.resize(681, 313);
    TrendChart chart(&plot);
    ChartColumn column(records, chart);
    // The load grows file by file: the date comes in as soon as a second day does.
    for (const QString& stamp : stamps) {
        // One record at a time, each followed by a redraw.
        store->StoreRecord(stamp.toStdString(), fb::TelemetryFrame().Raw());
        column.Update(5, true, ChartColumn::Redraw::Now);
    }
    QCOMPARE(chart.Labels().values(), labels);
    // Again after a new load of the first record only: one day.
    store = std::make_shared<veltara::decoding::RecordStore>();
    records.Replace(store);
    store->StoreRecord(stamps.front().toStdString(), fb::TelemetryFrame().Raw());
    column.Update(5, true, ChartColumn::Redraw::Now);
    // mid(11, 5) takes the hh:mm after the ten-character ISO date and its space: one day, time
    // only.
    QCOMPARE(chart.Labels().values(), QStringList{stamps.front().mid(11, 5)});
}

void TrendChartTest::SavedChartHasATitleAndNoRecordMark() {
    QCustomPlot plot;
    plot.resize(681, 400);
    TrendChart chart(&plot);
    auto quantities = Quantities(2);
    quantities[0].caption = QStringLiteral("Batt Volt");
    quantities[0].unit = QStringLiteral("mV");
    quantities[1].caption = QStringLiteral("Temp OB");
    // An empty unit leaves no parentheses after the caption in the title.
    quantities[1].unit = QString();
    chart.SetQuantities(quantities);
    std::vector<double> seconds(500);
    for (std::size_t k = 0; k < seconds.size(); ++k) {
        seconds[k] = Utc(3, 16, 8, 9, 30) + static_cast<double>(k);
    }
    // A row's time text from its seconds, in the stamp form the title reads its span from.
    const auto timeText = [&seconds](std::size_t row) {
        return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(seconds[row - 1] * 1000), Qt::UTC)
            .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz 'UTC'"));
    };
    // On the record axis the chart is not handed the times: they come from the stamps.
    chart.Draw(Columns(2, 500), nullptr, true, TrendRowInfo{Label, timeText});
    // The title below takes the first field, the suggested path the folder and the base name.
    chart.SetSource([] {
        return veltara::ui::ChartSource{QStringLiteral("pass.kss"), QStringLiteral("/data/passes"),
                                        QStringLiteral("pass")};
    });
    // The captions with units, joined by commas, the file name, and the span of the records in
    // view: 500 records one second apart from 08:09:30 end at 08:17:49, 499 s later.
    QCOMPARE(chart.SaveTitle(), QStringLiteral("Batt Volt (mV), Temp OB - pass.kss - "
                                               "2026-03-16 08:09:30 to 08:17:49 UTC"));
    // Records 101..200 in view lie 100 s and 199 s after the first: 08:11:10 to 08:12:49.
    chart.ShowRange(100.5, 200.5);
    QCOMPARE(chart.SaveTitle(), QStringLiteral("Batt Volt (mV), Temp OB - pass.kss - "
                                               "2026-03-16 08:11:10 to 08:12:49 UTC"));
    // The folder, a fixed prefix, the source's base name and the captions without units, spaces
    // turned to underscores and all joined by underscores, with the format's extension.
    QCOMPARE(chart.SuggestedSavePath(TrendChart::ImageFormat::Png),
             QStringLiteral("/data/passes/veltara_pass_Batt_Volt_Temp_OB.png"));

    // The picture: the title above the panels, the record mark left out, the chart on screen
    // as it was.
    chart.MarkRow(150);
    QVERIFY(chart.MarkShown());
    // Pixels of the mark's orange (230, 90, 0), smoothed or not.
    const auto marked = [](const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c(image.pixel(x, y));
                // A loose test for orange, so smoothed pixels at the edge of the mark count too.
                count += c.red() > 200 && c.green() > 60 && c.green() < 150 && c.blue() < 90;
            }
        }
        return count;
    };
    // On screen the mark at record 150 is drawn.
    QVERIFY(marked(plot.toPixmap().toImage()) > 50);
    const int panelTop = chart.Panel(0).Rect()->top();
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("chart.png"));
    // Saved at the widget's size: the mark is left out and a title band sits above the panels.
    QCOMPARE(chart.SaveImage(png, TrendChart::ImageFormat::Png), QString());
    const QImage saved(png);
    QCOMPARE(saved.size(), QSize(681, 400));
    QCOMPARE(marked(saved), 0);
    // Dark title text in the band above where the first panel starts on screen.
    int dark = 0;
    for (int y = 0; y < panelTop; ++y) {
        for (int x = 0; x < saved.width(); ++x) {
            dark += QColor(saved.pixel(x, y)).lightness() < 100 ? 1 : 0;
        }
    }
    QVERIFY(dark > 100);
    // After saving, the plot is back to its two panels in two layout rows, the first panel where
    // it was and the mark drawn again.
    QCOMPARE(plot.axisRectCount(), 2);
    QCOMPARE(plot.plotLayout()->rowCount(), 2);
    QCOMPARE(chart.Panel(0).Rect()->top(), panelTop);
    QVERIFY(marked(plot.toPixmap().toImage()) > 50);

    // The PDF's title is set: its document information holds it (as UTF-16).
    const QString pdf = dir.filePath(QStringLiteral("chart.pdf"));
    QCOMPARE(chart.SaveImage(pdf, TrendChart::ImageFormat::Pdf), QString());
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // PDF text strings in UTF-16 big-endian put a zero byte before each ASCII character; a
    // parenthesis byte inside a literal string is escaped with a backslash, which therefore
    // follows the zero byte.
    QByteArray utf16;
    for (const char c : QByteArrayLiteral("Batt Volt (mV), Temp OB - pass.kss")) {
        if (c == '\0') {
            break;
        }
        if (c == '(' || c == ')') {
            utf16 += '\0';
            utf16 += '\\';
            utf16 += c;
            continue;
        }
        utf16 += '\0';
        utf16 += c;
    }
    // The document information has a Title entry holding the title's leading part.
    QVERIFY(bytes.contains("/Title"));
    QVERIFY(bytes.contains(utf16));
}

void TrendChartTest::SaveNamesAndExtensions_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("png");
    QTest::addColumn<QString>("written");
    // A name without an extension gains the format's.
    QTest::newRow("no extension, PNG") << "/a/chart" << true << "/a/chart.png";
    QTest::newRow("no extension, PDF") << "/a/chart" << false << "/a/chart.pdf";
    QTest::newRow("its own extension") << "/a/chart.png" << true << "/a/chart.png";
    // An extension already typed is kept, even that of another format.
    QTest::newRow("another extension is kept") << "/a/chart.jpeg" << true << "/a/chart.jpeg";
    // The dot in a folder name is not an extension.
    QTest::newRow("a dot in the folder") << "/a.b/chart" << false << "/a.b/chart.pdf";
    // An empty name stays empty.
    QTest::newRow("nothing") << "" << true << "";
}

void TrendChartTest::SaveNamesAndExtensions() {
    QFETCH(QString, typed);
    QFETCH(bool, png);
    QFETCH(QString, written);
    QCOMPARE(veltara::ui::WithImageExtension(
                 typed, png ? TrendChart::ImageFormat::Png : TrendChart::ImageFormat::Pdf),
             written);
}

// QTEST_MAIN makes the application object that the widgets need, unlike QTEST_APPLESS_MAIN, and
// runs the slots above.
QTEST_MAIN(TrendChartTest)
#include "trend_chart_test.moc"
