// The trend chart's labels and the summary that keeps dense bar charts cheap to draw.
#include <qcustomplot.h>

#include <QTest>

#include "ui/trend_chart.h"
#include "ui/trend_labels.h"

using veltara::ui::ColumnBar;
using veltara::ui::LabelledRows;
using veltara::ui::NeedsColumnSummary;
using veltara::ui::RowLabel;
using veltara::ui::RowsPerLabel;
using veltara::ui::SummariseColumns;
using veltara::ui::TrendChart;

class TrendChartTest : public QObject {
    Q_OBJECT

  private slots:
    void LabelSpacing_data();
    void LabelSpacing();
    void RowLabels_data();
    void RowLabels();
    void ColumnSummaryKeepsEveryExtreme();
    void ChartGetsOneRowPerRecordAndThinnedLabels();
    void DenseBarsAreSummarisedPerPixelColumn();
    void LineTakesEveryRecord();
    void DenseLineRunsThroughEachColumnsExtremes();
    void NoRecords();
};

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
    QTest::newRow("101") << 101ull << 3ull << 34ull;
    QTest::newRow("140: 3.5 rounds to 4") << 140ull << 4ull << 35ull;
    QTest::newRow("400") << 400ull << 10ull << 40ull;
    QTest::newRow("1000000") << 1000000ull << 25000ull << 40ull;
}

void TrendChartTest::LabelSpacing() {
    QFETCH(qulonglong, records);
    QFETCH(qulonglong, rowsPerLabel);
    QFETCH(qulonglong, labels);
    QCOMPARE(RowsPerLabel(records), rowsPerLabel);
    const auto rows = LabelledRows(records);
    QCOMPARE(rows.size(), labels);
    QCOMPARE(rows.front(), std::size_t{1});
    QVERIFY(rows.back() <= records);
    QVERIFY(rows.back() + rowsPerLabel > records);
}

void TrendChartTest::RowLabels_data() {
    QTest::addColumn<QString>("timeStamp");
    QTest::addColumn<QString>("label");
    QTest::newRow("hours and minutes") << "2026-03-14 08:15:02.250 UTC"
                                       << "08:15";
    QTest::newRow("only the first UTC counts") << "2026-03-14 23:59:59.999 UTC UTC"
                                               << "23:59";
    QTest::newRow("empty") << ""
                           << "7";
    QTest::newRow("no UTC") << "2026-03-14 08:15:02.250 GMT"
                            << "7";
    QTest::newRow("UTC at position 10") << "08:15:02 UTC"
                                        << "7";
    QTest::newRow("UTC at position 14: the first that fits") << "08:15:02.250 UTC"
                                                             << "08:15";
    QTest::newRow("UTC at position 13: too near the start") << "8:15:02.250 UTC"
                                                            << "7";
    QTest::newRow("lower case is not UTC") << "2026-03-14 08:15:02.250 utc"
                                           << "7";
}

void TrendChartTest::RowLabels() {
    QFETCH(QString, timeStamp);
    QFETCH(QString, label);
    const QByteArray bytes = timeStamp.toLatin1();
    QCOMPARE(
        RowLabel(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), 7),
        label);
}

void TrendChartTest::ColumnSummaryKeepsEveryExtreme() {
    std::vector<double> values(1000);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<double>(i % 7);
    }
    values[123] = -50;
    values[999] = 80;
    QVERIFY(!NeedsColumnSummary(200, 100));
    QVERIFY(NeedsColumnSummary(201, 100));

    const auto bars = SummariseColumns(values, 100);
    QCOMPARE(bars.size(), std::size_t{100});
    QCOMPARE(bars.front().first, 1.0);
    QCOMPARE(bars.back().last, 1000.0);
    double covered = 0;
    for (std::size_t c = 0; c < bars.size(); ++c) {
        if (c > 0) {
            QCOMPARE(bars[c].first, bars[c - 1].last + 1);  // no row left out or counted twice
        }
        covered += bars[c].last - bars[c].first + 1;
    }
    QCOMPARE(covered, 1000.0);
    QCOMPARE(bars[12].min, -50.0);  // rows 121..130
    QCOMPARE(bars[12].max, 6.0);
    QCOMPARE(bars[99].max, 80.0);
}

namespace {

std::vector<double> Ramp(std::size_t n) {
    std::vector<double> values(n);
    for (std::size_t i = 0; i < n; ++i) {
        values[i] = static_cast<double>(i % 100) - 20;
    }
    return values;
}

QString Label(std::size_t row) {
    return QStringLiteral("r%1").arg(row);
}

}  // namespace

void TrendChartTest::ChartGetsOneRowPerRecordAndThinnedLabels() {
    QCustomPlot plot;
    plot.resize(681, 313);
    TrendChart chart(&plot);
    std::vector<std::size_t> asked;
    chart.Draw(Ramp(100), true, [&](std::size_t row) {
        asked.push_back(row);
        return Label(row);
    });
    QCOMPARE(chart.RowCount(), std::size_t{100});
    QVERIFY(!chart.Summarised());
    QCOMPARE(chart.Bars()->data()->size(), 100);
    QCOMPARE(chart.Bars()->data()->at(41)->key, 42.0);
    QCOMPARE(chart.Bars()->data()->at(41)->value, 21.0);
    QVERIFY(chart.Bars()->visible());
    QVERIFY(!chart.Line()->visible());
    // Only the labelled rows are asked for their label: every second of 100.
    QCOMPARE(asked.size(), std::size_t{50});
    const auto ticks = chart.Labels();
    QCOMPARE(ticks.size(), 50);
    QCOMPARE(ticks.value(1.0), QStringLiteral("r1"));
    QCOMPARE(ticks.value(3.0), QStringLiteral("r3"));
    QVERIFY(!ticks.contains(2.0));

    // A smaller chart after a bigger one labels every row again: no spacing is left over.
    chart.Draw(Ramp(39), true, Label);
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
    values[500000] = 5000;
    values[700000] = -700;
    chart.Draw(values, true, Label);

    QVERIFY(chart.Summarised());
    QCOMPARE(chart.RowCount(), n);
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
    QCOMPARE(plot.xAxis->range().upper, n + 0.5);
    QCOMPARE(chart.Labels().size(), 40);
}

void TrendChartTest::LineTakesEveryRecord() {
    QCustomPlot plot;
    plot.resize(681, 313);
    TrendChart chart(&plot);
    chart.Draw(Ramp(1000), false, Label);
    QVERIFY(!chart.Bars()->visible());
    QVERIFY(chart.Line()->visible());
    QVERIFY(!chart.Summarised());
    QCOMPARE(chart.Line()->data()->size(), 1000);
    QCOMPARE(chart.Line()->data()->at(999)->value, 79.0);
    QCOMPARE(chart.Bars()->data()->size(), 0);
    // Back to bars: the same data.
    chart.Draw(Ramp(1000), true, Label);
    QVERIFY(chart.Bars()->visible());
    QCOMPARE(chart.Bars()->data()->size(), 1000);
    QCOMPARE(chart.Line()->data()->size(), 0);
}

void TrendChartTest::DenseLineRunsThroughEachColumnsExtremes() {
    QCustomPlot plot;
    plot.resize(681, 313);
    TrendChart chart(&plot);
    const std::size_t n = 1000000;
    auto values = Ramp(n);
    values[654321] = 9999;
    values[654322] = -9999;
    chart.Draw(values, false, Label);

    QVERIFY(chart.Summarised());
    const int columns = plot.axisRect()->width();
    auto& data = *chart.Line()->data();
    QVERIFY(data.size() <= 2 * columns);
    double previous = 0;
    bool high = false;
    bool low = false;
    for (const QCPGraphData& point : data) {
        QVERIFY(point.key > previous);  // in row order: a line, not a zigzag back
        previous = point.key;
        high |= point.key == 654322.0 && point.value == 9999;
        low |= point.key == 654323.0 && point.value == -9999;
    }
    QVERIFY(high);
    QVERIFY(low);
}

void TrendChartTest::NoRecords() {
    QCustomPlot plot;
    plot.resize(681, 313);
    TrendChart chart(&plot);
    chart.Draw(Ramp(50), true, Label);
    chart.Draw({}, false, Label);
    QCOMPARE(chart.RowCount(), std::size_t{0});
    QCOMPARE(chart.Line()->data()->size(), 0);
    QCOMPARE(chart.Bars()->data()->size(), 0);
    QVERIFY(chart.Labels().isEmpty());
    QVERIFY(!chart.ShowsBars());
}

QTEST_MAIN(TrendChartTest)
#include "trend_chart_test.moc"
