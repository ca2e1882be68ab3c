// The views of the load as a whole: the Passes list of a load of three files, the Limit events
// list of the sample pass (and of a live pass as it grows), "Go to time..." and the reception
// time beside the record counter.
#include <qcustomplot.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "decoding/kiss_deframer.h"
#include "decoding/layout/builtin_layout.h"
#include "tests/support/form1_load.h"
#include "tests/support/frame_builder.h"
#include "ui/chart/trend_chart.h"
#include "ui/form1.h"
#include "ui/go_to_time.h"
#include "ui/limit_events_window.h"
#include "ui/live_controller.h"
#include "ui/load_timeline.h"
#include "ui/passes_window.h"
#include "ui/record_view.h"
#include "ui/status_line.h"

using veltara::testing::LoadAndWait;
using veltara::testing::WaitForDialogToClose;
using veltara::ui::Form1;
using veltara::ui::LimitEventsWindow;
using veltara::ui::PassesModel;
using veltara::ui::PassesWindow;
namespace fb = veltara::testing;

namespace {

constexpr std::size_t kSolarV3Position = 28;
constexpr std::size_t kBattVoltPosition = 32;

fb::Bytes Telemetry(std::uint16_t solarV3, std::uint16_t battVolt = 7800) {
    return fb::TelemetryFrame()
        .Put16(kSolarV3Position, solarV3)
        .Put16(kBattVoltPosition, battVolt)
        .Kissed();
}

// A time-stamp frame: command byte 9, then the logger's text.
fb::Bytes Stamp(std::string_view text) {
    fb::Bytes raw{0x09};
    raw.insert(raw.end(), text.begin(), text.end());
    return fb::Kiss(raw);
}

QByteArray Bytes(const fb::Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

// Three files (loaded in the order of their names) of four passes; record k has Solar V3 = 10 k.
// - pass-1.kss: records 1-2 without any time stamp: a pass without times;
// - pass-2.kss starts without a stamp carried over (pass-1.kss had none): a new pass, records
//   3-4; the reception time then jumps by 25 minutes: a new pass, records 5-6;
// - pass-3.kss begins with record 7 under the stamp carried over from pass-2.kss (the same pass
//   as 5-6), then jumps to the next day: records 8-9.
class ThreeFiles {
  public:
    ThreeFiles() {
        paths = {dir.filePath(QStringLiteral("pass-1.kss")),
                 dir.filePath(QStringLiteral("pass-2.kss")),
                 dir.filePath(QStringLiteral("pass-3.kss"))};
        fb::WriteFile(paths[0].toStdString(), fb::Concat({Telemetry(10), Telemetry(20)}));
        fb::WriteFile(paths[1].toStdString(),
                      fb::Concat({Stamp("2026-03-14 08:15:02.250 UTC"), Telemetry(30),
                                  Stamp("2026-03-14 08:15:12 UTC"), Telemetry(40),
                                  Stamp("2026-03-14 08:40:00 UTC"), Telemetry(50),
                                  Stamp("2026-03-14 08:41:00 UTC"), Telemetry(60)}));
        fb::WriteFile(paths[2].toStdString(),
                      fb::Concat({Telemetry(70), Stamp("2026-03-15 10:00:00 UTC"), Telemetry(80),
                                  Stamp("2026-03-15 10:05:30 UTC"), Telemetry(90)}));
    }
    QTemporaryDir dir;
    QStringList paths;
};

// A program folder with the given limits.ini (none when empty).
class Program {
  public:
    explicit Program(const QByteArray& limits = {}) {
        if (!limits.isEmpty()) {
            QFile file(dir.filePath(QStringLiteral("limits.ini")));
            if (file.open(QIODevice::WriteOnly)) {
                file.write(limits);
            }
        }
        QFile conf(dir.filePath(QStringLiteral("conf.ini")));
        if (conf.open(QIODevice::WriteOnly)) {
            conf.write("LOG_PATH = logs\n");
        }
    }
    QTemporaryDir dir;
};

// The window of a program folder with the given limits.ini (none when empty).
struct ProgramWindow {
    explicit ProgramWindow(const QByteArray& limits = {}) : program(limits) {}

    // Shows the window; false when it never came up.
    bool Show() {
        form.show();
        return QTest::qWaitForWindowExposed(&form);
    }

    Program program;
    Form1 form{program.dir.path()};
};

// The same without limits.ini, and the three files for it to load (which outlive the window).
struct ThreeFileWindow {
    bool Show() { return window.Show(); }
    // Loads the three files; false when the load did not end.
    bool Load() { return LoadAndWait(form, files.paths); }

    ThreeFiles files;
    ProgramWindow window;
    Form1& form = window.form;
};

QString Cell(const QTableView* table, int row, int column) {
    return table->model()->index(row, column).data().toString();
}

QStringList Row(const QTableView* table, int row) {
    QStringList cells;
    for (int column = 0; column < table->model()->columnCount(); ++column) {
        cells.append(Cell(table, row, column));
    }
    return cells;
}

void ClickRow(QTableView* table, int row) {
    const QRect cell = table->visualRect(table->model()->index(row, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
}

// Runs act on the Go to time dialog as soon as it is up.
void WhenGoToTimeOpens(std::function<void(QInputDialog*)> act) {
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (dialog != nullptr && dialog->objectName() == QStringLiteral("GoToTime")) {
            poll->stop();
            poll->deleteLater();
            act(dialog);
        }
    });
    poll->start();
}

// Types text into the Go to time dialog and accepts it.
void TypeTime(const QString& text) {
    WhenGoToTimeOpens([text](QInputDialog* dialog) {
        dialog->setTextValue(text);
        dialog->accept();
    });
}

}  // namespace

class ViewsTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void PassesListOfAThreeFileLoad();
    void ChartThisPassZoomsTheChart();
    void TheRecordTimeStandsBesideTheCounter();
    void ParseUtcTimeTakesTheDialogsForms();
    void GoToTimeFindsTheFirstRecordAtOrAfter();
    void LimitEventsOfTheSample();
    void WithoutLimitsTheEventsWindowSaysSo();
    void ALiveExcursionAppearsAsItStarts();
    void WindowsOpenBesideTheMainOneAndStayOnTheScreen();
    void BuiltInLayoutGivesTheRecordViewsTexts();
};

void ViewsTest::initTestCase() {
    QCoreApplication::setOrganizationName(QStringLiteral("veltara-test"));
    QCoreApplication::setApplicationName(QStringLiteral("views-test"));
}

void ViewsTest::PassesListOfAThreeFileLoad() {
    ThreeFileWindow w;
    Form1& form = w.form;
    QVERIFY(w.Show());
    // Every block of the load reported: the list is built while the files come.
    form.SetLoadProgressInterval(std::chrono::milliseconds(0));
    QVERIFY(form.Elements().viewMenu->actions().contains(form.PassesAction()));
    QCOMPARE(form.PassesAction()->text(), QStringLiteral("Passes"));
    // Open before the load: the list grows with it.
    PassesWindow* window = form.ShowPasses();
    QVERIFY(window->isVisible());
    QCOMPARE(window->Summary()->text(), QStringLiteral("No records loaded"));
    QVERIFY(w.Load());

    // The list takes in the last records from the event loop once the load has ended.
    QTableView* table = window->Table();
    QTRY_COMPARE(table->model()->rowCount(), 4);
    QCOMPARE(table->model()->headerData(PassesModel::Start, Qt::Horizontal).toString(),
             QStringLiteral("Start (UTC)"));
    // Pass, start, end, duration, records, first and last record, minimum and maximum of the
    // charted quantity (Solar V3 after a load).
    QCOMPARE(Row(table, 0), QStringList({"1", "", "", "", "2", "1", "2", "10", "20"}));
    QCOMPARE(Row(table, 1), QStringList({"2", "2026-03-14 08:15:02", "2026-03-14 08:15:12",
                                         "0:00:09", "2", "3", "4", "30", "40"}));
    QCOMPARE(Row(table, 2), QStringList({"3", "2026-03-14 08:40:00", "2026-03-14 08:41:00",
                                         "0:01:00", "3", "5", "7", "50", "70"}));
    QCOMPARE(Row(table, 3), QStringList({"4", "2026-03-15 10:00:00", "2026-03-15 10:05:30",
                                         "0:05:30", "2", "8", "9", "80", "90"}));
    QCOMPARE(window->Summary()->text(),
             QStringLiteral("4 passes, 9 records - minimum and maximum of Solar V3 (mV)"));

    // A click goes to the pass's first record.
    ClickRow(table, 2);
    QCOMPARE(form.Elements().recordScroll->value(), 5);
    QCOMPARE(form.Elements().recordCounter->text(), QStringLiteral("#5 / 9"));
    ClickRow(table, 0);
    QCOMPARE(form.Elements().recordScroll->value(), 1);
    // The row's menu pops up without an event loop of its own; its entry goes there as well.
    const QRect third = table->visualRect(table->model()->index(2, 0));
    emit table->customContextMenuRequested(third.center());
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(menu != nullptr);
    QCOMPARE(menu->actions().front()->text(), QStringLiteral("Go to first record"));
    menu->actions().front()->trigger();
    menu->close();
    QCOMPARE(form.Elements().recordScroll->value(), 5);
    ClickRow(table, 0);
    QCOMPARE(form.Elements().recordScroll->value(), 1);

    // Another quantity charted: its extremes per pass.
    QTest::mouseClick(form.Elements().fieldButtons[7], Qt::LeftButton);  // Batt Volt, 7800 everywhere
    QCOMPARE(Cell(table, 3, PassesModel::Min), QStringLiteral("7800"));
    QCOMPARE(Cell(table, 3, PassesModel::Max), QStringLiteral("7800"));
    QVERIFY(window->Summary()->text().endsWith(QStringLiteral("Batt Volt (mV)")));

    // A reload lists the same passes again, not twice, with the quantity charted before.
    form.ReloadCaptureFiles();
    QVERIFY(veltara::testing::WaitForLoad(form));
    QTRY_COMPARE(table->model()->rowCount(), 4);
    QCOMPARE(Row(table, 2), QStringList({"3", "2026-03-14 08:40:00", "2026-03-14 08:41:00",
                                         "0:01:00", "3", "5", "7", "7800", "7800"}));
    QVERIFY(LoadAndWait(form, {w.files.paths[2]}));
    // A load of the last file alone: its first record, before any stamp, stays in the pass of
    // the records after it.
    QTRY_COMPARE(table->model()->rowCount(), 1);
    QCOMPARE(Row(table, 0), QStringList({"1", "2026-03-15 10:00:00", "2026-03-15 10:05:30",
                                         "0:05:30", "3", "1", "3", "70", "90"}));
}

void ViewsTest::ChartThisPassZoomsTheChart() {
    ThreeFileWindow w;
    Form1& form = w.form;
    QVERIFY(w.Show());
    form.SetTimeAxis(false);
    QVERIFY(w.Load());
    PassesWindow* window = form.ShowPasses();
    QTableView* table = window->Table();
    QVERIFY(!window->ChartButton()->isEnabled());  // nothing chosen yet

    // On the record axis: the bars of the pass's records (5-7), whole, around their middle;
    // the chart shows at least four records.
    ClickRow(table, 2);
    QVERIFY(window->ChartButton()->isEnabled());
    QTest::mouseClick(window->ChartButton(), Qt::LeftButton);
    QCOMPARE(form.Chart().VisibleRange().lower, 4.0);
    QCOMPARE(form.Chart().VisibleRange().upper, 8.0);
    // The whole load, then the first pass again (records 1-2): from the left edge on.
    form.Chart().ShowAll();
    QVERIFY(window->ChartRow(0));
    QCOMPARE(form.Chart().VisibleRange().lower, 0.5);
    QCOMPARE(form.Chart().VisibleRange().upper, 4.5);

    // On the time axis: its reception times, with a little room; a pass without times cannot
    // be placed, which the window says, and the chart stays.
    form.SetTimeAxis(true);
    QVERIFY(window->ChartRow(3));
    const double start = 1773568800.0;  // 2026-03-15 10:00:00 UTC
    QVERIFY(form.Chart().VisibleRange().lower < start);
    QVERIFY(form.Chart().VisibleRange().lower > start - 60);
    QVERIFY(form.Chart().VisibleRange().upper > start + 330);
    QVERIFY(form.Chart().VisibleRange().upper < start + 390);
    const auto before = form.Chart().VisibleRange();
    QVERIFY(!window->ChartRow(0));
    QCOMPARE(form.Chart().VisibleRange(), before);
    QVERIFY(window->Summary()->text().endsWith(
        QStringLiteral("Pass 1 has no reception time to place on the time axis")));
    form.SetTimeAxis(false);
}

void ViewsTest::TheRecordTimeStandsBesideTheCounter() {
    ThreeFileWindow w;
    QVERIFY(w.Show());
    const auto& e = w.form.Elements();
    QVERIFY(w.Load());
    struct Case {
        int record;
        QString text;
        QString tipHas;
    };
    const Case cases[] = {
        {1, QStringLiteral("no time"), QStringLiteral("came before any time stamp")},
        {3, QStringLiteral("08:15:02 UTC"), QStringLiteral("2026-03-14 08:15:02.250 UTC")},
        {7, QStringLiteral("08:41:00 UTC"), QStringLiteral("2026-03-14 08:41:00 UTC")},
        {9, QStringLiteral("10:05:30 UTC"), QStringLiteral("2026-03-15 10:05:30 UTC")},
    };
    for (const Case& c : cases) {
        e.recordScroll->setValue(c.record);
        QCOMPARE(e.recordTime->text(), c.text);
        QVERIFY2(e.recordTime->toolTip().contains(c.tipHas), qPrintable(e.recordTime->toolTip()));
    }
    // Left of the counter, the status line left of it; nothing overlaps and the whole time fits.
    QVERIFY(e.recordTime->isVisible());
    QCOMPARE(e.recordTime->geometry().right() + 1, e.recordCounter->geometry().left());
    QVERIFY(e.statusLine->geometry().right() <= e.recordTime->geometry().left());
    QVERIFY(e.recordTime->fontMetrics().horizontalAdvance(e.recordTime->text()) <=
            e.recordTime->contentsRect().width());
}

void ViewsTest::ParseUtcTimeTakesTheDialogsForms() {
    struct Case {
        const char* text;
        std::optional<std::int64_t> want;
    };
    const std::int64_t at0815 = 1773476100000;  // 2026-03-14 08:15:00 UTC
    const Case cases[] = {
        {"2026-03-14 08:15", at0815},
        {"2026-03-14 08:15:02", at0815 + 2000},
        {"2026-03-14T08:15:02", at0815 + 2000},
        {"  2026-03-14   08:15  ", at0815},
        {"1970-01-01 00:00:00", 0},
        {"2026-03-14 8:15", std::nullopt},
        {"2026-03-14", at0815 - (8 * 60 + 15) * 60000},
        {"2026-02-30 08:15", std::nullopt},
        {"2026-03-14 24:00", std::nullopt},
        {"2026-03-14 08:15:60", at0815 + 60000},  // a leap second, as stamps read it
        {"14.03.2026 08:15", std::nullopt},
        {"2026-03-14 08:15 UTC", at0815},
        {"2026-03-14 08:15:61", std::nullopt},
        {"2026-03-14 08:15 CET", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        QCOMPARE(veltara::ui::ParseUtcTime(QString::fromLatin1(c.text)), c.want);
    }
}

void ViewsTest::GoToTimeFindsTheFirstRecordAtOrAfter() {
    ThreeFileWindow w;
    Form1& form = w.form;
    QVERIFY(w.Show());
    const auto& e = form.Elements();
    QCOMPARE(form.GoToTimeAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_T));
    QCOMPARE(form.GoToTimeAction()->text(), QStringLiteral("Go to time..."));
    QVERIFY(w.Load());

    struct Case {
        const char* typed;
        int record;  // where the view is afterwards
        const char* status;
    };
    const Case cases[] = {
        // Before the first time of the load: the first record with a time.
        {"2026-03-14 08:00", 3, "Record 3, the first received at or after 2026-03-14 08:00:00 UTC"},
        // Exactly a record's time.
        {"2026-03-14 08:15:12", 4,
         "Record 4, the first received at or after 2026-03-14 08:15:12 UTC"},
        // Between passes: the first of the next.
        {"2026-03-14 08:20", 5, "Record 5, the first received at or after 2026-03-14 08:20:00 UTC"},
        // Two records share the time: the first of them.
        {"2026-03-14 08:41", 6, "Record 6, the first received at or after 2026-03-14 08:41:00 UTC"},
        {"2026-03-15 10:00:01", 9,
         "Record 9, the first received at or after 2026-03-15 10:00:01 UTC"},
        // After the last: the view stays where it was, the status says so.
        {"2026-03-15 10:05:31", 9,
         "No record at or after 2026-03-15 10:05:31 UTC: the last was received at "
         "2026-03-15 10:05:30 UTC"},
    };
    e.recordScroll->setValue(1);
    for (const Case& c : cases) {
        TypeTime(QString::fromLatin1(c.typed));
        form.GoToTimeAction()->trigger();
        QVERIFY(WaitForDialogToClose());
        QCOMPARE(e.recordScroll->value(), c.record);
        QCOMPARE(e.statusLine->text(), QString::fromLatin1(c.status));
    }

    // A time of day alone is taken on the day of the record shown, which the status names.
    const struct {
        int shown;
        const char* typed;
        int record;
        const char* status;
    } ofDay[] = {
        {5, "08:15", 3,
         "Record 3, the first received at or after 2026-03-14 08:15:00 UTC (08:15 taken on "
         "2026-03-14, the day of record 5)"},
        {8, "10:00:01", 9,
         "Record 9, the first received at or after 2026-03-15 10:00:01 UTC (10:00:01 taken on "
         "2026-03-15, the day of record 8)"},
        // The record shown has no time: the first day of the load.
        {1, "08:40", 5,
         "Record 5, the first received at or after 2026-03-14 08:40:00 UTC (08:40 taken on "
         "2026-03-14, the first day of the load)"},
    };
    for (const auto& c : ofDay) {
        e.recordScroll->setValue(c.shown);
        TypeTime(QString::fromLatin1(c.typed));
        form.GoToTimeAction()->trigger();
        QVERIFY(WaitForDialogToClose());
        QCOMPARE(e.recordScroll->value(), c.record);
        QCOMPARE(e.statusLine->text(), QString::fromLatin1(c.status));
    }

    // The dialog starts from the time of the record shown; a text that is no time asks again.
    e.recordScroll->setValue(8);
    QString offered;
    QString askedAgain;
    WhenGoToTimeOpens([&](QInputDialog* dialog) {
        offered = dialog->textValue();
        dialog->setTextValue(QStringLiteral("8:15"));
        dialog->accept();
        WhenGoToTimeOpens([&](QInputDialog* again) {
            askedAgain = again->labelText();
            again->reject();
        });
    });
    form.GoToTime();
    QTRY_VERIFY(!askedAgain.isEmpty());
    QVERIFY(WaitForDialogToClose());
    QCOMPARE(offered, QStringLiteral("2026-03-15 10:00:00"));
    QVERIFY2(askedAgain.startsWith(QStringLiteral("\"8:15\" is not a time.")),
             qPrintable(askedAgain));
    QCOMPARE(e.recordScroll->value(), 8);
}

void ViewsTest::LimitEventsOfTheSample() {
    QFile limits(QStringLiteral(VELTARA_SAMPLES_DIR "/limits.ini"));
    QVERIFY(limits.open(QIODevice::ReadOnly));
    ProgramWindow w(limits.readAll());
    Form1& form = w.form;
    QVERIFY(w.Show());
    QCOMPARE(form.LimitEventsAction()->text(), QStringLiteral("Limit events"));
    QVERIFY(LoadAndWait(form, {QStringLiteral(VELTARA_SAMPLES_DIR "/pass-sample.kss")}));
    LimitEventsWindow* window = form.ShowLimitEvents();
    QTableView* table = window->Table();
    // The excursions that `veltara-tlm events --limits samples/limits.ini` lists for the sample.
    QCOMPARE(table->model()->rowCount(), 7);
    QCOMPARE(Row(table, 0), QStringList({"Batt Volt", "yellow-low", "68", "2026-03-16 08:20:44",
                                         "95", "2026-03-16 08:25:14", "28", "7557 mV"}));
    QCOMPARE(Row(table, 2), QStringList({"Temp BC3", "yellow-high", "174", "2026-03-16 08:38:25",
                                         "200", "2026-03-16 08:42:44 (open)", "27", "31 C"}));
    QCOMPARE(Row(table, 6), QStringList({"Temp BC1", "yellow-high", "199", "2026-03-16 08:42:33",
                                         "200", "2026-03-16 08:42:44 (open)", "2", "29 C"}));
    // The newest of the events still going on at the last record.
    QCOMPARE(window->Summary()->text(),
             QStringLiteral("7 limit events - at the last record: Temp BC1 yellow-high since "
                            "08:42:33 UTC"));
    // The state in its colour, as the value box shows it.
    const QColor colour = table->model()->index(0, 1).data(Qt::ForegroundRole).value<QColor>();
    QCOMPARE(colour, QColor(176, 112, 0));

    // A click goes to the event's first record.
    const int last = table->model()->rowCount() - 1;
    ClickRow(table, last);
    QCOMPARE(form.Elements().recordScroll->value(), Cell(table, last, 2).toInt());
    ClickRow(table, 0);
    QCOMPARE(form.Elements().recordScroll->value(), Cell(table, 0, 2).toInt());

    // The chart moves to the event's records (68-95 and 174-200): at the same zoom where they
    // fit, else zoomed out to them.
    form.SetTimeAxis(false);
    const auto inView = [&form](double firstRecord, double lastRecord) {
        const QCPRange view = form.Chart().VisibleRange();
        return view.lower <= firstRecord - 0.5 && lastRecord + 0.5 <= view.upper;
    };
    form.Chart().ShowRange(150.5, 190.5);
    ClickRow(table, 0);
    QVERIFY(inView(68, 95));
    QCOMPARE(form.Chart().VisibleRange().size(), 40.0);
    form.Chart().ShowRange(0.5, 10.5);
    ClickRow(table, 2);
    QVERIFY(inView(174, 200));
    // On the time axis too.
    form.SetTimeAxis(true);
    form.Chart().ShowRange(form.Chart().KeyOfRow(150), form.Chart().KeyOfRow(190));
    ClickRow(table, 0);
    const QCPRange view = form.Chart().VisibleRange();
    QVERIFY(view.lower <= form.Chart().KeyOfRow(68) && form.Chart().KeyOfRow(95) <= view.upper);
    form.SetTimeAxis(false);
}

void ViewsTest::WithoutLimitsTheEventsWindowSaysSo() {
    ThreeFileWindow w;
    QVERIFY(w.Load());
    LimitEventsWindow* window = w.form.ShowLimitEvents();
    QCOMPARE(window->Table()->model()->rowCount(), 0);
    QVERIFY2(window->Summary()->text().startsWith(QStringLiteral("No limits loaded")),
             qPrintable(window->Summary()->text()));
}

void ViewsTest::ALiveExcursionAppearsAsItStarts() {
    ProgramWindow w("Batt Volt = 7000, 7200, 8300, 8400\n");
    Form1& form = w.form;
    QVERIFY(w.Show());
    LimitEventsWindow* events = form.ShowLimitEvents();
    PassesWindow* passes = form.ShowPasses();
    QAbstractItemModel* rows = events->Table()->model();

    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    form.LivePass().ConnectTo(QStringLiteral("127.0.0.1"), server.serverPort());
    QTRY_VERIFY(server.hasPendingConnections());
    QTcpSocket* modem = server.nextPendingConnection();
    // The newest open event has its own place in the status line, its start in the tooltip.
    const auto* limits =
        form.Elements().statusLine->findChild<veltara::ui::StatusPlace*>(QStringLiteral("LimitsPlace"));
    QVERIFY(limits != nullptr);

    // In range: no event.
    modem->write(Bytes(fb::Concat({Stamp("2026-03-14 08:31:00 UTC"), Telemetry(1, 7500)})));
    QTRY_COMPARE(form.Store().RecordCount(), std::size_t{1});
    QTRY_COMPARE(passes->Table()->model()->rowCount(), 1);
    QCOMPARE(rows->rowCount(), 0);
    QVERIFY(limits->isHidden());

    // Below yellow: the event is listed as it starts and the status names it.
    modem->write(Bytes(fb::Concat({Stamp("2026-03-14 08:31:02 UTC"), Telemetry(2, 7100)})));
    QTRY_COMPARE(rows->rowCount(), 1);
    QCOMPARE(Row(events->Table(), 0),
             QStringList({"Batt Volt", "yellow-low", "2", "2026-03-14 08:31:02", "2",
                          "2026-03-14 08:31:02 (open)", "1", "7100 mV"}));
    QTRY_COMPARE(limits->text(), QStringLiteral("Batt Volt yellow-low"));
    QVERIFY2(
        limits->toolTip().startsWith(QStringLiteral("Batt Volt yellow-low since 08:31:02 UTC")),
        qPrintable(limits->toolTip()));

    // Worse: a red event follows; the status names the newest.
    modem->write(Bytes(fb::Concat({Stamp("2026-03-14 08:31:05 UTC"), Telemetry(3, 6900),
                                   Stamp("2026-03-14 08:31:06 UTC"), Telemetry(4, 6800)})));
    QTRY_COMPARE(rows->rowCount(), 2);
    QTRY_COMPARE(form.Store().RecordCount(), std::size_t{4});
    QTRY_COMPARE(Cell(events->Table(), 1, 7), QStringLiteral("6800 mV"));
    QCOMPARE(Cell(events->Table(), 0, 5), QStringLiteral("2026-03-14 08:31:02"));  // ended
    QTRY_COMPARE(limits->text(), QStringLiteral("Batt Volt red-low"));
    QVERIFY2(limits->toolTip().startsWith(QStringLiteral("Batt Volt red-low since 08:31:05 UTC")),
             qPrintable(limits->toolTip()));
    QVERIFY(events->Summary()->text().endsWith(
        QStringLiteral("at the last record: Batt Volt red-low since 08:31:05 UTC")));
    // The pass grows with the session.
    QTRY_COMPARE(Cell(passes->Table(), 0, PassesModel::Records), QStringLiteral("4"));
    QCOMPARE(Cell(passes->Table(), 0, PassesModel::End), QStringLiteral("2026-03-14 08:31:06"));

    // Back in range: the event ends, and the status no longer names one.
    modem->write(Bytes(fb::Concat({Stamp("2026-03-14 08:31:08 UTC"), Telemetry(5, 7500)})));
    QTRY_COMPARE(form.Store().RecordCount(), std::size_t{5});
    QTRY_VERIFY(limits->isHidden());
    QCOMPARE(rows->rowCount(), 2);
    QCOMPARE(Cell(events->Table(), 1, 5), QStringLiteral("2026-03-14 08:31:06"));
    form.LivePass().Disconnect();
}

// Passes and Limit events open beside the main window, whole on the screen and wide enough
// for every column; where there is no room beside it, below its menus. The frame log never
// grows the main window past the screen. Run on a 1920 x 1080 screen (ui_views_1080).
void ViewsTest::WindowsOpenBesideTheMainOneAndStayOnTheScreen() {
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    if (room.width() < 1600 || room.height() < 1000) {
        QSKIP("needs a screen of 1920 x 1080 (the ui_views_1080 run)");
    }
    QFile limitsFile(QStringLiteral(VELTARA_SAMPLES_DIR "/limits.ini"));
    QVERIFY(limitsFile.open(QIODevice::ReadOnly));
    const QByteArray limits = limitsFile.readAll();
    const QString sample = QStringLiteral(VELTARA_SAMPLES_DIR "/pass-sample.kss");
    const auto columnsWhole = [](const QTableView* table) {
        const int last = table->model()->columnCount() - 1;
        return table->columnViewportPosition(last) + table->columnWidth(last) <=
               table->viewport()->width();
    };
    {
        // At the top left corner of the screen: beside it, to the right.
        ProgramWindow w(limits);
        Form1& form = w.form;
        QVERIFY(w.Show());
        form.move(room.topLeft());
        QTRY_COMPARE(form.frameGeometry().topLeft(), room.topLeft());
        QVERIFY(LoadAndWait(form, {sample}));
        for (QWidget* window : {static_cast<QWidget*>(form.ShowPasses()),
                                static_cast<QWidget*>(form.ShowLimitEvents())}) {
            QVERIFY(QTest::qWaitForWindowExposed(window));
            QVERIFY2(room.contains(window->frameGeometry()), window->objectName().toLatin1());
            QVERIFY2(!window->frameGeometry().intersects(form.frameGeometry()),
                     window->objectName().toLatin1());
        }
        QTRY_VERIFY(columnsWhole(form.ShowPasses()->Table()));
        QTRY_VERIFY(columnsWhole(form.ShowLimitEvents()->Table()));
        // The screen as the operator sees it, when the environment names a folder.
        if (const QByteArray folder = qgetenv("VELTARA_SCREENSHOT_DIR"); !folder.isEmpty()) {
            QTest::qWait(300);
            QGuiApplication::primaryScreen()->grabWindow(0).save(
                QDir(QString::fromLocal8Bit(folder)).filePath(QStringLiteral("view-windows.png")));
        }
    }
    {
        // As wide as the screen, at its top: over it, below its menus, on the screen.
        ProgramWindow w(limits);
        Form1& form = w.form;
        QVERIFY(w.Show());
        form.setGeometry(room.adjusted(8, 40, -8, -200));
        QVERIFY(LoadAndWait(form, {sample}));
        PassesWindow* passes = form.ShowPasses();
        QVERIFY(QTest::qWaitForWindowExposed(passes));
        QVERIFY(room.contains(passes->frameGeometry()));
        QVERIFY(passes->frameGeometry().top() >=
                form.centralWidget()->mapToGlobal(QPoint(0, 0)).y());

        // The frame log: the window grows only as far as the screen's bottom.
        form.setGeometry(QRect(room.left() + 20, room.top() + 200, 1100, 800));
        QTRY_COMPARE(form.height(), 800);
        form.SetFrameLogShown(true);
        QTRY_VERIFY(form.Elements().hexLog->isVisible());
        QVERIFY2(
            form.frameGeometry().bottom() <= room.bottom(),
            qPrintable(
                QStringLiteral("%1 > %2").arg(form.frameGeometry().bottom()).arg(room.bottom())));
        QVERIFY(form.frameGeometry().top() >= room.top());
        QVERIFY(form.Elements().hexLog->height() > 100);
    }
}

// The texts that the record view shows come out the same through the built-in layout: every
// frame of the sample pass, and frames of all zeros and all ones, with either separator.
void ViewsTest::BuiltInLayoutGivesTheRecordViewsTexts() {
    namespace layout = veltara::decoding::layout;
    using veltara::testing::Bytes;
    using veltara::testing::TelemetryFrame;
    const layout::Layout& builtIn = layout::BuiltInLayout();
    const layout::FrameType& type = builtIn.frameTypes.at(0);
    const layout::FrameDecoder decoder(type);
    QFile file(QStringLiteral(VELTARA_SAMPLES_DIR "/pass-sample.kss"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    std::vector<Bytes> frames = {TelemetryFrame(82, "NOCALL", 0, 0x00).Raw(),
                                 TelemetryFrame(82, "NOCALL", 0, 0xFF).Raw()};
    veltara::decoding::KissDeframer deframer;
    deframer.Feed(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                            static_cast<std::size_t>(bytes.size())),
                  [&](const veltara::decoding::KissFrame& f) {
                      if (layout::Match(builtIn, f.bytes).frameType) {
                          frames.emplace_back(f.bytes.begin(), f.bytes.end());
                      }
                  });
    QCOMPARE_GT(frames.size(), std::size_t{100});
    for (const Bytes& frame : frames) {
        const std::vector<double> values = decoder.Decode(frame);
        for (int n = 0; n < veltara::decoding::kFieldCount; ++n) {
            const auto k = static_cast<std::size_t>(n);
            for (const char separator : {'.', ','}) {
                const auto shown = veltara::ui::FieldValueText(n, values[k], separator);
                const auto text = layout::ValueText(type.quantities[k], values[k], separator);
                QVERIFY(shown && text);
                QCOMPARE(QString::fromStdString(*text), *shown);
            }
        }
    }
}

QTEST_MAIN(ViewsTest)
#include "views_test.moc"
