/*
 * Drives the main window's export commands through a Qt Test object: Write CSV beside the loaded
 * capture, Write CSV with times through a file dialog, snapshots of the client area, and the Info
 * window. Each test builds a Form1 over a temporary program folder and loads captures written with
 * the frame builder. It then triggers an action or calls the Exports object, waits for the export
 * to end, and reads the status line, files and message boxes. Timers answer message boxes and the
 * file dialog by finding the active modal widget. The veltara-tlm tool, run as a separate process,
 * serves as the reference: window and tool must write identical bytes.
 */
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <functional>
#include <stdexcept>
#include <vector>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#endif

#include "tests/support/form1_load.h"
#include "tests/support/frame_builder.h"
#include "ui/chart/trend_chart.h"
#include "ui/export_actions.h"
#include "ui/form1.h"
#include "ui/info.h"
#include "ui/status_line.h"

using veltara::testing::LoadAndWait;
using veltara::testing::WaitForCsv;
using veltara::testing::WaitForDialogToClose;
using veltara::testing::WaitForLoad;
using veltara::ui::Form1;
using veltara::ui::Info;
namespace fixture = veltara::testing;

namespace {

// A capture of three telemetry frames; "Time" is 125.5 s in the first one.
QString WriteCapture(const QString& dir, const QString& name) {
    // The first frame is a time stamp; the three telemetry frames put Time at 125.50, 126.50 and
    // 127.50 s.
    const QString path = QDir(dir).filePath(name);
    fixture::WriteFile(
        path.toStdString(),
        fixture::Concat({fixture::Kiss(fixture::TimeStampFrame("2026-03-14 08:15:02.250 UTC")),
                         fixture::TelemetryFrame().Put32(19, 12550).Kissed(),
                         fixture::TelemetryFrame().Put32(19, 12650).Kissed(),
                         fixture::TelemetryFrame().Put32(19, 12750).Kissed()}));
    // Native separators, because the window reports paths in that form in its status texts and
    // messages.
    return QDir::toNativeSeparators(path);
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs action, which is expected to open one message box; the box is read and closed.
QString MessageBoxTextDuring(const std::function<void()>& action) {
    // A zero-interval timer polls on every event-loop pass, reads the first message box that
    // becomes the active modal widget, and accepts it to close it.
    QString text;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            text = box->text();
            box->accept();
        }
    });
    poll.start();
    action();
    // The box is window-modal and does not wait to be read: the action may return first.
    (void)QTest::qWaitFor([&text] { return !text.isEmpty(); }, 5000);
    // Empty when no box appeared within five seconds; the timer stops as it goes out of scope.
    return text;
}

// Answers the next "Write CSV File with times" dialog: what it offers goes to folder and name,
// then it saves to path with the range option as given.
void AnswerNextCsvWithTimesDialog(const QString& path, bool visibleOnly, QString* folder,
                                  QString* name, bool* offeredVisibleOnly = nullptr) {
    // Queued for the next event-loop pass, when the dialog opened by the trigger is expected to be
    // active. If none is, nothing is answered and the outputs keep the caller's values.
    QTimer::singleShot(0, [=] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;
        }
        *folder = QDir::toNativeSeparators(dialog->directory().absolutePath());
        const QStringList offered = dialog->selectedFiles();
        *name = offered.isEmpty() ? QString() : QFileInfo(offered.front()).fileName();
        // Without the range check box, the dialog is rejected, so no file is written and the
        // caller's checks fail.
        auto* range = dialog->findChild<QCheckBox*>(QStringLiteral("VisibleRangeOnly"));
        if (range == nullptr) {
            dialog->reject();
            return;
        }
        // Read before the check box is set, so it records what the dialog offered, not what the
        // test chose.
        if (offeredVisibleOnly != nullptr) {
            *offeredVisibleOnly = range->isChecked();
        }
        range->setChecked(visibleOnly);
        dialog->selectFile(path);
        // Through QDialog: QFileDialog's own accept() is protected.
        static_cast<QDialog*>(dialog)->accept();
    });
}

// The CSV with times that veltara-tlm writes of captures, line by line.
QList<QByteArray> ToolCsvWithTimes(const QStringList& captures) {
    // VELTARA_TLM is the tool's path, set at build time; "csv --time" followed by the capture
    // paths writes the timed CSV to standard output.
    QProcess tool;
    tool.start(QStringLiteral(VELTARA_TLM),
               QStringList{QStringLiteral("csv"), QStringLiteral("--time")} + captures);
    // A timeout after 60 s, or a nonzero exit code, gives an empty list, which fails the callers'
    // size checks.
    if (!tool.waitForFinished(60000) || tool.exitCode() != 0) {
        return {};
    }
    // Splitting on '\n' keeps each CR and a final empty piece, the same way the tests split the
    // window's file.
    return tool.readAllStandardOutput().split('\n');
}

}  // namespace

// Qt Test runs each private slot as a test, in declaration order, after initTestCase.
class Form1ExportsTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void WriteCsvWithoutALoadSaysNoInputFile();
    void WriteCsvWritesEveryRecordBesideTheCapture();
    void WriteCsvThatFailsSaysSoAndClaimsNothing();
    void WriteCsvGivesTheSameBytesAsTheToolForTheSameLoad();
    void WriteCsvNeverReplacesACaptureOfTheLoad();
    void WriteCsvOnAFullDiskSaysWhy();
    void WriteCsvStoppedWritesNothing();
    void AnExportThatThrowsSaysWhyAndTheCommandsComeBack();
    void WriteCsvWithTimesWritesWhereTheDialogSays();
    void WriteCsvWithTimesStoppedWritesNothing();
    void SnapshotSavesTheClientAreaAsATransparentPng();
    void SnapshotThatCannotBeSavedSaysSoAndRestoresTheButtons();
    void ASecondInfoBringsBackTheSameWindow();
    void SnapshotOfAResizedWindowCoversTheWholeClientArea();

  private:
    // Holds the redirected user settings for the whole run, so remembered folders and options
    // never touch the real user's settings.
    QTemporaryDir settings_;
};

void Form1ExportsTest::initTestCase() {
    // The window remembers the folder of the last capture; not in the user's own settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_.path());
}

void Form1ExportsTest::WriteCsvWithoutALoadSaysNoInputFile() {
    QTemporaryDir program;
    Form1 form(program.path());
    // With nothing loaded, there is no capture to name the file after.
    form.Exports().WriteCsv();
    QVERIFY(WaitForCsv(form));
    QCOMPARE(form.Elements().statusLine->text(), QStringLiteral("no input file"));
    // Nothing was written into the program folder either.
    QCOMPARE(QDir(program.path()).entryList(QDir::Files), QStringList());
}

void Form1ExportsTest::WriteCsvWritesEveryRecordBesideTheCapture() {
    QTemporaryDir program;
    QTemporaryDir data;
    const QString capture = WriteCapture(data.path(), QStringLiteral("pass1.kss"));
    Form1 form(program.path());
    QVERIFY(LoadAndWait(form, {capture}));
    // Three records: the time stamp frame adds none.
    QCOMPARE(form.Store().RecordCount(), std::size_t{3});

    form.Elements().writeCsvAction->trigger();

    QVERIFY(WaitForCsv(form));
    // pass1.kss gives pass1.csv in the same folder.
    const QString csv = QDir::toNativeSeparators(QDir(data.path()).filePath("pass1.csv"));
    QCOMPARE(form.Elements().statusLine->text(), csv + QStringLiteral(" has been written"));
    const QList<QByteArray> lines = ReadAll(csv).split('\n');
    QCOMPARE(lines.size(), 5);  // four lines, each ended by CR LF
    QVERIFY(lines[0].startsWith("Time;Power Mode;"));
    // The separator follows the system locale, so 125.50 s may appear as 125,50.
    const char point = QLocale::system().decimalPoint().at(0).toLatin1();
    QVERIFY2(lines[1].startsWith(QByteArray("125") + point + "50;"), lines[1].constData());
    // 34 fields, each closed by ';'; the split left the CR at the end of the line.
    QCOMPARE(lines[3].count(';'), 34);
    QVERIFY(lines[3].endsWith(";\r"));
}

// The window and veltara-tlm write the CSV text each their own way; for the same files they
// must agree to the byte.
void Form1ExportsTest::WriteCsvGivesTheSameBytesAsTheToolForTheSameLoad() {
    QTemporaryDir program;
    QTemporaryDir data;
    const QString sample = QDir(data.path()).filePath(QStringLiteral("pass-sample.kss"));
    // A copy in data, so the window's CSV lands beside it and not beside the shared sample.
    QVERIFY(QFile::copy(QStringLiteral(VELTARA_SAMPLE_CAPTURE), sample));
    // Values the sample lacks: negatives, the top of the 32-bit range, odd hundredths, frames
    // that end before position 148, escaped bytes.
    const QString odd = QDir(data.path()).filePath(QStringLiteral("pass2.kss"));
    // A second capture adds three records whose values stress the writers, among them Time at the
    // 32-bit maximum.
    fixture::WriteFile(
        odd.toStdString(),
        fixture::Concat({fixture::Kiss(fixture::TimeStampFrame("2026-03-16 09:00:00.010 UTC")),
                         fixture::TelemetryFrame()
                             .Put32(19, 4294967295u)
                             .Put16(36, 0x8000)
                             .Put8(23, 0xA5)
                             .Put32(75, 0xC0DBC0DBu)
                             .Kissed(),
                         fixture::TelemetryFrame(82, "NOCALL", 3, 0xC0).Put32(19, 1).Kissed(),
                         fixture::TelemetryFrame(100, "NOCALL", 0, 0xFF).Kissed()}));

    Form1 form(program.path());
    QVERIFY(LoadAndWait(form, {sample, odd}));
    // The sample and the second capture together give 203 records.
    QCOMPARE(form.Store().RecordCount(), std::size_t{203});
    form.Exports().WriteCsv();
    QVERIFY(WaitForCsv(form));
    // The tool writes into the program folder, so the only CSV in data is the window's.
    const QStringList written = QDir(data.path()).entryList({QStringLiteral("*.csv")}, QDir::Files);
    QCOMPARE(written.size(), 1);
    const QByteArray window = ReadAll(QDir(data.path()).filePath(written.front()));

    const QString cliCsv = QDir(program.path()).filePath(QStringLiteral("tool.csv"));
    QProcess tool;
    // -o names the output file; the captures are given in the same order the window loaded them.
    tool.start(QStringLiteral(VELTARA_TLM),
               {QStringLiteral("csv"), QStringLiteral("-o"), cliCsv, sample, odd});
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), 0);
    const QByteArray cli = ReadAll(cliCsv);
    QCOMPARE(cli.count('\n'), 204);  // the header and one line per record
    // The whole files must match byte for byte, line ends included.
    QCOMPARE(window, cli);
}

void Form1ExportsTest::WriteCsvThatFailsSaysSoAndClaimsNothing() {
    QTemporaryDir program;
    QTemporaryDir data;
    const QString capture = WriteCapture(data.path(), QStringLiteral("pass1.kss"));
    // A directory where the file should go: nobody, root included, can replace it by a file.
    QVERIFY(QDir(data.path()).mkdir("pass1.csv"));
    Form1 form(program.path());
    QVERIFY(LoadAndWait(form, {capture}));

    // The failure is reported in a message box, whose text is captured while the export runs and
    // ends.
    const QString message = MessageBoxTextDuring([&] {
        form.Exports().WriteCsv();
        QVERIFY(WaitForCsv(form));
        QVERIFY(WaitForCsv(form));
    });
    const QString csv = QDir::toNativeSeparators(QDir(data.path()).filePath("pass1.csv"));
    QVERIFY2(message.contains(csv), qPrintable(message));
    // The status line reports the failure, and the directory standing in the way is left as it
    // was.
    QCOMPARE(form.Elements().statusLine->text(), csv + QStringLiteral(" could not be written"));
    QVERIFY(QFileInfo(csv).isDir());
}

void Form1ExportsTest::WriteCsvNeverReplacesACaptureOfTheLoad() {
    QTemporaryDir program;
    QTemporaryDir data;
    const QString first = WriteCapture(data.path(), QStringLiteral("first.kss"));
    // A second capture named pass.csv: the CSV name derived from it is the capture's own path.
    const QString capture = WriteCapture(data.path(), QStringLiteral("pass.csv"));
    const QByteArray before = ReadAll(capture);
    Form1 form(program.path());
    QVERIFY(LoadAndWait(form, {first, capture}));
    // Six records, three from each capture.
    QCOMPARE(form.Store().RecordCount(), std::size_t{6});

    const QString message = MessageBoxTextDuring([&] {
        form.Exports().WriteCsv();
        QVERIFY(WaitForCsv(form));
        QVERIFY(WaitForCsv(form));
    });
    const QString expected =
        capture + QStringLiteral(" is a capture file of this load: not written");
    // The refusal names the capture and appears both in the box and on the status line.
    QCOMPARE(message, expected);
    QCOMPARE(form.Elements().statusLine->text(), expected);
    // The capture's bytes are unchanged, and no other file appeared.
    QCOMPARE(ReadAll(capture), before);
    QCOMPARE(QDir(data.path()).entryList(QDir::Files),
             QStringList({QStringLiteral("first.kss"), QStringLiteral("pass.csv")}));
}

void Form1ExportsTest::WriteCsvOnAFullDiskSaysWhy() {
#ifdef Q_OS_LINUX
    QTemporaryDir program;
    QTemporaryDir data;
    const QString capture = WriteCapture(data.path(), QStringLiteral("pass1.kss"));
    Form1 form(program.path());
    QVERIFY(LoadAndWait(form, {capture}));

    // Files of this process may not grow past 256 bytes, which the CSV header alone passes:
    // the write fails as on a full disk, with "File too large" for a reason.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 256;
    // With SIGXFSZ ignored, the oversized write fails with an error instead of ending the test
    // process.
    std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    const QString message = MessageBoxTextDuring([&] {
        form.Exports().WriteCsv();
        QVERIFY(WaitForCsv(form));
        QVERIFY(WaitForCsv(form));
    });
    // The old limit comes back before any check, because a failing QCOMPARE returns at once and
    // would otherwise leave the limit in place for later tests.
    setrlimit(RLIMIT_FSIZE, &old);

    const QString csv = QDir::toNativeSeparators(QDir(data.path()).filePath("pass1.csv"));
    QCOMPARE(message,
             QStringLiteral("Could not write ") + csv + QStringLiteral(": File too large"));
    QCOMPARE(form.Elements().statusLine->text(), csv + QStringLiteral(" could not be written"));
    // No partial CSV remains; only the capture is in the folder.
    QCOMPARE(QDir(data.path()).entryList(QDir::Files), QStringList{QStringLiteral("pass1.kss")});
#else
    QSKIP("needs a limit on the size of files");
#endif
}

void Form1ExportsTest::WriteCsvStoppedWritesNothing() {
    QTemporaryDir program;
    QTemporaryDir data;
    // 60,000 records: a CSV text of several of the writer's chunks.
    const QString capture = QDir::toNativeSeparators(QDir(data.path()).filePath("big.kss"));
    fixture::Bytes bytes;
    // Each frame's Time is its index; the CSV is long enough that Stop arrives while it is still
    // being written.
    for (std::uint32_t i = 0; i < 60000; ++i) {
        const auto frame = fixture::TelemetryFrame().Put32(19, i).Kissed();
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    fixture::WriteFile(capture.toStdString(), bytes);
    const QString csv = QDir::toNativeSeparators(QDir(data.path()).filePath("big.csv"));
    {
        QFile older(csv);
        QVERIFY(older.open(QIODevice::WriteOnly));
        // An older CSV at the target must survive the stopped export.
        older.write("older\n");
    }
    Form1 form(program.path());
    QVERIFY(LoadAndWait(form, {capture}));

    form.Exports().WriteCsv();
    // Right after starting, the export is still running, and Write CSV and Open are disabled.
    QVERIFY(form.Exports().Running());
    QVERIFY(!form.Elements().writeCsvAction->isEnabled());
    QVERIFY(!form.Elements().openAction->isEnabled());
    // Stop ends the export early: the status says nothing was written, and the older file is
    // intact.
    form.Stop();
    QVERIFY(WaitForCsv(form));
    QCOMPARE(form.Elements().statusLine->text(), csv + QStringLiteral(": writing stopped, not written"));
    QCOMPARE(ReadAll(csv), QByteArray("older\n"));
    QCOMPARE(QDir(data.path()).entryList(QDir::Files),
             QStringList({QStringLiteral("big.csv"), QStringLiteral("big.kss")}));
    QVERIFY(form.Elements().writeCsvAction->isEnabled());

    // Not stopped, it writes every record.
    form.Exports().WriteCsv();
    QVERIFY(WaitForCsv(form));
    QCOMPARE(form.Elements().statusLine->text(), csv + QStringLiteral(" has been written"));
    // 60000 records plus the header give 60001 line ends.
    QCOMPARE(ReadAll(csv).count('\n'), 60001);
}

// The job of an export throws (the records it reads went away under it, or something that is
// not even a standard exception): the export still ends, says why, writes nothing, and Write
// CSV, Open and Reload are offered and work again.
void Form1ExportsTest::AnExportThatThrowsSaysWhyAndTheCommandsComeBack() {
    struct NotStandard {};
    struct Row {
        const char* name;
        std::function<void()> fail;
        QString reason;
    };
    // One standard exception with its own text, and one unrelated type that gets the generic
    // reason.
    const std::vector<Row> rows = {
        {"out_of_range", [] { throw std::out_of_range("record number out of range"); },
         QStringLiteral("record number out of range")},
        {"not a std::exception", [] { throw NotStandard{}; },
         QStringLiteral("an unknown failure (not a standard exception)")},
    };
    QTemporaryDir program;
    QTemporaryDir data;
    const QString capture = WriteCapture(data.path(), QStringLiteral("pass1.kss"));
    const QString csv = QDir::toNativeSeparators(QDir(data.path()).filePath("pass1.csv"));
    Form1 form(program.path());
    QVERIFY(LoadAndWait(form, {capture}));
    const auto& elements = form.Elements();

    for (const Row& row : rows) {
        qInfo("%s", row.name);
        const QString target = QDir::toNativeSeparators(QDir(data.path()).filePath("failing.csv"));
        const QString message = MessageBoxTextDuring([&] {
            // WriteWith runs the given job in place of the normal writer. This job reports
            // progress, then throws through row.fail before it ever returns its result.
            form.Exports().WriteWith(target, [&row](const veltara::decoding::RecordStore&,
                                                    const veltara::exports::CsvProgress& progress) {
                progress(0, 3);
                row.fail();
                return veltara::exports::ExportResult{true, {}, {}};
            });
            QVERIFY(WaitForCsv(form, 10000));
            QVERIFY(WaitForCsv(form));
        });
        // The box gives the target path followed by the exception's text, or by the generic text
        // for a non-standard throw.
        QCOMPARE(message,
                 QStringLiteral("Could not write ") + target + QStringLiteral(": ") + row.reason);
        QCOMPARE(elements.statusLine->text(), target + QStringLiteral(" could not be written"));
        QVERIFY(!QFileInfo::exists(target));
        // Every command disabled during the export is enabled again after the failure.
        QVERIFY(elements.writeCsvAction->isEnabled());
        QVERIFY(elements.writeCsvWithTimes->isEnabled());
        QVERIFY(elements.openAction->isEnabled());
        QVERIFY(elements.reload->isEnabled());
        QVERIFY(elements.connectAction->isEnabled());

        // Write CSV works again...
        form.Exports().WriteCsv();
        QVERIFY(WaitForCsv(form));
        QCOMPARE(elements.statusLine->text(), csv + QStringLiteral(" has been written"));
        // The header plus the capture's three records.
        QCOMPARE(ReadAll(csv).count('\n'), 4);
        // Removed so that the next row's export starts with no file in place.
        QVERIFY(QFile::remove(csv));
        // ...and so does Reload.
        form.ReloadCaptureFiles();
        QVERIFY(form.IsLoading());
        QVERIFY(WaitForLoad(form));
        // Reload brings back the same three records.
        QCOMPARE(form.RecordsShown(), std::size_t{3});
    }
}

// TLM File -> "Write CSV File with times...": the dialog starts in the capture's folder with a
// name beside the capture; the file is the tool's csv --time of the load, whole or only the
// records in the chart's view. The first record came before any time stamp and has no time.
void Form1ExportsTest::WriteCsvWithTimesWritesWhereTheDialogSays() {
    QTemporaryDir program;
    QTemporaryDir data;
    const QString capture = QDir::toNativeSeparators(QDir(data.path()).filePath("pass1.kss"));
    // The first telemetry frame comes before the time stamp, so its record has an empty time
    // column; 100 hundredths shows as 1.00.
    fixture::Bytes bytes = fixture::TelemetryFrame().Put32(19, 100).Kissed();
    const fixture::Bytes stamp =
        fixture::Kiss(fixture::TimeStampFrame("2026-03-14 08:15:02.250 UTC"));
    bytes.insert(bytes.end(), stamp.begin(), stamp.end());
    // Eleven more records, from Time 125.50 s upward, all after the stamp.
    for (std::uint32_t i = 0; i < 11; ++i) {
        const auto frame = fixture::TelemetryFrame().Put32(19, 12550 + i).Kissed();
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    fixture::WriteFile(capture.toStdString(), bytes);
    const QList<QByteArray> tool = ToolCsvWithTimes({capture});
    QCOMPARE(tool.size(), 14);  // the header, 12 records, the empty piece after the last end
    QVERIFY2(tool[0].startsWith("Time (UTC);Time;Power Mode;"), tool[0].constData());
    QVERIFY2(tool[1].startsWith(";1.00;"), tool[1].constData());
    QVERIFY2(tool[2].startsWith("2026-03-14T08:15:02.250Z;125.50;"), tool[2].constData());
    // The expected file for records first..last: tool[k] is record k because tool[0] is the
    // header, and the final empty piece is added back.
    const auto records = [&tool](qsizetype first, qsizetype last) {
        return QList<QByteArray>{tool[0]} + tool.mid(first, last - first + 1) +
               QList<QByteArray>{""};
    };

    Form1 form(program.path());
    QVERIFY(LoadAndWait(form, {capture}));
    QCOMPARE(form.Store().RecordCount(), std::size_t{12});
    struct Case {
        const char* name;
        bool visibleOnly;
        std::pair<double, double> view;  // keys of the chart's view; {0, 0}: all of it
        QList<QByteArray> lines;
    };
    // A view from 0.6 to 5.4 covers keys 1 to 5. With the option off, the whole load is written
    // whatever the view shows.
    const std::vector<Case> cases{
        {"whole load", false, {0, 0}, tool},
        {"the option on, the chart showing all", true, {0, 0}, tool},
        {"records 1 to 5 in view", true, {0.6, 5.4}, records(1, 5)},
        {"records 7 to 11 in view, the option off", false, {6.6, 11.4}, tool},
        {"records 7 to 11 in view", true, {6.6, 11.4}, records(7, 11)},
    };
    int n = 0;
    // The option as it was left the last time (off in new settings).
    bool lastVisibleOnly = false;
    for (const Case& c : cases) {
        if (c.view.first == 0) {
            form.Chart().ShowAll();
        } else {
            form.Chart().ShowRange(c.view.first, c.view.second);
        }
        const QString path = QDir::toNativeSeparators(
            QDir(data.path()).filePath(QStringLiteral("t%1.csv").arg(++n)));
        QString folder;
        QString name;
        // Starts as the opposite of the expected offer, so a dialog that was never answered fails
        // the comparison below.
        bool offered = !lastVisibleOnly;
        AnswerNextCsvWithTimesDialog(path, c.visibleOnly, &folder, &name, &offered);
        form.Elements().writeCsvWithTimes->trigger();
        QVERIFY(WaitForDialogToClose());
        QVERIFY(WaitForCsv(form));
        // The dialog offers the option as the previous case left it, which the settings remember.
        QCOMPARE(offered, lastVisibleOnly);
        lastVisibleOnly = c.visibleOnly;
        QCOMPARE(folder, QDir::toNativeSeparators(data.path()));
        // The offered name is the capture's base name plus _times.csv, in the capture's folder.
        QCOMPARE(name, QStringLiteral("pass1_times.csv"));
        QCOMPARE(form.Elements().statusLine->text(), path + QStringLiteral(" has been written"));
        // Compared with the tool's output piece by piece, the trailing empty piece included.
        QVERIFY2(ReadAll(path).split('\n') == c.lines, c.name);
    }
    // The legacy command is the same as before: no time column.
    form.Exports().WriteCsv();
    QVERIFY(WaitForCsv(form));
    QVERIFY(ReadAll(QDir(data.path()).filePath("pass1.csv")).startsWith("Time;Power Mode;"));

    // A later run offers the option as it was left (on, the last case).
    QVERIFY(lastVisibleOnly);
    // A new window over the same program folder and settings must still offer the option turned
    // on.
    Form1 later(program.path());
    QVERIFY(LoadAndWait(later, {capture}));
    QString folder;
    QString name;
    bool offered = false;
    AnswerNextCsvWithTimesDialog(QDir(data.path()).filePath(QStringLiteral("later.csv")), false,
                                 &folder, &name, &offered);
    later.Elements().writeCsvWithTimes->trigger();
    QVERIFY(WaitForDialogToClose());
    QVERIFY(WaitForCsv(later));
    QVERIFY(offered);
}

void Form1ExportsTest::WriteCsvWithTimesStoppedWritesNothing() {
    QTemporaryDir program;
    QTemporaryDir data;
    const QString capture = QDir::toNativeSeparators(QDir(data.path()).filePath("big.kss"));
    // A stamp first, then 60000 frames, so the timed export runs long enough to be stopped.
    fixture::Bytes bytes = fixture::Kiss(fixture::TimeStampFrame("2026-03-14 08:15:02.250 UTC"));
    for (std::uint32_t i = 0; i < 60000; ++i) {
        const auto frame = fixture::TelemetryFrame().Put32(19, i).Kissed();
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    fixture::WriteFile(capture.toStdString(), bytes);
    Form1 form(program.path());
    QVERIFY(LoadAndWait(form, {capture}));
    const QString path = QDir::toNativeSeparators(QDir(data.path()).filePath("times.csv"));
    // Starts the export without a dialog; false writes the whole load.
    form.Exports().WriteCsvWithTimesTo(path, false);
    QVERIFY(form.Exports().Running());
    QVERIFY(!form.Elements().writeCsvWithTimes->isEnabled());
    form.Stop();
    QVERIFY(WaitForCsv(form));
    QCOMPARE(form.Elements().statusLine->text(),
             path + QStringLiteral(": writing stopped, not written"));
    // Nothing existed at the target before, and nothing is left after the stop.
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(form.Elements().writeCsvWithTimes->isEnabled());
    // A capture of the load is never written over.
    const QString text =
        MessageBoxTextDuring([&] { form.Exports().WriteCsvWithTimesTo(capture, false); });
    QCOMPARE(text, capture + QStringLiteral(" is a capture file of this load: not written"));
    QVERIFY(!form.Exports().Running());
}

void Form1ExportsTest::SnapshotSavesTheClientAreaAsATransparentPng() {
    QTemporaryDir program;
    QTemporaryDir data;
    Form1 form(program.path());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // Before anything was decoded the picture has no capture name.
    form.Exports().SaveSnapshot();
    // With no capture, the name has nothing between the prefix and the suffix; the picture goes
    // into the program folder.
    const QString first = QDir(program.path()).filePath("veltara_.png");
    QCOMPARE(form.Elements().statusLine->text(), first + QStringLiteral(" converted and saved"));
    QVERIFY(QFile::exists(first));
    // The bitmap is only an intermediate step: after conversion, only the PNG remains.
    QVERIFY(!QFile::exists(QDir(program.path()).filePath("veltara_.bmp")));

    QVERIFY(LoadAndWait(form, {WriteCapture(data.path(), QStringLiteral("pass1.kss"))}));
    // Clicking the button saves the same way; the button is kept out of the picture, and it and
    // the bars box are visible again afterwards.
    QTest::mouseClick(form.Elements().snapshotButton, Qt::LeftButton);
    const QString png = QDir(program.path()).filePath("veltara_pass1.png");
    QCOMPARE(form.Elements().statusLine->text(), png + QStringLiteral(" converted and saved"));
    QVERIFY(!QFile::exists(QDir(program.path()).filePath("veltara_pass1.bmp")));
    QVERIFY(form.Elements().barsBox->isVisible());
    QVERIFY(form.Elements().snapshotButton->isVisible());

    const QImage picture(png);
    QVERIFY(!picture.isNull());
    const qreal ratio = form.ClientArea()->devicePixelRatioF();
    // The picture is in device pixels: the client area's size times the device pixel ratio.
    QCOMPARE(picture.size(), form.ClientArea()->size() * ratio);
    // At most 256 colours, so the saved PNG uses a colour table.
    QVERIFY(picture.colorCount() <= 256);

    // The window's background is see-through, "S" was not in the picture, the rest was.
    QCOMPARE(qAlpha(picture.pixel(picture.width() - 1, picture.height() - 1)), 0);
    const QRect button = form.Elements().snapshotButton->geometry();
    for (int y = button.top(); y <= button.bottom(); ++y) {
        for (int x = button.left(); x <= button.right(); ++x) {
            // Widget coordinates are scaled by the ratio to find the button's pixels in the
            // picture.
            const QPoint at = (QPointF(x, y) * ratio).toPoint();
            QVERIFY2(qAlpha(picture.pixel(at)) == 0, "the snapshot button is in the picture");
        }
    }
    int opaque = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            opaque += qAlpha(picture.pixel(x, y)) == 255 ? 1 : 0;
        }
    }
    // More than a quarter of the pixels are fully opaque, so the window's content really is in the
    // picture.
    QVERIFY(opaque > picture.width() * picture.height() / 4);
}

void Form1ExportsTest::SnapshotThatCannotBeSavedSaysSoAndRestoresTheButtons() {
    QTemporaryDir program;
    {
        // A file where the picture folder would have to be made.
        QFile blocker(QDir(program.path()).filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    // The folder named in the configuration lies under a plain file, so it can never be created.
    const QString missing = QDir(program.path()).filePath("blocker/missing") + QDir::separator();
    {
        QFile conf(QDir(program.path()).filePath("conf.ini"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        // IMAGE_PATH in conf.ini sets where pictures are saved.
        conf.write("IMAGE_PATH = " + missing.toUtf8() + "\r\n");
    }
    Form1 form(program.path());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    const QString message = MessageBoxTextDuring([&] { form.Exports().SaveSnapshot(); });
    const QString bitmap = missing + QStringLiteral("veltara_.bmp");
    // The message names the bitmap path and ends with the system's reason.
    QVERIFY2(message.contains(bitmap), qPrintable(message));
    QCOMPARE(form.Elements().statusLine->text(), message);
    QVERIFY2(message.endsWith(QStringLiteral(": Not a directory")), qPrintable(message));
    // The bars box and the button come back even though the save failed.
    QVERIFY(form.Elements().barsBox->isVisible());
    QVERIFY(form.Elements().snapshotButton->isVisible());
}

void Form1ExportsTest::ASecondInfoBringsBackTheSameWindow() {
    QTemporaryDir program;
    Form1 form(program.path());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // Info opens as a non-modal, top-level child window of the form.
    form.Elements().infoAction->trigger();
    const QList<Info*> opened = form.findChildren<Info*>();
    QCOMPARE(opened.size(), 1);
    Info* info = opened.front();
    QVERIFY(info->isVisible());
    QVERIFY(info->isWindow());
    QVERIFY(QApplication::activeModalWidget() == nullptr);

    // A second request reuses the window instead of making another.
    form.Exports().ShowInfo();
    QCOMPARE(form.findChildren<Info*>(), QList<Info*>{info});

    info->close();
    QVERIFY(!info->isVisible());
    // After being closed, the same window is shown again.
    form.Exports().ShowInfo();
    QCOMPARE(form.findChildren<Info*>(), QList<Info*>{info});
    QVERIFY(info->isVisible());
}

void Form1ExportsTest::SnapshotOfAResizedWindowCoversTheWholeClientArea() {
    QTemporaryDir program;
    Form1 form(program.path());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.resize(form.size() + QSize(120, 80));
    // QTRY waits for the layout to settle at the new size.
    QTRY_COMPARE(form.ClientArea()->size(), QSize(831, 693));
    form.Exports().SaveSnapshot();
    const QImage picture(QDir(program.path()).filePath("veltara_.png"));
    QVERIFY(!picture.isNull());
    QCOMPARE(picture.size(), form.ClientArea()->size() * form.ClientArea()->devicePixelRatioF());
    // The bottom bar moved with the window's edge and is in the picture; "S" is not.
    const QRect scroll = form.Elements().recordScroll->geometry();
    const qreal ratio = form.ClientArea()->devicePixelRatioF();
    // The record scroll bar sits at the bottom edge; its centre must be opaque in the picture.
    QCOMPARE(qAlpha(picture.pixel((QPointF(scroll.center()) * ratio).toPoint())), 255);
}

QTEST_MAIN(Form1ExportsTest)
#include "form1_exports_test.moc"
