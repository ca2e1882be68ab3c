// bench_window: how the main window copes with a capture of a million telemetry frames.
//
// The window runs offscreen (unless a platform is set) and is driven the way an operator
// drives it: the files are loaded as if chosen in the Open dialog, fields are picked by
// clicking their selectors, and the record scroll bar is stepped. Every figure includes the
// painting that the step causes.
//
//   bench_window [--frames N] [--capture FILE]... [--tlm PATH] [--repeat R] [--keep]
//
// A load runs off the window's thread; its time counts until the window shows its end. The
// window's answer to a scroll step while a load runs is measured on a reload of the capture.
//
// Several --capture options make one load of several files. Without --capture a capture of N
// telemetry frames (default 1,000,000) is generated in a temporary folder and removed at the end
// (unless --keep). The first load is held against a decode of the same files into a record store
// with no window, in a process of its own, run just before it. With --repeat R, veltara-tlm and
// that decode run R times (their medians count) and the window loads the file R times (the
// first load counts; the reloads are shown for comparison).

#include <qcustomplot.h>

#include <QAbstractSlider>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/capture_generator.h"
#include "tests/support/widget_input.h"
#include "ui/chart/trend_chart.h"
#include "ui/form1.h"
#include "ui/hex_log_model.h"
#include "ui/load_controller.h"
#include "ui/status_line.h"

namespace {

using veltara::bench::kDefaultTlm;
using veltara::bench::Median;
using veltara::bench::PeakRssMB;

constexpr double kLoadMaxRatio = 1.3;  // first load / decode into a store, no window
constexpr double kSelectMaxMs = 50.0;
constexpr double kScrollMaxMs = 5.0;
constexpr double kMaxRssMB = 600.0;
constexpr double kChartStepMedianMs = 16.0;
constexpr double kChartStepMaxMs = 33.0;
constexpr double kHoverMaxMs = 5.0;
constexpr double kStepDuringLoadP99Ms = 50.0;
constexpr double kAddQuantityMaxMs = 60.0;

struct Options {
    qulonglong frames = 1000000;
    QStringList captures;
    QString tlm = QString::fromUtf8(kDefaultTlm);
    bool keep = false;
    int repeat = 1;
};

double Milliseconds(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

double Max(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// Negative where the system does not tell.
bool Verdict(const char* what, double value, double limit, const char* unit) {
    const bool ok = value <= limit;
    std::printf("%-44s %10.2f %-3s (limit %.1f) %s\n", what, value, unit, limit,
                ok ? "ok" : "MISSED");
    return ok;
}

// Wall time of `veltara-tlm summary FILE`, output discarded; negative when it cannot run.
double TlmSummarySeconds(const QString& tlm, const QStringList& captures) {
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(tlm, QStringList{QStringLiteral("summary")} + captures);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        return -1;
    }
    return Milliseconds(timer) / 1000.0;
}

void Paint() {
    QCoreApplication::processEvents();
}

double Percentile(std::vector<double> values, double share) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

// Loads the files through the window and runs its event loop until the window shows the end.
void LoadAndWait(veltara::ui::Form1& form, const QStringList& captures) {
    QEventLoop loop;
    QObject::connect(&form.Loads(), &veltara::ui::LoadController::Finished, &loop,
                     &QEventLoop::quit);
    form.LoadCaptureFiles(captures);
    if (form.IsLoading()) {
        loop.exec();
    }
}

// While the files load again: a key press on the record scroll bar every few milliseconds,
// timed from its arrival in the window's queue until the record it steps to is shown and
// painted. Steps before the first records are published have nothing to show and are left out.
std::vector<double> StepsDuringLoad(veltara::ui::Form1& form, const QStringList& captures) {
    std::vector<double> times;
    bool finished = false;
    const auto connection = QObject::connect(&form.Loads(), &veltara::ui::LoadController::Finished,
                                             [&finished] { finished = true; });
    QScrollBar* scroll = form.Elements().recordScroll;
    // From the first record: a reload keeps the position, and the view follows the newest
    // record up to it, where a step to the right has nowhere to go yet.
    scroll->setValue(1);
    form.LoadCaptureFiles(captures);
    while (!finished) {
        QTest::qWait(3);
        if (finished || !scroll->isEnabled() || scroll->value() >= scroll->maximum()) {
            continue;
        }
        const int before = scroll->value();
        QElapsedTimer step;
        step.start();
        QCoreApplication::postEvent(scroll,
                                    new QKeyEvent(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier));
        QCoreApplication::postEvent(
            scroll, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier));
        while (scroll->value() == before && !finished) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        Paint();
        times.push_back(Milliseconds(step));
    }
    QObject::disconnect(connection);
    return times;
}

using veltara::testing::SendMouse;
using veltara::testing::SendWheel;

struct ChartTimes {
    std::vector<double> wheel;
    std::vector<double> drag;
    std::vector<double> hover;
};

// One wheel step, drag step or pointer move over the chart, until it is painted.
void MeasureChart(QWidget* chart, QRect area, ChartTimes& times) {
    const auto timed = [](std::vector<double>& into, auto&& step) {
        QElapsedTimer timer;
        timer.start();
        step();
        Paint();
        into.push_back(Milliseconds(timer));
    };
    const QPointF middle = area.center();
    // Zoom in around a point off the middle, then out again past the whole load.
    const QPointF pointer(area.left() + area.width() * 0.3, middle.y());
    for (int k = 0; k < 20; ++k) {
        timed(times.wheel, [&] { SendWheel(chart, pointer, 1); });
    }
    for (int k = 0; k < 20; ++k) {
        timed(times.wheel, [&] { SendWheel(chart, pointer, -1); });
    }
    // Pan a view of about a quarter of the load to and fro.
    for (int k = 0; k < 6; ++k) {
        SendWheel(chart, middle, 1);
    }
    Paint();
    SendMouse(chart, QEvent::MouseButtonPress, middle, Qt::LeftButton, Qt::LeftButton);
    for (int k = 1; k <= 40; ++k) {
        const double dx = (k <= 20 ? k : 40 - k) * 12.0;
        timed(times.drag, [&] {
            SendMouse(chart, QEvent::MouseMove, middle + QPointF(dx, 0), Qt::NoButton,
                      Qt::LeftButton);
        });
    }
    SendMouse(chart, QEvent::MouseButtonRelease, middle, Qt::LeftButton, Qt::NoButton);
    // The end of the drag is painted before the pointer moves on, as between an operator's
    // release and next move: its paint is not the first hover's.
    Paint();
    // Hover along the axis, over the zoomed view and over every record.
    for (const bool all : {false, true}) {
        if (all) {
            SendMouse(chart, QEvent::MouseButtonDblClick, middle, Qt::LeftButton, Qt::LeftButton);
            SendMouse(chart, QEvent::MouseButtonRelease, middle, Qt::LeftButton, Qt::NoButton);
            Paint();
        }
        for (int x = area.left() + 2; x < area.right(); x += 7) {
            timed(times.hover, [&] {
                SendMouse(chart, QEvent::MouseMove, QPointF(x, middle.y()), Qt::NoButton,
                          Qt::NoButton);
            });
        }
    }
}

}  // namespace

// What the window's load builds on, for comparison: decoding into a record store with no
// window at all. Run as a process of its own so that the window's first load finds no memory
// left mapped by it.
int StoreOnly(int count, const char* const* captures) {
    veltara::decoding::RecordStore store;
    veltara::decoding::CaptureDecoder decoder(store);
    QElapsedTimer timer;
    timer.start();
    for (int k = 0; k < count; ++k) {
        decoder.DecodeCaptureFile(captures[k]);
    }
    std::printf("%.6f %zu\n", Milliseconds(timer) / 1000.0, store.RecordCount());
    return 0;
}

double StoreOnlySeconds(const QStringList& captures) {
    QProcess process;
    process.start(QCoreApplication::applicationFilePath(),
                  QStringList{QStringLiteral("--store-only")} + captures);
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        return -1;
    }
    return QString::fromLatin1(process.readAllStandardOutput()).section(u' ', 0, 0).toDouble();
}

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--store-only") {
        return StoreOnly(argc - 2, argv + 2);
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);

    Options options;
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QStringLiteral("--frames") && hasValue) {
            options.frames = args[++i].toULongLong();
        } else if (a == QStringLiteral("--capture") && hasValue) {
            options.captures.append(args[++i]);
        } else if (a == QStringLiteral("--tlm") && hasValue) {
            options.tlm = args[++i];
        } else if (a == QStringLiteral("--repeat") && hasValue) {
            options.repeat = std::max(1, args[++i].toInt());
        } else if (a == QStringLiteral("--keep")) {
            options.keep = true;
        } else {
            std::fprintf(stderr,
                         "usage: bench_window [--frames N] [--capture FILE]... [--tlm PATH] "
                         "[--repeat R] [--keep]\n");
            return 2;
        }
    }

    QTemporaryDir temporary;
    temporary.setAutoRemove(!options.keep);
    // The window remembers the folder of the last capture: not in the user's settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, temporary.path());
    if (options.captures.isEmpty()) {
        options.captures.append(temporary.filePath(QStringLiteral("bench-window.kss")));
        veltara::bench::CaptureOptions generate;
        generate.frames = options.frames;
        std::string error;
        veltara::bench::CaptureStats stats;
        QElapsedTimer timer;
        timer.start();
        if (!veltara::bench::WriteCapture(generate, options.captures.front().toStdString(), error,
                                          &stats)) {
            std::fprintf(stderr, "cannot write the capture: %s\n", error.c_str());
            return 2;
        }
        std::printf("capture: %s, %llu telemetry frames, %.1f MB (generated in %.1f s)%s\n",
                    qPrintable(options.captures.front()),
                    static_cast<unsigned long long>(stats.telemetryFrames),
                    static_cast<double>(stats.bytes) / 1e6, Milliseconds(timer) / 1000.0,
                    options.keep ? ", kept" : "");
    } else {
        qint64 bytes = 0;
        for (const QString& capture : options.captures) {
            bytes += QFileInfo(capture).size();
        }
        std::printf(
            "capture: %s%s, %.1f MB\n", qPrintable(options.captures.front()),
            options.captures.size() > 1
                ? qPrintable(QStringLiteral(" and %1 more").arg(options.captures.size() - 1))
                : "",
            static_cast<double>(bytes) / 1e6);
    }

    bool allMet = true;
    veltara::ui::Form1 form(QDir::tempPath());
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 2;
    }
    Paint();

    // The command line tool, the decode into a store with no window and the window take
    // turns, so that the load is compared with what it builds on under the same machine load;
    // with --repeat the medians count.
    std::vector<double> tlmRuns;
    std::vector<double> storeRuns;
    std::vector<double> loadRuns;
    for (int run = 0; run < options.repeat; ++run) {
        if (!options.tlm.isEmpty()) {
            const double seconds = TlmSummarySeconds(options.tlm, options.captures);
            if (seconds > 0) {
                tlmRuns.push_back(seconds);
            }
        }
        if (const double seconds = StoreOnlySeconds(options.captures); seconds > 0) {
            storeRuns.push_back(seconds);
        }
        // Decoding, the refresh after the file (the chart of field 5) and its painting.
        QElapsedTimer timer;
        timer.start();
        LoadAndWait(form, options.captures);
        Paint();
        loadRuns.push_back(Milliseconds(timer) / 1000.0);
        std::printf(
            "run %d: veltara-tlm summary %.3f s, decode into a store %.3f s, load in the window "
            "%.3f s\n",
            run + 1, tlmRuns.empty() ? 0.0 : tlmRuns.back(),
            storeRuns.empty() ? 0.0 : storeRuns.back(), loadRuns.back());
    }
    const std::size_t records = form.Store().RecordCount();
    std::printf("records loaded                               %10zu\n", records);
    if (records == 0) {
        std::fprintf(stderr, "no records: %s\n", qPrintable(form.Elements().statusLine->text()));
        return 2;
    }
    // The first load is what an operator waits for after starting the program; later loads
    // find the memory of the one before already mapped and are faster.
    const double loadSeconds = loadRuns.front();
    std::printf("first load in the window                     %10.3f s\n", loadSeconds);
    if (loadRuns.size() > 1) {
        std::printf("reload in the window (median)                %10.3f s\n",
                    Median(std::vector<double>(loadRuns.begin() + 1, loadRuns.end())));
    }
    if (!tlmRuns.empty()) {
        std::printf("veltara-tlm summary%s                   %10.3f s\n",
                    options.repeat > 1 ? " (median)" : "         ", Median(tlmRuns));
    }
    if (storeRuns.empty()) {
        std::fprintf(stderr, "the decode into a record store could not run\n");
        return 2;
    }
    const double storeSeconds = Median(storeRuns);
    std::printf("decode into a record store, no window%s %10.3f s\n",
                options.repeat > 1 ? " (median)" : "         ", storeSeconds);
    allMet &=
        Verdict("first load / decode into a store", loadSeconds / storeSeconds, kLoadMaxRatio, "x");

    // Select fields: a click on the selector until the chart is drawn and painted.
    const int fields[] = {3, 7, 12, 25, 0, 31, 9, 22, 5, 33};
    std::vector<double> barSelect;
    std::vector<double> lineSelect;
    bool summarised = false;
    for (const bool bars : {true, false}) {
        if (form.Elements().barsBox->isChecked() != bars) {
            form.Elements().barsBox->click();
            Paint();
        }
        for (const int n : fields) {
            QElapsedTimer select;
            select.start();
            form.Elements().fieldButtons[static_cast<std::size_t>(n)]->click();
            Paint();
            (bars ? barSelect : lineSelect).push_back(Milliseconds(select));
            summarised |= bars && form.Chart().Summarised();
        }
    }
    std::printf("select a field, bars:  median %.2f ms, max %.2f ms (%s)\n", Median(barSelect),
                Max(barSelect), summarised ? "one bar per pixel column" : "every bar");
    std::printf("select a field, line:  median %.2f ms, max %.2f ms\n", Median(lineSelect),
                Max(lineSelect));
    {
        std::vector<double> column;
        QElapsedTimer read;
        read.start();
        form.Store().AppendColumn(7, 1, records, column);
        std::printf("  of which reading one field of every record %10.2f ms\n", Milliseconds(read));
    }
    allMet &= Verdict("select a field (slowest of bars and line)",
                      std::max(Max(barSelect), Max(lineSelect)), kSelectMaxMs, "ms");

    // Scroll: single steps from the middle of the load, with and without the frame log.
    std::vector<double> steps;
    std::vector<double> logSteps;
    form.Elements().recordScroll->setValue(static_cast<int>(records / 2));
    Paint();
    for (const bool frameLog : {false, true}) {
        form.SetFrameLogShown(frameLog);
        Paint();
        for (int i = 0; i < 200; ++i) {
            QElapsedTimer step;
            step.start();
            form.Elements().recordScroll->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            Paint();
            (frameLog ? logSteps : steps).push_back(Milliseconds(step));
        }
    }
    std::printf("scroll step:                median %.3f ms, max %.3f ms\n", Median(steps),
                Max(steps));
    std::printf("scroll step, frame log on:  median %.3f ms, max %.3f ms\n", Median(logSteps),
                Max(logSteps));
    allMet &= Verdict("scroll step (slowest, frame log off)", Max(steps), kScrollMaxMs, "ms");

    // What load, select and scroll took, comparable with a window that has no chart steps.
    if (const double rss = PeakRssMB(); rss >= 0) {
        std::printf("peak resident set before the chart steps     %10.1f MB\n", rss);
    }

    // The chart as an instrument: wheel, drag and hover over every record of the load.
    ChartTimes chartTimes;
    for (const bool bars : {true, false}) {
        if (form.Elements().barsBox->isChecked() != bars) {
            form.Elements().barsBox->click();
            Paint();
        }
        form.Elements().fieldButtons[7]->click();
        Paint();
        MeasureChart(form.Elements().chartPlot, form.Elements().chartPlot->axisRect()->rect(),
                     chartTimes);
    }
    // The same over reception time: the first switch reads every record's time stamp.
    {
        QElapsedTimer timer;
        timer.start();
        form.TimeAxisAction()->setChecked(true);
        Paint();
        std::printf("switch to the time axis                      %10.2f ms\n",
                    Milliseconds(timer));
        std::vector<double> timeSelect;
        for (const int n : {3, 7, 12, 9, 5}) {
            QElapsedTimer select;
            select.start();
            form.Elements().fieldButtons[static_cast<std::size_t>(n)]->click();
            Paint();
            timeSelect.push_back(Milliseconds(select));
        }
        std::printf("select a field, time axis: median %.2f ms, max %.2f ms\n", Median(timeSelect),
                    Max(timeSelect));
        ChartTimes timeTimes;
        MeasureChart(form.Elements().chartPlot, form.Elements().chartPlot->axisRect()->rect(),
                     timeTimes);
        std::printf(
            "time axis: wheel median %.2f ms, max %.2f ms; drag median %.2f ms, max %.2f "
            "ms; hover median %.3f ms, max %.3f ms\n",
            Median(timeTimes.wheel), Max(timeTimes.wheel), Median(timeTimes.drag),
            Max(timeTimes.drag), Median(timeTimes.hover), Max(timeTimes.hover));
        for (auto [into, from] : {std::pair{&chartTimes.wheel, &timeTimes.wheel},
                                  std::pair{&chartTimes.drag, &timeTimes.drag},
                                  std::pair{&chartTimes.hover, &timeTimes.hover}}) {
            into->insert(into->end(), from->begin(), from->end());
        }
        form.TimeAxisAction()->setChecked(false);
        Paint();
    }
    std::printf(
        "chart wheel step:  median %.2f ms, max %.2f ms (%zu steps, bars and line, both axes)\n",
        Median(chartTimes.wheel), Max(chartTimes.wheel), chartTimes.wheel.size());
    std::printf("chart drag step:   median %.2f ms, max %.2f ms (%zu steps)\n",
                Median(chartTimes.drag), Max(chartTimes.drag), chartTimes.drag.size());
    std::printf("chart hover:       median %.3f ms, max %.3f ms (%zu moves)\n",
                Median(chartTimes.hover), Max(chartTimes.hover), chartTimes.hover.size());
    allMet &=
        Verdict("chart wheel step (median)", Median(chartTimes.wheel), kChartStepMedianMs, "ms");
    allMet &= Verdict("chart wheel step (slowest)", Max(chartTimes.wheel), kChartStepMaxMs, "ms");
    allMet &=
        Verdict("chart drag step (median)", Median(chartTimes.drag), kChartStepMedianMs, "ms");
    allMet &= Verdict("chart drag step (slowest)", Max(chartTimes.drag), kChartStepMaxMs, "ms");
    allMet &= Verdict("chart hover (slowest)", Max(chartTimes.hover), kHoverMaxMs, "ms");

    if (const double rss = PeakRssMB(); rss >= 0) {
        allMet &= Verdict("peak resident set", rss, kMaxRssMB, "MB");
    }

    // Four quantities stacked (after the memory verdict: three more columns of every record are
    // memory that only this costs): Ctrl+click on three more selectors, each until painted, then
    // wheel, drag and hover over the stack, on the record axis and on the time axis.
    {
        for (const bool bars : {true, false}) {
            if (form.Elements().barsBox->isChecked() != bars) {
                form.Elements().barsBox->click();
                Paint();
            }
            form.Elements().fieldButtons[7]->click();
            Paint();
            std::vector<double> adds;
            for (const int n : {12, 25, 3}) {
                QElapsedTimer add;
                add.start();
                QTest::mouseClick(form.Elements().fieldButtons[static_cast<std::size_t>(n)],
                                  Qt::LeftButton, Qt::ControlModifier);
                Paint();
                adds.push_back(Milliseconds(add));
            }
            std::printf("add a quantity (to 2, 3, 4), %s: %.2f, %.2f, %.2f ms\n",
                        bars ? "bars" : "line", adds[0], adds[1], adds[2]);
            if (form.Chart().QuantityCount() != 4) {
                std::fprintf(stderr, "Ctrl+click did not stack the quantities\n");
                return 2;
            }
            allMet &=
                Verdict(bars ? "add a quantity, bars (slowest)" : "add a quantity, line (slowest)",
                        Max(adds), kAddQuantityMaxMs, "ms");
        }
        ChartTimes four;
        QCustomPlot* plot = form.Elements().chartPlot;
        for (const bool timeAxis : {false, true}) {
            if (timeAxis) {
                form.TimeAxisAction()->setChecked(true);
                Paint();
            }
            for (const bool bars : {true, false}) {
                if (form.Elements().barsBox->isChecked() != bars) {
                    form.Elements().barsBox->click();
                    Paint();
                }
                // Over the second panel from the top: the hover names all four values.
                MeasureChart(plot, plot->axisRects().at(1)->rect(), four);
            }
        }
        form.TimeAxisAction()->setChecked(false);
        Paint();
        std::printf(
            "four quantities: wheel median %.2f ms, max %.2f ms; drag median %.2f ms, max %.2f "
            "ms; hover median %.3f ms, max %.3f ms (bars and line, both axes)\n",
            Median(four.wheel), Max(four.wheel), Median(four.drag), Max(four.drag),
            Median(four.hover), Max(four.hover));
        allMet &= Verdict("four quantities: wheel step (median)", Median(four.wheel),
                          kChartStepMedianMs, "ms");
        allMet &= Verdict("four quantities: drag step (median)", Median(four.drag),
                          kChartStepMedianMs, "ms");
        allMet &= Verdict("four quantities: hover (slowest)", Max(four.hover), kHoverMaxMs, "ms");
        if (const double rss = PeakRssMB(); rss >= 0) {
            std::printf("peak resident set with four quantities       %10.1f MB\n", rss);
        }
        // One quantity again for what follows.
        form.Elements().fieldButtons[5]->click();
        Paint();
    }

    // After the memory verdict, which a second load in flight would change: steps while the
    // capture loads again (five times), answered from the records published so far.
    {
        // A 99th percentile of fewer than a hundred steps is their maximum: on a busy machine,
        // where a load is answered by few steps, the capture loads again until there are
        // enough of them (or fifteen loads have run).
        constexpr std::size_t kStepsForP99 = 200;
        std::vector<double> during;
        for (int run = 0; run < 5 || (during.size() < kStepsForP99 && run < 15); ++run) {
            const std::vector<double> more = StepsDuringLoad(form, options.captures);
            during.insert(during.end(), more.begin(), more.end());
        }
        std::printf("scroll step during a load:  median %.3f ms, p99 %.3f ms, max %.3f ms (%zu)\n",
                    Median(during), Percentile(during, 0.99), Max(during), during.size());
        allMet &= Verdict("scroll step during a load (99th percentile)", Percentile(during, 0.99),
                          kStepDuringLoadP99Ms, "ms");
        form.Elements().recordScroll->setValue(static_cast<int>(records / 2));
        Paint();
    }

    // "Show all frames" in the frame log (after the memory verdict: the list of every frame
    // is extra memory that only this option costs). The load is decoded again keeping its
    // frames; then single steps as above.
    {
        QElapsedTimer all;
        all.start();
        {
            QEventLoop loop;
            QObject::connect(&form.Loads(), &veltara::ui::LoadController::Finished, &loop,
                             &QEventLoop::quit);
            form.Elements().showAllFrames->click();
            if (form.IsLoading()) {
                loop.exec();
            }
        }
        const double decoded = Milliseconds(all) / 1000.0;
        Paint();
        std::printf(
            "show all frames (load again, keep frames)   %10.3f s, %d rows (decoded in "
            "%.3f s)\n",
            Milliseconds(all) / 1000.0, form.HexLog()->rowCount(), decoded);
        std::vector<double> allSteps;
        for (int i = 0; i < 200; ++i) {
            QElapsedTimer step;
            step.start();
            form.Elements().recordScroll->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            Paint();
            allSteps.push_back(Milliseconds(step));
        }
        std::printf("scroll step, all frames:    median %.3f ms, max %.3f ms\n", Median(allSteps),
                    Max(allSteps));
        if (const double rss = PeakRssMB(); rss >= 0) {
            std::printf("peak resident set with all frames            %10.1f MB\n", rss);
        }
    }
    std::printf("%s\n", allMet ? "all targets met" : "a target was missed");
    return allMet ? 0 : 1;
}
