// The main window driven as an operator drives it: loads through the Open dialog, the command
// line path and dropped files, the record view, field selection, the chart, the frame log.
#include <qcustomplot.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <stdexcept>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include "decoding/conversions.h"
#include "loading/capture_loader.h"
#include "tests/support/form1_load.h"
#include "tests/support/frame_builder.h"
#include "ui/chart/chart_panel.h"
#include "ui/chart/trend_chart.h"
#include "ui/form1.h"
#include "ui/form1_layout.h"
#include "ui/hex_log_model.h"
#include "ui/load_controller.h"
#include "ui/record_view.h"
#include "ui/status_line.h"

using veltara::testing::ClosedGate;
using veltara::testing::LoadAndWait;
using veltara::testing::StartGatedLoad;
using veltara::testing::WaitForDialogToClose;
using veltara::testing::WaitForLoad;
using veltara::ui::Form1;
using veltara::ui::Form1Elements;
namespace fb = veltara::testing;
namespace decoding = veltara::decoding;

namespace {

const QColor kYellow(255, 255, 192);
const QColor kWhite(255, 255, 255);
const QColor kDesign(240, 240, 240);

struct Values {
    std::uint32_t timeHundredths = 0;
    std::uint16_t solarV3 = 0;
    std::uint8_t channelStat = 0;
    std::uint32_t bytesRx = 0;
};

fb::Bytes Telemetry(const Values& v) {
    return fb::TelemetryFrame()
        .Put32(19, v.timeHundredths)
        .Put8(23, 0xA5)
        .Put16(28, v.solarV3)
        .Put8(66, v.channelStat)
        .Put32(75, v.bytesRx)
        .Kissed();
}

// A time-stamp frame: command byte 9, then the logger's text.
fb::Bytes Stamp(std::string_view text) {
    fb::Bytes raw{0x09};
    raw.insert(raw.end(), text.begin(), text.end());
    return fb::Kiss(raw);
}

// Two capture files: "A.kss" with three records, "b.kss" with two.
class Captures {
  public:
    Captures() {
        A = dir.filePath(QStringLiteral("A.kss"));
        b = dir.filePath(QStringLiteral("b.kss"));
        fb::WriteFile(A.toStdString(), fb::Concat({Stamp("2026-03-14 08:15:02.250 UTC;437.425 MHz"),
                                                   Telemetry({12550, 4100, 5, 1}),
                                                   Telemetry({8640050, 4200, 0xA5, 2}),
                                                   Telemetry({0, 4300, 255, 3000000000u})}));
        // b's first frame comes before any time stamp of its own; its last one has a time
        // stamp too short to label a chart row.
        fb::WriteFile(b.toStdString(),
                      fb::Concat({Telemetry({100, 4400, 1, 4}), Stamp("09:00:00 UTC"),
                                  Telemetry({200, 4500, 2, 5})}));
    }
    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir dir;
    QString A;
    QString b;
};

// Runs act on the file dialog as soon as it is up.
void WhenDialogOpens(std::function<void(QFileDialog*)> act) {
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            act(dialog);
        }
    });
    poll->start();
}

void ChooseInDialog(const QString& directory, const QString& typedNames) {
    WhenDialogOpens([directory, typedNames](QFileDialog* dialog) {
        dialog->setDirectory(directory);
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name != nullptr);
        name->setText(typedNames);
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

void CancelDialog() {
    WhenDialogOpens([](QFileDialog* dialog) { dialog->reject(); });
}

// The heights of the chart's bars, left to right.
QList<double> BarValues(const Form1& form) {
    QList<double> values;
    for (auto bar = form.Chart().Bars()->data()->constBegin();
         bar != form.Chart().Bars()->data()->constEnd(); ++bar) {
        values.append(bar->value);
    }
    return values;
}

QColor BoxColour(const QLineEdit* box) {
    return box->palette().color(QPalette::Base);
}

// A capture of count records; record k (1-based) has Solar V3 = k.
QString WriteRecords(const Captures& captures, const QString& name, int count) {
    const QString path = captures.dir.filePath(name);
    fb::Bytes bytes;
    for (int k = 1; k <= count; ++k) {
        const auto frame =
            Telemetry({static_cast<std::uint32_t>(k), static_cast<std::uint16_t>(k), 0, 0});
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    fb::WriteFile(path.toStdString(), bytes);
    return path;
}

// The position in a counter text "#12 / 400".
int CounterPosition(const QString& text) {
    return text.section(u' ', 0, 0).mid(1).toInt();
}

QString Dec(const char* text) {
    return QString::fromLatin1(text).replace(u'.', QChar(veltara::ui::LocaleDecimalSeparator()));
}

// A capture source that decodes its file, then throws what it is given: a load whose job fails
// after some records.
class ThrowingSource final : public veltara::loading::CaptureSource {
  public:
    ThrowingSource(QString path, std::function<void()> fail)
        : path_(std::move(path)), fail_(std::move(fail)) {}
    QString Name() const override { return path_; }
    veltara::loading::SourceResult DecodeInto(decoding::CaptureDecoder& decoder,
                                              const GoOn&) override {
        QFile file(path_);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            decoder.BeginFile();
            decoder.Feed(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                   static_cast<std::size_t>(bytes.size())));
        }
        fail_();
        return {};
    }

  private:
    QString path_;
    std::function<void()> fail_;
};

}  // namespace

class Form1Test : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void WindowLayout();
    void LimitsTintTheBoxesAndColourTheChart();
    void ChartClickShowsTheRecordAndTimeAxisIsRemembered();
    void StartsEmptyAndReadsConfIni();
    void LoadOfTwoFilesShowsRecordsChartAndSelection();
    void CtrlClickStacksQuantitiesThatLoadsKeep();
    void CancelReloadsAndFirstCancelChangesNothing();
    void LoadWithoutRecordsEmptiesTheView();
    void WhatIsNotARegularFileIsReportedAndTheRestLoads();
    void NameThatIsNotUtf8Opens();
    void CommandsWaitForARunningLoad();
    void TheWindowAnswersWhileALoadRunsAndStopEndsIt();
    void ALoadWhoseJobThrowsSaysWhyAndTheCommandsComeBack();
    void AWindowGoneMidLoadStopsTheLoad();
    void TheScrollBarKeepsTheKeyboardAcrossLoads();
    void LoadOfManyFilesChartsEveryRecordAlsoWhenStopped();
    void FrameLogGrowsTheWindowAndFollowsTheRecord();
    void DroppedFilesLoadLikeChosenOnes();
    void ClosingEndsTheProgramWithOtherWindowsOpen();
    void ValuesOfTheWidestFrameFitTheirBoxes();
    void CounterShowsWholeCountsAndTheStatusLineGivesWay();
    void PositionIsKeptAcrossALoadAndNeverMovesBack_data();
    void PositionIsKeptAcrossALoadAndNeverMovesBack();
    void KeyboardAndGoToRecordStepThroughRecords();
    void ReloadDecodesTheChoiceAgain();
    void OpenDialogStartsInTheLastCaptureFolder();
    void ResizedWindowGivesTheRoomToTheChartAndTheLog();
    void FrameLogListsAllFramesAndShowsTheClickedRecord();
    void TheChosenQuantityStaysWhenTheSameRecordsAreReadAgain();
    void TheScrollBarHasTheKeyboardAfterALoad();
    void WindowSizeAndPlaceAreRemembered();

  private:
    QTemporaryDir settings_;
};

void Form1Test::initTestCase() {
    // Remembered folders go to a settings file of the test's own.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_.path());
}

void Form1Test::init() {
    QSettings().remove(QStringLiteral("chart/timeAxis"));  // every test starts on the record axis
    QSettings().remove(QStringLiteral("window"));  // and with the window's default size and place
}

void Form1Test::LimitsTintTheBoxesAndColourTheChart() {
    Captures captures;
    {
        QFile limits(captures.Path("limits.ini"));
        QVERIFY(limits.open(QIODevice::WriteOnly));
        limits.write(
            "# Solar V3 of the five records: 4100 4200 4300 4400 4500\n"
            "Solar V3 = 4150, 4250, 4350, 4450\nBogus = 1\n");
    }
    Form1 form(captures.dir.path());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const Form1Elements& e = form.Elements();
    QVERIFY(e.statusLine->text().contains(
        QStringLiteral("limits.ini skipped line 3: unknown caption \"Bogus\"")));
    QCOMPARE(*form.Limits().Of(5).redHigh, 4450.0);

    QVERIFY(LoadAndWait(form, {captures.A, captures.b}));
    // The load's own status does not hide the problem: it stays marked, its lines in the tip.
    QCOMPARE(e.statusLine->text(), QDir::toNativeSeparators(captures.b));
    QVERIFY(!e.statusLine->LastingNote().isEmpty());
    QVERIFY(e.statusLine->toolTip().contains(
        QStringLiteral("limits.ini skipped line 3: unknown caption \"Bogus\"")));
    QCOMPARE(form.SelectedField(), 5);
    // A limit state shows as the box's border and text in the state's colour; the background
    // stays the selection's alone, so that neither is taken for the other.
    const QColor red(200, 0, 0);
    const QColor amber(176, 112, 0);
    const auto textColour = [](const QLineEdit* box) {
        return box->palette().color(QPalette::Text);
    };
    const auto selectedBoxes = [&e] {
        int count = 0;
        for (const QLineEdit* box : e.valueBoxes) {
            count += BoxColour(box) == kYellow ? 1 : 0;
        }
        return count;
    };
    const QColor plainText = QApplication::palette().color(QPalette::Text);
    struct Case {
        int record;
        QColor state;  // invalid: within the limits
        QString tip;
    };
    const Case cases[] = {
        {1, red, QStringLiteral("red-low: below 4150 mV")},
        {2, amber, QStringLiteral("yellow-low: below 4250 mV")},
        {3, QColor(), QString()},
        {4, amber, QStringLiteral("yellow-high: above 4350 mV")},
        {5, red, QStringLiteral("red-high: above 4450 mV")},
    };
    for (const Case& c : cases) {
        e.recordScroll->setValue(c.record);
        QCOMPARE(BoxColour(e.valueBoxes[5]), kYellow);  // selected, whatever its state
        QCOMPARE(selectedBoxes(), 1);
        QCOMPARE(textColour(e.valueBoxes[5]), c.state.isValid() ? c.state : plainText);
        QCOMPARE(e.valueBoxes[5]->styleSheet().contains(
                     QStringLiteral("border: 2px solid %1").arg(c.state.name())),
                 c.state.isValid());
        // Both the selector and the value box name the limit crossed.
        QCOMPARE(e.fieldButtons[5]->toolTip(),
                 veltara::ui::FieldToolTip(5) + (c.tip.isEmpty() ? QString() : u'\n' + c.tip));
        QCOMPARE(e.valueBoxes[5]->toolTip(),
                 c.tip.isEmpty() ? QString() : QStringLiteral("Solar V3 ") + c.tip);
        QCOMPARE(BoxColour(e.valueBoxes[7]), kWhite);  // no thresholds
        QCOMPARE(textColour(e.valueBoxes[7]), plainText);
        QCOMPARE(e.fieldButtons[7]->toolTip(), veltara::ui::FieldToolTip(7));
        QCOMPARE(e.valueBoxes[7]->toolTip(), QString());
    }
    // Another field selected: the state's border and text stay, the background is plain; the
    // selection's colour moves to the new box.
    QTest::mouseClick(e.fieldButtons[8], Qt::LeftButton);
    QCOMPARE(BoxColour(e.valueBoxes[5]), kWhite);
    QCOMPARE(textColour(e.valueBoxes[5]), red);
    QVERIFY(e.valueBoxes[5]->styleSheet().contains(QStringLiteral("border: 2px solid #c80000")));
    QCOMPARE(BoxColour(e.valueBoxes[8]), kYellow);
    QCOMPARE(selectedBoxes(), 1);
    // Back within the limits: the state's look goes.
    e.recordScroll->setValue(3);
    QCOMPARE(textColour(e.valueBoxes[5]), plainText);
    QVERIFY(e.valueBoxes[5]->styleSheet().isEmpty());
    QCOMPARE(e.valueBoxes[5]->toolTip(), QString());
    e.recordScroll->setValue(5);

    // The chart of Solar V3 draws the thresholds and colours the bars beyond them.
    QTest::mouseClick(e.fieldButtons[5], Qt::LeftButton);
    QCOMPARE(form.Chart().Limits().yellowLow, std::optional<double>(4250));
    const auto heights = [](const QCPBars* bars) {
        QList<double> values;
        for (const auto& bar : *bars->data()) {
            values.append(bar.value);
        }
        return values;
    };
    QCOMPARE(heights(form.Chart().BarsBeyond(true)), QList<double>({4100, 4500}));
    QCOMPARE(heights(form.Chart().BarsBeyond(false)), QList<double>({4200, 4400}));
    QCOMPARE(form.Chart().BarsBeyond(true)->brush().color(), QColor(210, 0, 0));
    // A field without thresholds colours nothing.
    QTest::mouseClick(e.fieldButtons[8], Qt::LeftButton);
    QCOMPARE(form.Chart().BarsBeyond(true)->data()->size(), 0);
    QCOMPARE(form.Chart().BarsBeyond(false)->data()->size(), 0);
}

void Form1Test::ChartClickShowsTheRecordAndTimeAxisIsRemembered() {
    Captures captures;
    {
        Form1 form(captures.dir.path());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const Form1Elements& e = form.Elements();
        QVERIFY(!form.TimeAxisAction()->isChecked());
        QCOMPARE(form.TimeAxisAction()->text(), QStringLiteral("Time axis"));
        QVERIFY(e.viewMenu->actions().contains(form.TimeAxisAction()));
        QVERIFY(LoadAndWait(form, {captures.A, captures.b}));

        // A click on record 4's bar shows record 4 and marks it.
        const auto click = [&](std::size_t record, double value) {
            const QPoint at(
                static_cast<int>(e.chartPlot->xAxis->coordToPixel(form.Chart().KeyOfRow(record))),
                static_cast<int>(e.chartPlot->yAxis->coordToPixel(value)));
            QTest::mouseClick(e.chartPlot, Qt::LeftButton, {}, at);
        };
        click(4, 4400);
        QCOMPARE(e.recordScroll->value(), 4);
        QCOMPARE(e.recordCounter->text(), QStringLiteral("#4 / 5"));
        QCOMPARE(e.valueBoxes[5]->text(), QStringLiteral("4400"));
        QCOMPARE(form.Chart().MarkedRow(), std::size_t{4});
        // The mark follows the scroll bar.
        e.recordScroll->setValue(2);
        QCOMPARE(form.Chart().MarkedRow(), std::size_t{2});

        // Over reception time: record 5's time stamp has no date, so it is left out.
        form.TimeAxisAction()->trigger();
        QVERIFY(form.Chart().TimeAxis());
        QCOMPARE(e.chartGroup->title(), QStringLiteral("Solar V3 (mV) - 1 record without time"));
        QCOMPARE(form.Chart().Bars()->data()->size(), 4);
        // Records 1-4 share one time stamp: one place on the axis, and the click picks the
        // record whose value is nearest the pointer.
        click(3, 4300);
        QCOMPARE(e.recordScroll->value(), 3);
        QVERIFY(QSettings().value(QStringLiteral("chart/timeAxis")).toBool());
    }
    {
        // Remembered by the next start; off again gives the record axis and the plain title.
        Form1 form(captures.dir.path());
        QVERIFY(form.TimeAxisAction()->isChecked());
        QVERIFY(form.Chart().TimeAxis());
        QVERIFY(LoadAndWait(form, {captures.A}));
        QCOMPARE(form.Elements().chartGroup->title(), QStringLiteral("Solar V3 (mV)"));
        form.TimeAxisAction()->trigger();
        QVERIFY(!form.Chart().TimeAxis());
        QCOMPARE(form.Chart().Bars()->data()->size(), 3);
        QVERIFY(!QSettings().value(QStringLiteral("chart/timeAxis")).toBool());
    }
}

void Form1Test::WindowLayout() {
    Form1 form(QDir::tempPath() + QStringLiteral("/no-such-program-dir"));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QCOMPARE(form.windowTitle(), QStringLiteral("VeltaraSat-1 Telemetry Decoder (Tovrik)"));
    QCOMPARE(form.ClientArea()->size(), QSize(711, 613));
    // The default size is also the smallest; the window can be resized and maximised.
    QCOMPARE(form.minimumSize(), form.size());
    QVERIFY(form.maximumSize().width() > 711);
    QVERIFY(form.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(form.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(form.ClientArea()->grab().toImage().pixelColor(300, 236), kDesign);

    QCOMPARE(form.Elements().statusGroup->geometry(), QRect(8, 8, 225, 225));
    QCOMPARE(form.Elements().powerGroup->geometry(), QRect(240, 8, 225, 225));
    QCOMPARE(form.Elements().payloadGroup->geometry(), QRect(472, 8, 233, 225));
    QCOMPARE(form.Elements().chartGroup->geometry(), QRect(8, 240, 697, 337));
    QCOMPARE(form.Elements().chartPlot->geometry(), QRect(8, 16, 681, 313));
    QVERIFY(form.Elements().chartPlot->toolTip().isEmpty());  // the hover label tells more
    QCOMPARE(form.Elements().barsBox->geometry(), QRect(656, 312, 25, 17));
    QCOMPARE(form.Elements().snapshotButton->geometry(), QRect(8, 584, 33, 21));
    // The counter keeps its right edge and is wide enough for eight-digit counts; the reception
    // time of the record stands left of it, and the status line ends where that begins.
    const QRect counter = form.Elements().recordCounter->geometry();
    QCOMPARE(counter.right(), 608);
    QCOMPARE(counter.top(), 584);
    QVERIFY(counter.width() >= 65);
    const QRect time = form.Elements().recordTime->geometry();
    QCOMPARE(time.right() + 1, counter.left());
    QCOMPARE(time.top(), counter.top());
    QVERIFY(time.width() >= form.Elements().recordTime->fontMetrics().horizontalAdvance(
                                QStringLiteral("00:00:00 UTC")));
    QCOMPARE(form.Elements().statusLine->geometry(), QRect(48, 584, time.left() - 47, 19));
    QCOMPARE(form.Elements().recordScroll->geometry(), QRect(616, 584, 89, 25));
    QCOMPARE(form.Elements().statusGroup->title(), QStringLiteral("Status"));
    QCOMPARE(form.Elements().powerGroup->title(), QStringLiteral("Power"));
    QCOMPARE(form.Elements().payloadGroup->title(), QStringLiteral("Payload"));
    QVERIFY(form.Elements().statusGroup->font().bold());
    QVERIFY(!form.Elements().fieldButtons[0]->font().bold());  // the caption's font stays on the caption

    // Rows: "Time" wide and right-aligned, "Channel Stat" wider than its neighbours.
    QCOMPARE(form.Elements().valueBoxes[0]->geometry(), QRect(88, 24, 121, 19));
    QVERIFY(form.Elements().valueBoxes[0]->alignment().testFlag(Qt::AlignRight));
    QCOMPARE(form.Elements().fieldButtons[0]->geometry(), QRect(8, 24, 73, 17));
    QCOMPARE(form.Elements().valueBoxes[25]->geometry(), QRect(136, 200, 57, 19));
    QCOMPARE(form.Elements().valueBoxes[26]->geometry().width(), 49);
    QCOMPARE(form.Elements().fieldButtons[14]->geometry(), QRect(8, 24, 129, 17));
    QCOMPARE(form.Elements().valueBoxes[14]->geometry(), QRect(144, 24, 49, 19));
    QCOMPARE(form.Elements().unitLabels[14]->geometry(), QRect(200, 24, 25, 17));
    QCOMPARE(form.Elements().unitLabels[5]->geometry(), QRect(192, 24, 25, 17));

    const std::set<int> hiddenUnits{0, 1, 2, 21, 23, 26, 28};
    std::map<std::pair<QWidget*, int>, int> rowAt;
    for (int n = 0; n < decoding::kFieldCount; ++n) {
        const auto i = static_cast<std::size_t>(n);
        QCOMPARE(form.Elements().fieldButtons[i]->text(),
                 QString::fromLatin1(decoding::FieldTable[i].caption));
        QCOMPARE(form.Elements().unitLabels[i]->text(),
                 QString::fromLatin1(decoding::FieldTable[i].unit));
        QCOMPARE(form.Elements().fieldButtons[i]->property("Index").toInt(), n);
        QCOMPARE(form.Elements().valueBoxes[i]->objectName(), QStringLiteral("Text1"));
        QCOMPARE(form.Elements().unitLabels[i]->isVisible(), n != 1 && hiddenUnits.count(n) == 0);
        if (n == 1) {
            // "Power Mode" is decoded but cannot be picked.
            QVERIFY(!form.Elements().fieldButtons[i]->isVisible());
            QVERIFY(!form.Elements().valueBoxes[i]->isVisible());
            continue;
        }
        QVERIFY(form.Elements().fieldButtons[i]->isVisible());
        QWidget* group = form.Elements().fieldButtons[i]->parentWidget();
        const auto expected = veltara::ui::layout::kFieldRows[i].group;
        QCOMPARE(group, expected == veltara::ui::layout::Group::Status ? form.Elements().statusGroup
                        : expected == veltara::ui::layout::Group::Power
                            ? form.Elements().powerGroup
                            : form.Elements().payloadGroup);
        QCOMPARE(form.Elements().valueBoxes[i]->parentWidget(), group);
        QCOMPARE(form.Elements().valueBoxes[i]->y(), form.Elements().fieldButtons[i]->y());
        const auto [it, fresh] =
            rowAt.emplace(std::make_pair(group, form.Elements().fieldButtons[i]->y()), n);
        QVERIFY2(fresh,
                 qPrintable(QStringLiteral("fields %1 and %2 share a row").arg(it->second).arg(n)));
    }
    QCOMPARE(rowAt.size(), std::size_t{33});

    QCOMPARE(form.Elements().fileMenu->title(), QStringLiteral("&File"));
    QCOMPARE(form.Elements().tlmFileMenu->title(), QStringLiteral("&TLM File"));
    QCOMPARE(form.Elements().viewMenu->title(), QStringLiteral("&View"));
    const struct {
        QAction* action;
        const char* text;
        QKeySequence shortcut;
    } commands[] = {
        {form.Elements().openAction, "&Open", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {form.Elements().reload, "Reload", QKeySequence(Qt::Key_F5)},
        {form.Elements().exitAction, "E&xit", QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {form.Elements().writeCsvAction, "Write CSV File", QKeySequence(Qt::CTRL | Qt::Key_E)},
        {form.Elements().goToRecord, "Go to record...", QKeySequence(Qt::CTRL | Qt::Key_G)},
        {form.Elements().infoAction, "Info", QKeySequence(Qt::Key_F1)},
        {form.Elements().frameLogAction, "Frame Log", QKeySequence()},
    };
    for (const auto& c : commands) {
        QCOMPARE(c.action->text(), QString::fromLatin1(c.text));
        QCOMPARE(c.action->shortcut(), c.shortcut);
    }
    QVERIFY(form.Elements().fileMenu->actions().contains(form.Elements().reload));

    // Tooltips: the buttons, the counter, the scroll bar and every field selector.
    QCOMPARE(form.Elements().snapshotButton->toolTip(), QStringLiteral("Save a picture of the window"));
    QCOMPARE(form.Elements().barsBox->toolTip(), QStringLiteral("Bars instead of a line"));
    QVERIFY(!form.Elements().recordCounter->toolTip().isEmpty());
    QVERIFY(form.Elements().recordScroll->toolTip().contains(QStringLiteral("Ctrl+G")));
    const struct {
        int field;
        const char* tip;
    } tips[] = {
        {5, "Solar V3 (mV): unsigned 16-bit, little-endian, frame positions 28-29"},
        {0, "Time: unsigned 32-bit, little-endian, divided by 100, frame positions 19-22"},
        {9, "Temp BC1 (C): signed 16-bit, little-endian, frame positions 36-37"},
        {2, "Sat Mode: low four bits of the byte, frame position 23"},
        {25, "Channel Stat: byte, frame position 66"},
    };
    for (const auto& t : tips) {
        QCOMPARE(form.Elements().fieldButtons[static_cast<std::size_t>(t.field)]->toolTip(),
                 QString::fromLatin1(t.tip));
    }
    for (const QRadioButton* selector : form.Elements().fieldButtons) {
        QVERIFY(selector->toolTip().startsWith(selector->text()));
    }
    QCOMPARE(form.Elements().frameLogAction->text(), QStringLiteral("Frame Log"));
    QVERIFY(form.Elements().frameLogAction->isCheckable());
    QVERIFY(!form.Elements().frameLogAction->isChecked());
}

void Form1Test::StartsEmptyAndReadsConfIni() {
    {
        QTemporaryDir program;
        Form1 form(program.path());
        QCOMPARE(form.ImageDirectory(), program.path() + u'/');
        QVERIFY(!form.Elements().snapshotButton->isHidden());
        QCOMPARE(form.Elements().recordCounter->text(), QString());
        QVERIFY(!form.Elements().recordScroll->isEnabled());
        QCOMPARE(form.Elements().recordScroll->minimum(), 1);
        QCOMPARE(form.Elements().recordScroll->value(), 1);
        QVERIFY(form.Elements().barsBox->isChecked());
        QCOMPARE(form.SelectedField(), 0);
        QCOMPARE(form.Elements().chartGroup->title(), QString());
        for (const QLineEdit* box : form.Elements().valueBoxes) {
            QCOMPARE(BoxColour(box), kDesign);
            QVERIFY(box->text().isEmpty());
        }
        // Redrawing the empty chart (line, time axis, back) names no field while none is
        // selected.
        form.Elements().barsBox->click();
        QCOMPARE(form.Elements().chartGroup->title(), QString());
        form.TimeAxisAction()->trigger();
        QCOMPARE(form.Elements().chartGroup->title(), QString());
        form.TimeAxisAction()->trigger();
        form.Elements().barsBox->click();
        QCOMPARE(form.Elements().chartGroup->title(), QString());
    }
    QTemporaryDir program;
    QFile conf(QDir(program.path()).filePath(QStringLiteral("conf.ini")));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write("# pictures of the pass\nImage_Path = /srv/Pics\nscreenshot = No\n");
    conf.close();
    Form1 form(program.path());
    QCOMPARE(form.ImageDirectory(), QStringLiteral("/srv/Pics/"));
    QVERIFY(form.Elements().snapshotButton->isHidden());
}

void Form1Test::LoadOfTwoFilesShowsRecordsChartAndSelection() {
    Captures captures;
    Form1 form(captures.dir.path());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QVERIFY(LoadAndWait(form, {captures.b, captures.A}));  // decoded as A, then b
    QCOMPARE(form.Store().RecordCount(), std::size_t{5});
    QCOMPARE(form.CurrentInputPath(), QDir::toNativeSeparators(captures.b));
    QCOMPARE(form.Choice().Items(), QStringList({captures.A, captures.b}));
    QCOMPARE(form.Elements().statusLine->text(), QDir::toNativeSeparators(captures.b));

    QCOMPARE(form.Elements().recordCounter->text(), QStringLiteral("#1 / 5"));
    QVERIFY(form.Elements().recordScroll->isEnabled());
    QCOMPARE(form.Elements().recordScroll->maximum(), 5);
    QCOMPARE(form.Elements().valueBoxes[0]->text(), Dec("125.5 (0d 00:02:06)"));
    QCOMPARE(form.Elements().valueBoxes[25]->text(), QStringLiteral("00000101"));
    QCOMPARE(form.Elements().valueBoxes[5]->text(), QStringLiteral("4100"));
    QCOMPARE(form.Elements().valueBoxes[2]->text(), QStringLiteral("5"));  // low nibble of 0xA5
    QCOMPARE(form.Store().Value(1, 1), 160.0);  // "Power Mode": stored, not shown

    // The refresh selects "Solar V3".
    QCOMPARE(form.Elements().chartGroup->title(), QStringLiteral("Solar V3 (mV)"));
    QCOMPARE(form.SelectedField(), 5);
    QVERIFY(form.Elements().fieldButtons[5]->isChecked());
    for (int n = 0; n < decoding::kFieldCount; ++n) {
        QCOMPARE(BoxColour(form.Elements().valueBoxes[static_cast<std::size_t>(n)]),
                 n == 5 ? kYellow : kWhite);
    }
    QCOMPARE(form.Chart().RowCount(), std::size_t{5});
    QVERIFY(form.Chart().ShowsBars());
    QCOMPARE(form.Chart().Bars()->data()->at(3)->value, 4400.0);
    const auto labels = form.Chart().Labels();
    QCOMPARE(labels.size(), 5);
    QCOMPARE(labels.value(1.0), QStringLiteral("08:15"));
    QCOMPARE(labels.value(4.0), QStringLiteral("08:15"));  // carried over from A.kss
    QCOMPARE(labels.value(5.0), QStringLiteral("5"));      // "UTC" too near the start

    form.Elements().recordScroll->setValue(2);
    QCOMPARE(form.Elements().recordCounter->text(), QStringLiteral("#2 / 5"));
    QCOMPARE(form.Elements().valueBoxes[0]->text(), Dec("86400.5 (1d 00:00:00)"));
    QCOMPARE(form.Elements().valueBoxes[25]->text(), QStringLiteral("10100101"));
    form.Elements().recordScroll->setValue(3);
    QCOMPARE(form.Elements().valueBoxes[0]->text(), QStringLiteral("0 (0d 00:00:00)"));
    QCOMPARE(form.Elements().valueBoxes[25]->text(), QStringLiteral("11111111"));
    QCOMPARE(form.Elements().valueBoxes[32]->text(), QStringLiteral("3000000000"));
    form.Elements().recordScroll->setValue(5);
    QCOMPARE(form.Elements().recordCounter->text(), QStringLiteral("#5 / 5"));
    QCOMPARE(form.Elements().valueBoxes[5]->text(), QStringLiteral("4500"));
    QCOMPARE(form.Elements().logRecordTime->text(), QStringLiteral("09:00:00 UTC"));

    QTest::mouseClick(form.Elements().fieldButtons[8], Qt::LeftButton);
    QCOMPARE(form.Elements().chartGroup->title(), QStringLiteral("SC (mA)"));
    QTest::mouseClick(form.Elements().fieldButtons[21], Qt::LeftButton);
    QCOMPARE(form.Elements().chartGroup->title(), QStringLiteral("Reset"));
    QCOMPARE(form.SelectedField(), 21);
    QVERIFY(!form.Elements().fieldButtons[8]->isChecked());
    QVERIFY(!form.Elements().fieldButtons[5]->isChecked());
    for (int n = 0; n < decoding::kFieldCount; ++n) {
        QCOMPARE(BoxColour(form.Elements().valueBoxes[static_cast<std::size_t>(n)]),
                 n == 21 ? kYellow : kWhite);
    }

    // "B" off: the same rows as a line; on again: bars.
    QTest::mouseClick(form.Elements().barsBox, Qt::LeftButton);
    QVERIFY(!form.Chart().ShowsBars());
    QCOMPARE(form.Chart().Line()->data()->size(), 5);
    QTest::mouseClick(form.Elements().barsBox, Qt::LeftButton);
    QVERIFY(form.Chart().ShowsBars());
    QCOMPARE(form.Chart().Bars()->data()->size(), 5);

    // Later loads chart their own records only, whether smaller or larger than the last.
    QVERIFY(LoadAndWait(form, {captures.b}));
    QCOMPARE(BarValues(form), QList<double>({4400, 4500}));
    QVERIFY(LoadAndWait(form, {captures.A}));
    QCOMPARE(BarValues(form), QList<double>({4100, 4200, 4300}));
}

void Form1Test::CtrlClickStacksQuantitiesThatLoadsKeep() {
    Captures captures;
    Form1 form(captures.dir.path());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const Form1Elements& e = form.Elements();
    QVERIFY(LoadAndWait(form, {captures.A, captures.b}));
    QCOMPARE(form.ChartedFields(), std::vector<int>({5}));
    const auto ctrlClick = [&e](int n) {
        QTest::mouseClick(e.fieldButtons[static_cast<std::size_t>(n)], Qt::LeftButton,
                          Qt::ControlModifier);
    };
    // Added below the selected field, which stays selected.
    ctrlClick(8);
    QCOMPARE(form.ChartedFields(), std::vector<int>({5, 8}));
    QCOMPARE(form.SelectedField(), 5);
    QVERIFY(e.fieldButtons[5]->isChecked());
    QVERIFY(!e.fieldButtons[8]->isChecked());
    QCOMPARE(BoxColour(e.valueBoxes[8]), kWhite);
    QCOMPARE(e.chartGroup->title(), QStringLiteral("Solar V3 (mV), SC (mA)"));
    QCOMPARE(form.Chart().QuantityCount(), std::size_t{2});
    QCOMPARE(form.Chart().Panel(1).LegendText(), QStringLiteral("SC (mA)"));
    for (std::size_t row = 1; row <= 5; ++row) {
        QCOMPARE(form.Chart().Panel(1).Bars()->data()->at(static_cast<int>(row - 1))->value,
                 form.Store().Value(row, 8));
    }
    // Four at most.
    ctrlClick(0);
    ctrlClick(25);
    ctrlClick(21);
    QCOMPARE(form.ChartedFields(), std::vector<int>({5, 8, 0, 25}));
    QCOMPARE(e.statusLine->text(), QStringLiteral("The chart shows at most 4 quantities"));
    QCOMPARE(form.Chart().QuantityCount(), std::size_t{4});
    const auto colourOf = [&form](std::size_t k) {
        return form.Chart().Panel(k).Bars()->brush().color();
    };
    const QColor colourOf0 = colourOf(2);
    const QColor colourOf25 = colourOf(3);
    // Ctrl+click again takes one off; the legend's menu too, also the first, whose place as
    // the selection goes to the next. The others keep their colours, and the refusal goes.
    ctrlClick(8);
    QCOMPARE(form.ChartedFields(), std::vector<int>({5, 0, 25}));
    QCOMPARE(colourOf(1), colourOf0);
    QCOMPARE(colourOf(2), colourOf25);
    QCOMPARE(e.statusLine->text(), QString());
    // A quantity added takes the colour that is free.
    ctrlClick(21);
    QCOMPARE(form.ChartedFields(), std::vector<int>({5, 0, 25, 21}));
    QCOMPARE(colourOf(1), colourOf0);
    QVERIFY(colourOf(3) != colourOf0 && colourOf(3) != colourOf25 && colourOf(3) != colourOf(0));
    ctrlClick(21);
    emit form.Chart().RemoveQuantityRequested(0);
    QCOMPARE(form.ChartedFields(), std::vector<int>({0, 25}));
    QCOMPARE(form.SelectedField(), 0);
    QVERIFY(e.fieldButtons[0]->isChecked());
    QCOMPARE(BoxColour(e.valueBoxes[0]), kYellow);
    QCOMPARE(form.Chart().QuantityCount(), std::size_t{2});

    // A new load of the session keeps the quantities, also when they are reloaded.
    QVERIFY(LoadAndWait(form, {captures.A}));
    QCOMPARE(form.ChartedFields(), std::vector<int>({0, 25}));
    QCOMPARE(form.Chart().QuantityCount(), std::size_t{2});
    QCOMPARE(form.Chart().RowCount(), std::size_t{3});
    QCOMPARE(form.Chart().Panel(1).Bars()->data()->at(2)->value, form.Store().Value(3, 25));
    QCOMPARE(e.chartGroup->title(), QStringLiteral("Time, Channel Stat"));
    form.ReloadCaptureFiles();
    QTRY_VERIFY(!form.IsLoading());
    QCOMPARE(form.ChartedFields(), std::vector<int>({0, 25}));
    QCOMPARE(form.Chart().QuantityCount(), std::size_t{2});
    ctrlClick(25);  // the last of the others: one quantity, laid out as always
    QCOMPARE(form.Chart().QuantityCount(), std::size_t{1});
    ctrlClick(0);  // the chart never goes empty
    QCOMPARE(form.ChartedFields(), std::vector<int>({0}));

    // A plain click charts one field alone; such a chart follows the load as it always did.
    ctrlClick(8);
    QTest::mouseClick(e.fieldButtons[21], Qt::LeftButton);
    QCOMPARE(form.ChartedFields(), std::vector<int>({21}));
    QCOMPARE(form.Chart().QuantityCount(), std::size_t{1});
    QVERIFY(LoadAndWait(form, {captures.A, captures.b}));
    QCOMPARE(form.ChartedFields(), std::vector<int>({5}));

    // Saving: the name suggested in the capture's folder, the status confirming the save.
    QCOMPARE(form.Chart().SuggestedSavePath(veltara::ui::TrendChart::ImageFormat::Png),
             QDir(captures.dir.path()).filePath(QStringLiteral("veltara_b_Solar_V3.png")));
    QVERIFY(form.Chart().SaveTitle().startsWith(QStringLiteral("Solar V3 (mV) - b.kss - ")));
    emit form.Chart().ImageSaved(captures.Path("chart.png"));
    QCOMPARE(e.statusLine->text(), QStringLiteral("Chart saved as %1")
                                  .arg(QDir::toNativeSeparators(captures.Path("chart.png"))));
}

void Form1Test::CancelReloadsAndFirstCancelChangesNothing() {
    Captures captures;
    Form1 form(captures.dir.path());
    form.show();

    CancelDialog();
    form.OpenCaptureFiles();
    QVERIFY(WaitForDialogToClose());
    QVERIFY(WaitForLoad(form));
    QCOMPARE(form.Store().RecordCount(), std::size_t{0});
    QVERIFY(form.CurrentInputPath().isEmpty());
    QVERIFY(!form.Elements().recordScroll->isEnabled());
    QCOMPARE(form.Elements().recordCounter->text(), QString());
    QCOMPARE(form.Elements().chartGroup->title(), QString());
    QCOMPARE(BoxColour(form.Elements().valueBoxes[5]), kDesign);

    ChooseInDialog(captures.dir.path(), QStringLiteral("\"b.kss\" \"A.kss\""));
    form.OpenCaptureFiles();
    QVERIFY(WaitForDialogToClose());
    QVERIFY(WaitForLoad(form));
    QCOMPARE(form.Store().RecordCount(), std::size_t{5});
    QCOMPARE(QFileInfo(form.CurrentInputPath()).fileName(), QStringLiteral("b.kss"));

    form.Elements().recordScroll->setValue(3);
    QTest::mouseClick(form.Elements().fieldButtons[8], Qt::LeftButton);
    // The operator's logger wrote on: Cancel decodes the same files again.
    fb::Bytes more = Telemetry({300, 4600, 3, 6});
    fb::WriteFile(captures.b.toStdString(),
                  fb::Concat({Telemetry({100, 4400, 1, 4}), Stamp("09:00:00 UTC"),
                              Telemetry({200, 4500, 2, 5}), more}));
    CancelDialog();
    form.OpenCaptureFiles();
    QVERIFY(WaitForDialogToClose());
    QVERIFY(WaitForLoad(form));
    QCOMPARE(form.Store().RecordCount(), std::size_t{6});
    QCOMPARE(form.Elements().recordCounter->text(), QStringLiteral("#3 / 6"));  // the position stays
    QCOMPARE(form.Elements().valueBoxes[0]->text(), QStringLiteral("0 (0d 00:00:00)"));
    QCOMPARE(form.Elements().chartGroup->title(), QStringLiteral("Solar V3 (mV)"));
    QCOMPARE(form.Chart().RowCount(), std::size_t{6});
    QCOMPARE(form.Choice().Items().size(), 2);
}

void Form1Test::LoadWithoutRecordsEmptiesTheView() {
    Captures captures;
    const QString none = captures.Path("none.kss");
    fb::WriteFile(none.toStdString(), fb::Concat({Stamp("2026-03-14 09:00:00.000 UTC"),
                                                  fb::TelemetryFrame(148, "OTHER").Kissed()}));
    Form1 form(captures.dir.path());
    form.show();
    QVERIFY(LoadAndWait(form, {captures.A, captures.b}));
    form.Elements().recordScroll->setValue(4);
    form.SetFrameLogShown(true);

    QVERIFY(LoadAndWait(form, {none}));
    QCOMPARE(form.Store().RecordCount(), std::size_t{0});
    QCOMPARE(form.Elements().recordCounter->text(), QStringLiteral("#0 / 0"));
    for (const QLineEdit* box : form.Elements().valueBoxes) {
        QVERIFY2(box->text().isEmpty(), qPrintable(box->text()));
    }
    QVERIFY(!form.Elements().recordScroll->isEnabled());
    QCOMPARE(form.Chart().RowCount(), std::size_t{0});
    QCOMPARE(form.HexLog()->rowCount(), 0);
    QCOMPARE(form.CurrentInputPath(), QDir::toNativeSeparators(none));
    // The status says why.
    QCOMPARE(form.Elements().statusLine->text(),
             QDir::toNativeSeparators(none) +
                 QStringLiteral(": no VeltaraSat-1 telemetry (1 frame from another station)"));
}

void Form1Test::WhatIsNotARegularFileIsReportedAndTheRestLoads() {
#ifndef Q_OS_UNIX
    QSKIP("FIFOs are a thing of Unix systems");
#else
    // The window would wait in open() for a writer to the FIFO, and this test with it.
    Captures captures;
    const QString fifo = captures.Path("fifo.kss");
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    Form1 form(captures.dir.path());
    form.show();
    QVERIFY(LoadAndWait(form, {fifo, captures.A}));
    QCOMPARE(form.Store().RecordCount(), std::size_t{3});
    QCOMPARE(form.Elements().statusLine->text(), QStringLiteral("Could not read ") +
                                                QDir::toNativeSeparators(fifo) +
                                                QStringLiteral(": Not a regular file"));
#endif
}

void Form1Test::NameThatIsNotUtf8Opens() {
#ifndef Q_OS_UNIX
    QSKIP("file names are bytes only on Unix systems");
#else
    Captures captures;
    // Qt cannot name the file to remove it.
    const std::string native = QFile::encodeName(captures.dir.path()).toStdString() + "/p\xFF.kss";
    fb::WriteFile(native, fb::Concat({Telemetry({100, 4400, 1, 4}), Telemetry({200, 4500, 2, 5})}));
    const struct Remover {
        std::string path;
        ~Remover() { std::remove(path.c_str()); }
    } remover{native};
    Form1 form(captures.dir.path());
    form.show();
    // As the command line and the Open dialog hand it over.
    QVERIFY(LoadAndWait(form, {QFile::decodeName(QByteArray::fromStdString(native))}));
    QCOMPARE(form.Store().RecordCount(), std::size_t{2});
    QCOMPARE(form.Elements().recordCounter->text(), QStringLiteral("#1 / 2"));
#endif
}

void Form1Test::CommandsWaitForARunningLoad() {
    Captures captures;
    // Large enough (22 MB) that the window works through many messages of the job.
    const QString big = WriteRecords(captures, QStringLiteral("big.kss"), 150000);

    Form1 form(captures.dir.path());
    form.show();
    QVERIFY(LoadAndWait(form, {captures.A}));

    // Once records are in, the scroll bar browses them while the load goes on.
    form.SetLoadProgressInterval(std::chrono::milliseconds(0));
    bool browsedDuringLoad = false;
    // At a progress report, after the window's own handling of it: a timer could be kept
    // waiting by the stream of reports on a busy machine until the load has ended.
    const auto browse = QObject::connect(
        &form.Loads().Loader(), &veltara::loading::CaptureLoader::Progress, &form, [&] {
            std::fprintf(stderr, "browse loading=%d shown=%zu\n", int(form.IsLoading()),
                         form.RecordsShown());
            if (browsedDuringLoad || !form.IsLoading() || form.RecordsShown() < 2) {
                return;
            }
            browsedDuringLoad = true;
            QVERIFY(form.Elements().recordScroll->isEnabled());
            QCOMPARE(form.Elements().recordScroll->maximum(), static_cast<int>(form.RecordsShown()));
            QVERIFY(form.RecordsShown() <= form.Store().RecordCount());
            form.Elements().recordScroll->setValue(2);
            QVERIFY(form.Elements().recordCounter->text().startsWith(QStringLiteral("#2 / ")));
        });

    bool ranDuringLoad = false;
    QTimer::singleShot(0, &form, [&] {
        ranDuringLoad = form.IsLoading();
        QVERIFY(!form.Elements().openAction->isEnabled());
        QVERIFY(!form.Elements().writeCsvAction->isEnabled());
        QVERIFY(!form.Elements().snapshotButton->isEnabled());
        QVERIFY(form.Elements().statusLine->text().contains(QStringLiteral("file 1 of 2")));
        // Selecting a field while the load runs works on what is there.
        QTest::mouseClick(form.Elements().fieldButtons[8], Qt::LeftButton);
        QCOMPARE(form.Elements().chartGroup->title(), QStringLiteral("SC (mA)"));
        form.Elements().openAction->trigger();  // disabled: no second load, no dialog
        form.LoadCaptureFiles({captures.b});
    });
    QVERIFY(LoadAndWait(form, {big, captures.b}));

    QObject::disconnect(browse);
    QVERIFY(ranDuringLoad);
    QVERIFY(browsedDuringLoad);
    QCOMPARE(form.Elements().recordScroll->value(), 2);
    QCOMPARE(form.Store().RecordCount(), std::size_t{150002});
    QCOMPARE(form.RecordsShown(), std::size_t{150002});
    QVERIFY(form.Elements().openAction->isEnabled());
    QVERIFY(form.Elements().writeCsvAction->isEnabled());
    QVERIFY(form.Elements().snapshotButton->isEnabled());
    QCOMPARE(form.Elements().recordScroll->maximum(), 150002);
}

void Form1Test::TheWindowAnswersWhileALoadRunsAndStopEndsIt() {
    Captures captures;
    QStringList big;
    for (int k = 0; k < 4; ++k) {
        big.append(WriteRecords(captures, QStringLiteral("big%1.kss").arg(k), 60000));
    }
    Form1 form(captures.dir.path());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.SetLoadProgressInterval(std::chrono::milliseconds(0));
    // Held after 2 MB of the first file until the test has looked.
    QVERIFY(StartGatedLoad(form, big, 2 << 20, ClosedGate()));
    QVERIFY(form.IsLoading());
    QAction* stop = form.findChild<QAction*>(QStringLiteral("MenuFileStop"));
    QVERIFY(stop != nullptr);
    QVERIFY(stop->isEnabled());
    QCOMPARE(stop->shortcut(), QKeySequence(Qt::Key_Escape));
    // At the first message with records, while the job goes on: a step of the scroll bar shows
    // its record, and a field chosen is charted over the records published so far.
    const Form1Elements& e = form.Elements();
    bool answered = false;
    QString counter;
    QString value;
    QString title;
    std::size_t charted = 0;
    std::size_t stored = 0;
    QObject::connect(&form.Loads().Loader(), &veltara::loading::CaptureLoader::Progress, &form,
                     [&] {
                         if (answered || form.RecordsShown() < 2) {
                             return;
                         }
                         answered = true;
                         QVERIFY(form.IsLoading());
                         e.recordScroll->setValue(1);
                         QTest::keyClick(e.recordScroll, Qt::Key_Right);
                         counter = e.recordCounter->text();
                         value = e.valueBoxes[5]->text();
                         QTest::mouseClick(e.fieldButtons[5], Qt::LeftButton);
                         title = e.chartGroup->title();
                         charted = form.Chart().RowCount();
                         stored = form.Store().RecordCount();
                         stop->trigger();
                     });
    QVERIFY(WaitForLoad(form));
    QVERIFY(answered);
    QVERIFY2(counter.startsWith(QStringLiteral("#2 / ")), qPrintable(counter));
    QCOMPARE(value, QStringLiteral("2"));
    QCOMPARE(title, QStringLiteral("Solar V3 (mV)"));
    QVERIFY(charted >= 2 && charted <= stored);
    const std::size_t kept = form.Store().RecordCount();
    QVERIFY2(kept < 240000, qPrintable(QString::number(kept)));
    QCOMPARE(form.RecordsShown(), kept);
    QCOMPARE(e.recordScroll->maximum(), static_cast<int>(kept));
    QCOMPARE(e.recordScroll->value(), 2);  // the position was the user's
    QVERIFY2(e.statusLine->text().endsWith(QStringLiteral(": loading stopped")),
             qPrintable(e.statusLine->text()));
    QVERIFY(!stop->isEnabled());
    QVERIFY(e.openAction->isEnabled());
    // What was read is there to browse and to chart.
    QTest::keyClick(e.recordScroll, Qt::Key_End);
    QCOMPARE(e.recordCounter->text(), QStringLiteral("#%1 / %1").arg(kept));
    form.DrawTrend(5);
    QCOMPARE(form.Chart().RowCount(), kept);
}

// The job of a load throws after three records (of a standard type or not): the load still
// ends, the status says why and keeps the records, and Open, Reload and Write CSV are offered
// and work again.
void Form1Test::ALoadWhoseJobThrowsSaysWhyAndTheCommandsComeBack() {
    struct NotStandard {};
    struct Row {
        const char* name;
        std::function<void()> fail;
        QString reason;
    };
    const std::vector<Row> rows = {
        {"out_of_range", [] { throw std::out_of_range("record number out of range"); },
         QStringLiteral("record number out of range")},
        {"not a std::exception", [] { throw NotStandard{}; },
         QStringLiteral("an unknown failure (not a standard exception)")},
    };
    QTemporaryDir program;
    QTemporaryDir dir;
    const QString path = QDir::toNativeSeparators(dir.filePath(QStringLiteral("pass.kss")));
    fb::WriteFile(path.toStdString(), fb::Concat({Telemetry({}), Telemetry({}), Telemetry({})}));
    Form1 form(program.path());
    const auto& elements = form.Elements();
    for (const Row& row : rows) {
        qInfo("%s", row.name);
        std::vector<std::unique_ptr<veltara::loading::CaptureSource>> sources;
        sources.push_back(std::make_unique<ThrowingSource>(path, row.fail));
        QVERIFY(form.Loads().Load(std::move(sources), {path}, false));
        QVERIFY(WaitForLoad(form, 10000));
        QCOMPARE(elements.statusLine->text(),
                 path + QStringLiteral(": loading stopped after 3 records: ") + row.reason);
        QCOMPARE(form.RecordsShown(), std::size_t{3});
        QVERIFY(elements.openAction->isEnabled());
        QVERIFY(elements.reload->isEnabled());
        QVERIFY(elements.writeCsvAction->isEnabled());

        // A load of the same file through the window works again.
        QVERIFY(LoadAndWait(form, {path}));
        QCOMPARE(form.RecordsShown(), std::size_t{3});
        QCOMPARE(elements.statusLine->text(), path);
    }
}

void Form1Test::AWindowGoneMidLoadStopsTheLoad() {
    Captures captures;
    QStringList big;
    for (int k = 0; k < 4; ++k) {
        big.append(WriteRecords(captures, QStringLiteral("big%1.kss").arg(k), 60000));
    }
    // Deleted at once, and deleted after it has shown some records: the job ends with it, and
    // none of its messages reaches a window that is gone.
    for (const bool afterRecords : {false, true}) {
        auto form = std::make_unique<Form1>(captures.dir.path());
        form->show();
        form->SetLoadProgressInterval(std::chrono::milliseconds(0));
        form->LoadCaptureFiles(big);
        QVERIFY(form->IsLoading());
        if (afterRecords) {
            QTRY_VERIFY(form->RecordsShown() > 0 || !form->IsLoading());
        }
        form.reset();
        QTest::qWait(20);  // messages the job sent before it stopped find nobody
    }
}

void Form1Test::TheScrollBarKeepsTheKeyboardAcrossLoads() {
    Captures captures;
    const QString many = WriteRecords(captures, QStringLiteral("many.kss"), 300);
    Form1 form(captures.dir.path());
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QVERIFY(LoadAndWait(form, {many}));
    QScrollBar* scroll = form.Elements().recordScroll;
    QTest::mouseClick(scroll, Qt::LeftButton, {},
                      QPoint(scroll->width() / 2, scroll->height() / 2));
    scroll->setValue(10);
    QVERIFY(scroll->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QCOMPARE(scroll->value(), 11);

    // F5, then a load as File -> Open starts it: the arrows go on stepping.
    QTest::keyClick(&form, Qt::Key_F5);
    QVERIFY(WaitForLoad(form));
    QCOMPARE(scroll->value(), 11);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QCOMPARE(scroll->value(), 12);
    QVERIFY(LoadAndWait(form, {many}));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QCOMPARE(scroll->value(), 13);

    // The user put the keyboard elsewhere during the load: it stays there.
    form.LoadCaptureFiles({many});
    QWidget* other = form.Elements().valueBoxes[7];
    other->setFocus();
    QVERIFY(WaitForLoad(form));
    QCOMPARE(QApplication::focusWidget(), other);
}

void Form1Test::FrameLogGrowsTheWindowAndFollowsTheRecord() {
    Captures captures;
    Form1 form(captures.dir.path());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(LoadAndWait(form, {captures.A, captures.b}));
    const int height = form.height();
    QVERIFY(!form.Elements().hexLog->isVisible());
    QVERIFY(!form.Elements().logRecordTime->isVisible());

    form.Elements().frameLogAction->trigger();
    QVERIFY(form.Elements().frameLogAction->isChecked());
    QTRY_COMPARE(form.height(), height + veltara::ui::layout::kFrameLogHeight);
    QCOMPARE(form.ClientArea()->size(), QSize(711, 613));
    QVERIFY(form.Elements().hexLog->isVisible());
    QVERIFY(form.Elements().logRecordTime->isVisible());
    QCOMPARE(form.Elements().logRecordTime->text(), QStringLiteral("2026-03-14 08:15:02.250 UTC"));

    // One line per record, formatted from the stored bytes.
    QCOMPARE(form.HexLog()->rowCount(), 5);
    const QString line = form.HexLog()->index(4).data().toString();
    QCOMPARE(line, QString::fromStdString(decoding::FormatHexLogLine(form.Store().LogBytes(5))));
    QVERIFY(line.startsWith(QStringLiteral("E4 ")));
    form.Elements().recordScroll->setValue(4);
    QCOMPARE(form.Elements().hexLog->currentIndex().row(), 3);

    form.Elements().frameLogAction->trigger();
    QTRY_COMPARE(form.height(), height);
    QVERIFY(!form.Elements().hexLog->isVisible());
}

void Form1Test::LoadOfManyFilesChartsEveryRecordAlsoWhenStopped() {
    Captures captures;
    QStringList paths;
    for (int k = 0; k < 30; ++k) {
        paths.append(
            captures.Path(qPrintable(QStringLiteral("p%1.kss").arg(k, 2, 10, QChar(u'0')))));
        QVERIFY(QFile::copy(captures.A, paths.back()));
    }
    {
        Form1 form(captures.dir.path());
        form.show();
        QVERIFY(LoadAndWait(form, paths));
        QCOMPARE(form.Store().RecordCount(), std::size_t{90});
        QList<double> expected;
        for (int k = 0; k < 30; ++k) {
            expected << 4100 << 4200 << 4300;
        }
        QCOMPARE(BarValues(form), expected);
    }
    // Closing the window stops the load; the chart shows every record it had read, also when
    // the refresh after the last message left the chart for later.
    QStringList big;
    for (int k = 0; k < 4; ++k) {
        big.append(WriteRecords(captures, QStringLiteral("big%1.kss").arg(k), 60000));
    }
    Form1 form(captures.dir.path());
    form.show();
    form.SetLoadProgressInterval(std::chrono::milliseconds(0));  // a message every block
    // At the first message that brings records, while the job holds its first file.
    QObject::connect(&form.Loads().Loader(), &veltara::loading::CaptureLoader::Progress, &form,
                     [&form] {
                         if (form.RecordsShown() > 0 && form.isVisible()) {
                             form.close();
                         }
                     });
    QVERIFY(StartGatedLoad(form, big, 2 << 20, ClosedGate()));
    QVERIFY(WaitForLoad(form));
    const std::size_t kept = form.Store().RecordCount();
    QVERIFY2(kept > 0 && kept < 240000, qPrintable(QString::number(kept)));
    QCOMPARE(form.RecordsShown(), kept);
    QCOMPARE(form.Chart().RowCount(), kept);
    QVERIFY(form.Elements().statusLine->text().endsWith(QStringLiteral(": loading stopped")));
}

void Form1Test::DroppedFilesLoadLikeChosenOnes() {
    Captures captures;
    Form1 form(captures.dir.path());
    form.show();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(captures.b), QUrl::fromLocalFile(captures.A)});
    QDropEvent drop(QPointF(300, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Straight to the window: without a real drag the application would route it nowhere.
    static_cast<QObject&>(form).event(&drop);
    QVERIFY(drop.isAccepted());
    QTRY_VERIFY(form.IsLoading());  // the drop is handled a moment later
    QVERIFY(WaitForLoad(form));
    QCOMPARE(form.Store().RecordCount(), std::size_t{5});
    QCOMPARE(form.Store().Value(1, 5), 4100.0);  // A first
    QCOMPARE(QFileInfo(form.CurrentInputPath()).fileName(), QStringLiteral("b.kss"));
    QCOMPARE(form.Elements().recordCounter->text(), QStringLiteral("#1 / 5"));
}

void Form1Test::ClosingEndsTheProgramWithOtherWindowsOpen() {
    QTemporaryDir program;
    Form1 form(program.path());
    form.show();
    QWidget other;  // stands for the Info window
    other.show();
    QVERIFY(other.isVisible());
    QVERIFY(form.close());
    QVERIFY(!other.isVisible());
}

void Form1Test::ValuesOfTheWidestFrameFitTheirBoxes() {
    // Every field at the value with its longest text: all bits set, the signed ones at -32768.
    fb::TelemetryFrame widest;
    for (const decoding::FieldInfo& field : decoding::FieldTable) {
        const auto at = static_cast<std::size_t>(field.source);
        switch (field.rule) {
            case decoding::Rule::U32:
                widest.Put32(at, 0xFFFFFFFFu);
                break;
            case decoding::Rule::U16:
                widest.Put16(at, 0xFFFF);
                break;
            case decoding::Rule::S16:
                widest.Put16(at, 0x8000);
                break;
            default:
                widest.Put8(at, 0xFF);
                break;
        }
    }
    Captures captures;
    const QString path = captures.Path("widest.kss");
    fb::WriteFile(path.toStdString(), widest.Kissed());
    Form1 form(captures.dir.path());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(LoadAndWait(form, {path}));
    QCOMPARE(form.Store().RecordCount(), std::size_t{1});

    const auto& e = form.Elements();
    QCOMPARE(e.valueBoxes[0]->text(), Dec("42949672.95 (497d 02:27:53)"));
    QCOMPARE(e.valueBoxes[32]->text(), QStringLiteral("4294967295"));
    QCOMPARE(e.valueBoxes[33]->text(), QStringLiteral("4294967295"));
    QCOMPARE(e.valueBoxes[9]->text(), QStringLiteral("-32768"));
    const QFont row = veltara::ui::RowFont();
    for (std::size_t n = 0; n < e.valueBoxes.size(); ++n) {
        const QLineEdit* box = e.valueBoxes[n];
        if (n == 1) {
            continue;  // "Power Mode" has no box in view
        }
        const QString what = QStringLiteral("field %1: \"%2\"").arg(n).arg(box->text());
        QVERIFY2(!box->text().isEmpty(), qPrintable(what));
        // One rule for every box: the row face, at most made smaller.
        QCOMPARE(box->font().family(), row.family());
        QCOMPARE(box->font().bold(), row.bold());
        QVERIFY2(box->font().pointSizeF() <= row.pointSizeF(), qPrintable(what));
        const QSize room = veltara::ui::TextRoom(*box);
        const QFontMetricsF metrics(box->font());
        QVERIFY2(metrics.horizontalAdvance(box->text()) <= room.width(), qPrintable(what));
        QVERIFY2(metrics.height() <= room.height() + 0.5, qPrintable(what));
        // Where a box overlaps the row below, it lies over it: what is hidden of the lower box
        // is the top of its frame, not the bottom of its text.
        for (const QLineEdit* other : e.valueBoxes) {
            if (other != box && other->parentWidget() == box->parentWidget() &&
                other->geometry().intersects(box->geometry()) && other->y() > box->y()) {
                const QObjectList order = box->parentWidget()->children();
                QVERIFY2(order.indexOf(box) > order.indexOf(other), qPrintable(what));
            }
        }
        // A value that fits at the row face keeps it.
        if (QFontMetricsF(row).horizontalAdvance(box->text()) < room.width() - 1 &&
            QFontMetricsF(row).height() <= room.height()) {
            QCOMPARE(box->font().pointSizeF(), row.pointSizeF());
        }
    }
}

void Form1Test::CounterShowsWholeCountsAndTheStatusLineGivesWay() {
    Captures captures;
    Form1 form(captures.dir.path());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QLineEdit* counter = form.Elements().recordCounter;
    const QSize room = veltara::ui::TextRoom(*counter);
    const std::pair<std::size_t, std::size_t> counts[] = {
        {1, 10000}, {10000, 10000}, {1, 1000000}, {9999999, 9999999}, {10000000, 10000000}};
    for (const auto& [position, count] : counts) {
        const QString text = veltara::ui::RecordCounterText(position, count);
        QVERIFY2(counter->fontMetrics().horizontalAdvance(text) <= room.width(), qPrintable(text));
    }
    QVERIFY(LoadAndWait(form, {captures.A}));
    QCOMPARE(counter->text(), QStringLiteral("#1 / 3"));

    // A path too long for the status line is cut in the middle; the tooltip has all of it.
    const QString deep = captures.dir.filePath(QString(60, u'd') + u'/' + QString(60, u'e'));
    QVERIFY(QDir().mkpath(deep));
    const QString path = QDir(deep).filePath(QStringLiteral("the-pass-of-the-day.kss"));
    QVERIFY(QFile::copy(captures.A, path));
    QVERIFY(LoadAndWait(form, {path}));
    const veltara::ui::StatusLine* status = form.Elements().statusLine;
    QCOMPARE(status->text(), QDir::toNativeSeparators(path));
    QCOMPARE(status->toolTip(), status->text());
    const QString shown = status->ShownText();
    QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
    QVERIFY2(shown.endsWith(QStringLiteral("the-pass-of-the-day.kss")), qPrintable(shown));
    QVERIFY(shown.startsWith(path.left(4)));
    QVERIFY(status->fontMetrics().horizontalAdvance(shown) <= status->contentsRect().width());
    QVERIFY(status->geometry().right() <= counter->geometry().left());
}

void Form1Test::PositionIsKeptAcrossALoadAndNeverMovesBack_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<QList<int>>("files");  // records in each file of the second load
    QTest::addColumn<int>("chosenDuringLoad");
    QTest::addColumn<QString>("counter");
    QTest::newRow("fewer records") << 80 << QList<int>{40} << 0 << QStringLiteral("#40 / 40");
    QTest::newRow("as many") << 80 << QList<int>{100} << 0 << QStringLiteral("#80 / 100");
    QTest::newRow("several files")
        << 80 << QList<int>{30, 30, 30} << 0 << QStringLiteral("#80 / 90");
    QTest::newRow("several files, fewer")
        << 80 << QList<int>{20, 20, 20} << 0 << QStringLiteral("#60 / 60");
    QTest::newRow("first record") << 1 << QList<int>{40} << 0 << QStringLiteral("#1 / 40");
    QTest::newRow("moved during the load")
        << 80 << QList<int>{30, 30, 30} << 5 << QStringLiteral("#5 / 90");
}

void Form1Test::PositionIsKeptAcrossALoadAndNeverMovesBack() {
    QFETCH(int, position);
    QFETCH(QList<int>, files);
    QFETCH(int, chosenDuringLoad);
    QFETCH(QString, counter);
    Captures captures;
    QStringList paths;
    for (int k = 0; k < files.size(); ++k) {
        paths.append(WriteRecords(captures, QStringLiteral("second%1.kss").arg(k), files[k]));
    }
    Form1 form(captures.dir.path());
    form.show();
    QVERIFY(LoadAndWait(form, {WriteRecords(captures, QStringLiteral("first.kss"), 100)}));
    form.Elements().recordScroll->setValue(position);
    QCOMPARE(form.Elements().recordCounter->text(), QStringLiteral("#%1 / 100").arg(position));

    // Every position the counter shows once records are in, and the values of the record shown.
    QList<int> shown;
    QObject::connect(form.Elements().recordCounter, &QLineEdit::textChanged, &form,
                     [&](const QString& text) {
                         if (CounterPosition(text) > 0) {
                             shown.append(CounterPosition(text));
                         }
                     });
    form.SetLoadProgressInterval(std::chrono::milliseconds(0));
    // Held after its first records until the position was chosen, when the row chooses one.
    const auto gate = ClosedGate();
    gate->store(chosenDuringLoad == 0);
    // At the first message that brings records, while the job is held.
    QObject::connect(&form.Loads().Loader(), &veltara::loading::CaptureLoader::Progress, &form,
                     [&] {
                         if (chosenDuringLoad > 0 && form.RecordsShown() > 0 &&
                             form.Elements().recordScroll->isEnabled()) {
                             form.Elements().recordScroll->setValue(chosenDuringLoad);
                             chosenDuringLoad = 0;
                             shown.clear();  // from here on the position is the user's
                             gate->store(true);
                         }
                     });
    QVERIFY(StartGatedLoad(form, paths, 1000, gate));
    QVERIFY(WaitForLoad(form));

    QCOMPARE(chosenDuringLoad, 0);
    QCOMPARE(form.Elements().recordCounter->text(), counter);
    QVERIFY(!shown.isEmpty());
    for (qsizetype k = 1; k < shown.size(); ++k) {
        QVERIFY2(shown[k] >= shown[k - 1],
                 qPrintable(QStringLiteral("%1 after %2").arg(shown[k]).arg(shown[k - 1])));
    }
    // The record shown is the one the counter names (Solar V3 = its number in each file).
    const int at = CounterPosition(counter);
    QCOMPARE(form.Elements().valueBoxes[5]->text(),
             QString::number(form.Store().Value(static_cast<std::size_t>(at), 5)));
}

void Form1Test::KeyboardAndGoToRecordStepThroughRecords() {
    Captures captures;
    Form1 form(captures.dir.path());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(!form.Elements().goToRecord->isEnabled());
    QVERIFY(LoadAndWait(form, {WriteRecords(captures, QStringLiteral("many.kss"), 3000)}));
    QScrollBar* scroll = form.Elements().recordScroll;
    QCOMPARE(scroll->focusPolicy(), Qt::StrongFocus);
    QCOMPARE(scroll->pageStep(), 30);  // a hundredth of the records
    QVERIFY(form.Elements().goToRecord->isEnabled());

    const struct {
        int from;
        Qt::Key key;
        int to;
    } steps[] = {
        {100, Qt::Key_Right, 101}, {100, Qt::Key_Left, 99},        {100, Qt::Key_PageDown, 130},
        {100, Qt::Key_PageUp, 70}, {100, Qt::Key_Home, 1},         {100, Qt::Key_End, 3000},
        {1, Qt::Key_Left, 1},      {3000, Qt::Key_PageDown, 3000},
    };
    for (const auto& s : steps) {
        scroll->setValue(s.from);
        QTest::keyClick(scroll, s.key);
        QCOMPARE(scroll->value(), s.to);
        QCOMPARE(form.Elements().recordCounter->text(), QStringLiteral("#%1 / 3000").arg(s.to));
        QCOMPARE(form.Elements().valueBoxes[5]->text(), QString::number(s.to));
    }

    // While the thumb is dragged the counter follows it; the record follows when it is let go.
    scroll->setValue(10);
    scroll->setSliderDown(true);
    scroll->setSliderPosition(2500);
    QCOMPARE(form.Elements().recordCounter->text(), QStringLiteral("#2500 / 3000"));
    QCOMPARE(form.Elements().valueBoxes[5]->text(), QStringLiteral("10"));
    scroll->setSliderDown(false);
    QCOMPARE(form.Elements().valueBoxes[5]->text(), QStringLiteral("2500"));

    // The entry returns with the dialog open (no second event loop); its answer moves the view.
    form.Elements().goToRecord->trigger();
    auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    QVERIFY(dialog != nullptr);
    QCOMPARE(dialog->intMaximum(), 3000);
    QCOMPARE(scroll->value(), 2500);
    dialog->setIntValue(1234);
    dialog->accept();
    QCOMPARE(scroll->value(), 1234);
    QCOMPARE(form.Elements().recordCounter->text(), QStringLiteral("#1234 / 3000"));

    // A small load still pages by ten.
    QVERIFY(LoadAndWait(form, {captures.A}));
    QCOMPARE(scroll->pageStep(), 10);
}

void Form1Test::ReloadDecodesTheChoiceAgain() {
    Captures captures;
    Form1 form(captures.dir.path());
    form.Elements().reload->trigger();  // nothing chosen yet: nothing happens
    QVERIFY(WaitForLoad(form));
    QCOMPARE(form.Store().RecordCount(), std::size_t{0});
    QVERIFY(LoadAndWait(form, {captures.A, captures.b}));
    form.Elements().recordScroll->setValue(4);
    fb::WriteFile(captures.b.toStdString(),
                  fb::Concat({Telemetry({100, 4400, 1, 4}), Telemetry({200, 4500, 2, 5}),
                              Telemetry({300, 4600, 3, 6})}));
    form.Elements().reload->trigger();
    QVERIFY(WaitForLoad(form));
    QCOMPARE(form.Store().RecordCount(), std::size_t{6});
    QCOMPARE(form.Elements().recordCounter->text(), QStringLiteral("#4 / 6"));
    QCOMPARE(form.Choice().Items(), QStringList({captures.A, captures.b}));
}

void Form1Test::OpenDialogStartsInTheLastCaptureFolder() {
    Captures captures;
    const QString folder = captures.dir.filePath(QStringLiteral("passes"));
    QVERIFY(QDir().mkpath(folder));
    const QString capture = QDir(folder).filePath(QStringLiteral("p.kss"));
    QVERIFY(QFile::copy(captures.A, capture));
    {
        Form1 earlier(captures.dir.path());
        QVERIFY(LoadAndWait(earlier, {capture}));
    }
    // A later run: nothing loaded yet, the dialog opens where the last capture was.
    Form1 form(captures.dir.path());
    QString opened;
    WhenDialogOpens([&opened](QFileDialog* dialog) {
        opened = dialog->directory().absolutePath();
        dialog->reject();
    });
    form.OpenCaptureFiles();
    QVERIFY(WaitForDialogToClose());
    QVERIFY(WaitForLoad(form));
    QCOMPARE(opened, QDir(folder).absolutePath());
}

void Form1Test::ResizedWindowGivesTheRoomToTheChartAndTheLog() {
    // The frame log never grows the window past the screen: the heights below need room.
    if (QGuiApplication::primaryScreen()->availableGeometry().height() < 1000) {
        QSKIP("needs a screen of 1920 x 1080 (the ui_form1 run)");
    }
    Captures captures;
    Form1 form(captures.dir.path());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(LoadAndWait(form, {captures.A}));
    const auto& e = form.Elements();
    const QSize smallest = form.size();
    QTRY_COMPARE(form.ClientArea()->size(), QSize(711, 613));
    const QRect counter = e.recordCounter->geometry();

    form.resize(smallest + QSize(200, 100));
    QTRY_COMPARE(form.ClientArea()->size(), QSize(911, 713));
    // The groups stay; the chart takes the room; the bottom bar keeps to the bottom corners.
    QCOMPARE(e.statusGroup->geometry(), QRect(8, 8, 225, 225));
    QCOMPARE(e.payloadGroup->geometry(), QRect(472, 8, 233, 225));
    QCOMPARE(e.chartGroup->geometry(), QRect(8, 240, 897, 437));
    QCOMPARE(e.chartPlot->geometry(), QRect(8, 16, 881, 413));
    QCOMPARE(e.barsBox->geometry(), QRect(856, 412, 25, 17));
    QCOMPARE(e.snapshotButton->geometry(), QRect(8, 684, 33, 21));
    // The record scroll bar takes a quarter of the width gained.
    QCOMPARE(e.recordScroll->geometry(), QRect(766, 684, 139, 25));
    QCOMPARE(e.recordCounter->geometry(), counter.translated(150, 100));
    // The record's time moves with the counter; the status line takes the rest of the width gained.
    QCOMPARE(e.recordTime->geometry().right() + 1, e.recordCounter->geometry().left());
    QCOMPARE(e.statusLine->geometry().width(), e.recordTime->geometry().left() - 47);
    QVERIFY(e.statusLine->geometry().width() >= 100 + 300);
    QCOMPARE(form.Chart().RowCount(), std::size_t{3});

    // The frame log opens below the client area as large as the room the client area gained
    // over its default, and then shares what is added with the chart.
    form.SetFrameLogShown(true);
    QTRY_COMPARE(form.height(), smallest.height() + 100 + 252);
    QCOMPARE(form.ClientArea()->size(), QSize(911, 713));
    QCOMPARE(e.hexLog->geometry(), QRect(3, 24, 905, 221));
    form.resize(form.width(), form.height() + 100);
    QTRY_COMPARE(form.ClientArea()->height(), 763);
    QCOMPARE(e.hexLog->geometry(), QRect(3, 24, 905, 271));
    form.SetFrameLogShown(false);
    QTRY_COMPARE(form.ClientArea()->size(), QSize(911, 763));

    form.resize(10, 10);  // no smaller than the default
    QTRY_COMPARE(form.ClientArea()->size(), QSize(711, 613));
}

void Form1Test::FrameLogListsAllFramesAndShowsTheClickedRecord() {
    Captures captures;
    const QString mixed = captures.Path("mixed.kss");
    fb::WriteFile(mixed.toStdString(),
                  fb::Concat({Stamp("2026-03-14 09:00:00.000 UTC"), Telemetry({1, 4100, 0, 0}),
                              fb::TelemetryFrame(148, "OTHER").Kissed(), Telemetry({2, 4200, 0, 0}),
                              Stamp("no time here"), Telemetry({3, 4300, 0, 0})}));
    Form1 form(captures.dir.path());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(LoadAndWait(form, {mixed}));
    form.SetFrameLogShown(true);
    const auto& e = form.Elements();
    QCOMPARE(form.HexLog()->rowCount(), 3);

    // A click on a line shows its record.
    auto clickRow = [&](int row) {
        const QRect place = e.hexLog->visualRect(form.HexLog()->index(row));
        QTest::mouseClick(e.hexLog->viewport(), Qt::LeftButton, {}, place.center());
    };
    clickRow(2);
    QCOMPARE(e.recordCounter->text(), QStringLiteral("#3 / 3"));
    clickRow(0);
    QCOMPARE(e.recordCounter->text(), QStringLiteral("#1 / 3"));

    // Every frame: the loaded records stay; lines that are not records give their reason.
    QTest::mouseClick(e.showAllFrames, Qt::LeftButton);
    QVERIFY(e.showAllFrames->isChecked());
    QVERIFY(WaitForLoad(form));  // the load did not keep its frames: it runs again
    QCOMPARE(form.Store().RecordCount(), std::size_t{3});
    QCOMPARE(form.HexLog()->rowCount(), 6);
    const QColor grey = form.HexLog()->index(2).data(Qt::ForegroundRole).value<QColor>();
    const struct {
        int row;
        const char* starts;
        bool greyed;
        std::size_t record;
    } rows[] = {
        {0, "time stamp: 2026-03-14 09:00:00.000 UTC", false, 0},
        {1, "E4 ", false, 1},
        {2, "source: ", true, 0},
        {3, "E4 ", false, 2},
        {4, "no UTC: no time here", true, 0},
        {5, "E4 ", false, 3},
    };
    for (const auto& r : rows) {
        const QModelIndex index = form.HexLog()->index(r.row);
        QVERIFY2(index.data().toString().startsWith(QString::fromLatin1(r.starts)),
                 qPrintable(index.data().toString()));
        QCOMPARE(index.data(Qt::ForegroundRole).isValid(), r.greyed);
        QCOMPARE(index.data(Qt::ToolTipRole).isValid(), r.greyed);
        QCOMPARE(form.HexLog()->RecordOfRow(r.row), r.record);
        if (r.record > 0) {
            QCOMPARE(index.data().toString(), QString::fromStdString(decoding::FormatHexLogLine(
                                                  form.Store().LogBytes(r.record))));
        }
    }
    QVERIFY(grey.isValid());
    QCOMPARE(form.HexLog()->index(2).data(Qt::ToolTipRole).toString(),
             QStringLiteral("Not stored: source"));

    // The record shown marks its own frame; a click on another station's frame changes
    // nothing, one on a record shows it.
    form.Elements().recordScroll->setValue(2);
    QCOMPARE(e.hexLog->currentIndex().row(), 3);
    clickRow(2);
    QCOMPARE(e.recordCounter->text(), QStringLiteral("#2 / 3"));
    clickRow(5);
    QCOMPARE(e.recordCounter->text(), QStringLiteral("#3 / 3"));

    // Later loads keep every frame while the box is ticked; unticked, the records only.
    QVERIFY(LoadAndWait(form, {captures.A}));
    QCOMPARE(form.HexLog()->rowCount(), 4);
    QTest::mouseClick(e.showAllFrames, Qt::LeftButton);
    QCOMPARE(form.HexLog()->rowCount(), 3);
    QCOMPARE(form.HexLog()->RecordOfRow(0), std::size_t{1});
}

// F5 and "Show all frames" read the same records again: the quantity charted stays. A load of
// other files charts Solar V3.
void Form1Test::TheChosenQuantityStaysWhenTheSameRecordsAreReadAgain() {
    Captures captures;
    Form1 form(captures.dir.path());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const Form1Elements& e = form.Elements();
    QVERIFY(LoadAndWait(form, {captures.A, captures.b}));
    QCOMPARE(form.SelectedField(), 5);
    QTest::mouseClick(e.fieldButtons[12], Qt::LeftButton);
    const QString title = e.chartGroup->title();
    QVERIFY(title != QStringLiteral("Solar V3 (mV)"));

    const std::vector<std::pair<const char*, std::function<void()>>> again = {
        {"F5", [&form] { QTest::keyClick(&form, Qt::Key_F5); }},
        {"Show all frames", [&e] { QTest::mouseClick(e.showAllFrames, Qt::LeftButton); }},
        {"Reload", [&form] { form.ReloadCaptureFiles(); }},
    };
    for (const auto& [name, act] : again) {
        act();
        QVERIFY2(WaitForLoad(form), name);
        QCOMPARE(form.Store().RecordCount(), std::size_t{5});
        QVERIFY2(form.ChartedFields() == std::vector<int>({12}), name);
        QCOMPARE(form.SelectedField(), 12);
        QVERIFY2(e.fieldButtons[12]->isChecked(), name);
        QCOMPARE(e.chartGroup->title(), title);
        QCOMPARE(form.Chart().Bars()->data()->at(4)->value, form.Store().Value(5, 12));
    }
    QVERIFY(LoadAndWait(form, {captures.b}));
    QCOMPARE(form.ChartedFields(), std::vector<int>({5}));
    QVERIFY(e.fieldButtons[5]->isChecked());
}

// After a load the arrow keys step through the records, however the window was started; the
// scroll bar is wider in a wider window.
void Form1Test::TheScrollBarHasTheKeyboardAfterALoad() {
    Captures captures;
    const QString many = WriteRecords(captures, QStringLiteral("many.kss"), 300);
    Form1 form(captures.dir.path());
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QScrollBar* scroll = form.Elements().recordScroll;
    QVERIFY(!scroll->hasFocus());
    QVERIFY(LoadAndWait(form, {many}));
    QVERIFY(scroll->hasFocus());
    scroll->setValue(10);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QCOMPARE(scroll->value(), 11);
    QCOMPARE(form.SelectedField(), 5);

    // Started from "Show all frames": the keyboard stays on it.
    form.SetFrameLogShown(true);
    QCheckBox* all = form.Elements().showAllFrames;
    QTRY_VERIFY(all->isVisible());
    QTest::mouseClick(all, Qt::LeftButton);  // disabled while the load runs
    QVERIFY(WaitForLoad(form));
    QVERIFY(all->hasFocus());
    QVERIFY(all->isChecked());

    const int narrow = scroll->width();
    form.resize(form.size() + QSize(400, 0));
    QTRY_VERIFY(scroll->width() >= narrow + 100);
}

// The window opens where it was closed, as large as it was.
void Form1Test::WindowSizeAndPlaceAreRemembered() {
    QTemporaryDir program;
    QRect closed;
    {
        Form1 form(program.path());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.setGeometry(
            QRect(form.geometry().topLeft() + QPoint(-7, -5), form.size() + QSize(60, 10)));
        QTRY_VERIFY(form.geometry() != QRect());
        closed = form.geometry();
        QVERIFY(form.close());
    }
    Form1 form(program.path());
    QCOMPARE(form.size(), closed.size());
    QCOMPARE(form.pos(), closed.topLeft());
}

QTEST_MAIN(Form1Test)
#include "form1_test.moc"
