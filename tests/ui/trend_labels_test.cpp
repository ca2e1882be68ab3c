// The time axis' label format: ticks of one view never read the same.
#include <QDateTime>
#include <QTest>

#include "ui/chart/trend_labels.h"

using veltara::ui::TimeTickFormat;

namespace {

// Checks that TimeTickFormat picks a label format showing only what changes across a view of UTC
// seconds: the time of day, seconds when ticks fall off whole minutes, the date once the view
// crosses a day, and the year once it crosses a year. Utc turns UTC calendar fields into seconds
// since the epoch, with milliseconds as the fraction, and feeds the data rows that the test slot
// compares one by one.
double Utc(int year, int month, int day, int hour, int minute = 0, int ms = 0) {
    return static_cast<double>(
               QDateTime(QDate(year, month, day), QTime(hour, minute, 0, ms), Qt::UTC)
                   .toMSecsSinceEpoch()) /
           1000.0;
}

}  // namespace

class TrendLabelsTest : public QObject {
    Q_OBJECT

  private slots:
    void TickFormatShowsWhatChangesInTheView_data();
    void TickFormatShowsWhatChangesInTheView();
};

// Each row gives the view's bounds and tick step in seconds, and the format expected for them.
void TrendLabelsTest::TickFormatShowsWhatChangesInTheView_data() {
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<double>("tickStep");
    QTest::addColumn<QString>("format");
    QTest::newRow("within an hour")
        << Utc(2026, 3, 15, 22) << Utc(2026, 3, 15, 23) << 600.0 << "hh:mm";
    QTest::newRow("ticks closer than a minute")
        << Utc(2026, 3, 15, 22) << Utc(2026, 3, 15, 22, 5) << 30.0 << "hh:mm:ss";
    // A 150 s step puts ticks at half minutes such as 08:02:30, so seconds must show although the
    // view spans minutes.
    QTest::newRow("ticks 2.5 minutes apart")
        << Utc(2026, 3, 15, 8) << Utc(2026, 3, 15, 8, 15) << 150.0 << "hh:mm:ss";
    QTest::newRow("across midnight")
        << Utc(2026, 3, 15, 22) << Utc(2026, 3, 16, 2) << 3600.0 << "MM-dd hh:mm";
    QTest::newRow("months of one year")
        << Utc(2026, 1, 10, 0) << Utc(2026, 11, 10, 0) << 30 * 86400.0 << "MM-dd hh:mm";
    // 23:59:00.999 plus 59 s is 23:59:59.999, the year's last millisecond, so the view stays
    // inside 2026 and the year is left out.
    QTest::newRow("up to the last millisecond of the year")
        << Utc(2026, 1, 1, 0) << Utc(2026, 12, 31, 23, 59, 999) + 59 << 30 * 86400.0
        << "MM-dd hh:mm";
    QTest::newRow("across a new year")
        << Utc(2025, 12, 31, 22) << Utc(2026, 1, 1, 2) << 3600.0 << "yyyy-MM-dd hh:mm";
    QTest::newRow("over several years")
        << Utc(2024, 3, 1, 0) << Utc(2027, 3, 1, 0) << 180 * 86400.0 << "yyyy-MM-dd hh:mm";
    // The lower bound is -3600 s, so negative keys before the epoch are covered too.
    QTest::newRow("across the new year of 1970")
        << Utc(1969, 12, 31, 23) << Utc(1970, 1, 1, 1) << 600.0 << "yyyy-MM-dd hh:mm";
    QTest::newRow("across a new year, ticks closer than a minute")
        << Utc(2025, 12, 31, 23, 59) << Utc(2026, 1, 1, 0, 1) << 10.0 << "yyyy-MM-dd hh:mm:ss";
}

void TrendLabelsTest::TickFormatShowsWhatChangesInTheView() {
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(double, tickStep);
    QFETCH(QString, format);
    QCOMPARE(TimeTickFormat(lower, upper, tickStep), format);
}

QTEST_MAIN(TrendLabelsTest)
#include "trend_labels_test.moc"
