// conf.ini, the order of decoding, what the open command decodes after its dialog, and the
// loader that decodes a list of files with the window's event loop running in between.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "frame_builder.h"
#include "loading/capture_loader.h"
#include "loading/limits_file.h"
#include "loading/path_list.h"
#include "loading/startup_config.h"

using veltara::loading::ApplyConfigText;
using veltara::loading::CaptureLoader;
using veltara::loading::DialogOutcome;
using veltara::loading::LoadProgress;
using veltara::loading::PathList;
using veltara::loading::ReadStartupConfig;
using veltara::loading::SortedForDecoding;
using veltara::loading::StartupConfig;
namespace fb = veltara::testing;

namespace {

fb::Bytes Telemetry(std::uint16_t solarV3) {
    return fb::TelemetryFrame().Put16(28, solarV3).Kissed();
}

// A time-stamp frame: command byte 9, then the logger's text.
fb::Bytes Stamp(std::string_view text) {
    fb::Bytes raw{0x09};
    raw.insert(raw.end(), text.begin(), text.end());
    return fb::Kiss(raw);
}

}  // namespace

class LoadingTest : public QObject {
    Q_OBJECT

  private slots:
    void ConfigFile_data();
    void ConfigFile();
    void MissingConfigFileKeepsDefaults();
    void LimitsFileBesideTheConfigFile();
    void DecodingOrderIgnoresCase();
    void DialogOutcomes();
    void FilesOfOneLoadFormOneSequence();
    void UnreadableFileIsReportedAndTheRestDecoded();
    void EventsRunWhileLoadingAndCancelStops();
};

void LoadingTest::ConfigFile_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("imageDirectory");  // "<program>/" for the default
    QTest::addColumn<bool>("snapshotShown");

    const QString def = QStringLiteral("<program>/");
    QTest::newRow("empty file") << QByteArray() << def << true;
    QTest::newRow("keys in any case, value kept as written")
        << QByteArray("image_path = /Home/Op/Pics/\r\nscreenshot = yes\r\n")
        << QStringLiteral("/Home/Op/Pics/") << true;
    QTest::newRow("directory without trailing separator")
        << QByteArray("IMAGE_PATH=/home/op/pics") << QStringLiteral("/home/op/pics/") << true;
    QTest::newRow("backslash counts as a separator")
        << QByteArray("IMAGE_PATH=C:\\PICS\\") << QStringLiteral("C:\\PICS\\") << true;
    QTest::newRow("empty value: current directory")
        << QByteArray("IMAGE_PATH=") << QString() << true;
    QTest::newRow("SCREENSHOT NO hides") << QByteArray("SCREENSHOT = NO") << def << false;
    QTest::newRow("SCREENSHOT 1 hides") << QByteArray("SCREENSHOT = 1") << def << false;
    QTest::newRow("comment in the first column")
        << QByteArray("# SCREENSHOT = NO\r\n") << def << true;
    QTest::newRow("indented comment is an unknown key")
        << QByteArray(" # SCREENSHOT = NO\r\n") << def << true;
    QTest::newRow("line without = is ignored") << QByteArray("SCREENSHOT NO") << def << true;
    QTest::newRow("unknown keys are ignored")
        << QByteArray("COLOUR=red\nIMAGE=/x/\n") << def << true;
    QTest::newRow("LF line ends") << QByteArray("SCREENSHOT=no\nIMAGE_PATH=/a/\n")
                                  << QStringLiteral("/a/") << false;
    QTest::newRow("CR line ends") << QByteArray("SCREENSHOT=no\rIMAGE_PATH=/a/")
                                  << QStringLiteral("/a/") << false;
    QTest::newRow("mixed line ends and empty lines")
        << QByteArray("\r\n\nSCREENSHOT=no\r\n\r\rIMAGE_PATH=/a/\n\n") << QStringLiteral("/a/")
        << false;
    QTest::newRow("the last line of a key wins")
        << QByteArray("SCREENSHOT=NO\r\nIMAGE_PATH=/a/\r\nSCREENSHOT=Yes\r\nIMAGE_PATH=/b/\r\n")
        << QStringLiteral("/b/") << true;
    QTest::newRow("only spaces are trimmed, not tabs")
        << QByteArray("SCREENSHOT = YES\t") << def << false;
    QTest::newRow("value may hold =")
        << QByteArray("IMAGE_PATH = /a=b/ ") << QStringLiteral("/a=b/") << true;
}

void LoadingTest::ConfigFile() {
    QFETCH(QByteArray, text);
    QFETCH(QString, imageDirectory);
    QFETCH(bool, snapshotShown);

    QTemporaryDir program;
    QVERIFY(program.isValid());
    QFile file(QDir(program.path()).filePath(QStringLiteral("conf.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();

    const StartupConfig config = ReadStartupConfig(program.path());
    imageDirectory.replace(QStringLiteral("<program>"), program.path());
    QCOMPARE(config.ImageDirectory, imageDirectory);
    QCOMPARE(config.SnapshotButtonShown, snapshotShown);
}

void LoadingTest::MissingConfigFileKeepsDefaults() {
    QTemporaryDir program;
    const StartupConfig config = ReadStartupConfig(program.path());
    QCOMPARE(config.ImageDirectory, program.path() + u'/');
    QVERIFY(config.SnapshotButtonShown);
}

void LoadingTest::LimitsFileBesideTheConfigFile() {
    QTemporaryDir program;
    QVERIFY(program.isValid());
    auto limits = veltara::loading::ReadLimitsFile(program.path());
    QVERIFY(!limits.found);
    QVERIFY(!limits.table.Any());
    QVERIFY(veltara::loading::LimitsWarningText(limits).isEmpty());

    QFile file(QDir(program.path()).filePath(QStringLiteral("limits.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(
        "\xEF\xBB\xBF# thresholds\r\nBatt Volt = 7000, 7200, 8300, 8400\r\nBat Volt = 1\r\n"
        "Solar V1: 4\r\n");
    file.close();
    limits = veltara::loading::ReadLimitsFile(program.path());
    QVERIFY(limits.found);
    QCOMPARE(*limits.table.Of(7).redHigh, 8400.0);
    QCOMPARE(veltara::loading::LimitsWarningText(limits),
             QStringLiteral("limits.ini skipped line 3: unknown caption \"Bat Volt\"; line 4: "
                            "not \"caption = red low, yellow low, yellow high, red high\""));
}

void LoadingTest::DecodingOrderIgnoresCase() {
    QCOMPARE(SortedForDecoding({"/d/b.kss", "/d/A.kss", "/d/c.txt", "/d/B2.kss"}),
             QStringList({"/d/A.kss", "/d/b.kss", "/d/B2.kss", "/d/c.txt"}));
    // Names equal but for case still come out in one fixed order.
    QCOMPARE(SortedForDecoding({"/d/a.kss", "/d/A.kss"}),
             SortedForDecoding({"/d/A.kss", "/d/a.kss"}));
}

void LoadingTest::DialogOutcomes() {
    PathList list;
    QVERIFY(list.AfterDialog(DialogOutcome::Cancelled, {}).isEmpty());
    QVERIFY(list.AfterDialog(DialogOutcome::Failed, {}).isEmpty());
    QVERIFY(list.IsEmpty());

    const QStringList sorted{"/d/A.kss", "/d/b.kss"};
    QCOMPARE(list.AfterDialog(DialogOutcome::Chosen, {"/d/b.kss", "/d/A.kss"}), sorted);
    QCOMPARE(list.AfterDialog(DialogOutcome::Cancelled, {}), sorted);  // a reload
    QVERIFY(list.AfterDialog(DialogOutcome::Failed, {}).isEmpty());
    QCOMPARE(list.Items(), sorted);  // kept for the next cancel
    QCOMPARE(list.AfterDialog(DialogOutcome::Chosen, {"/e/z.kss"}), QStringList{"/e/z.kss"});
}

void LoadingTest::FilesOfOneLoadFormOneSequence() {
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.kss"));
    const QString b = dir.filePath(QStringLiteral("b.kss"));
    fb::WriteFile(a.toStdString(), fb::Concat({Stamp("2026-03-14 08:15:02.250 UTC;437.425 MHz"),
                                               Telemetry(1), Telemetry(2), Telemetry(3)}));
    // b begins without a time stamp: its first frame takes the one a ended with.
    fb::WriteFile(b.toStdString(),
                  fb::Concat({Telemetry(4), Stamp("2026-03-14 08:16:00.000 UTC"), Telemetry(5)}));

    veltara::decoding::RecordStore store;
    // Left over from an earlier load: the load starts from an empty store.
    store.StoreRecord("old", fb::TelemetryFrame().Raw());
    CaptureLoader loader(store);

    QStringList events;
    CaptureLoader::Callbacks callbacks;
    callbacks.FileStarting = [&](const LoadProgress& p) {
        events << QStringLiteral("start %1/%2 %3 at %4")
                      .arg(p.fileIndex + 1)
                      .arg(p.fileCount)
                      .arg(QFileInfo(p.path).fileName())
                      .arg(store.RecordCount());
    };
    callbacks.FileDone = [&](const LoadProgress& p, const veltara::decoding::FileResult& r) {
        events << QStringLiteral("done %1 %2% records %3 total %4")
                      .arg(QFileInfo(p.path).fileName())
                      .arg(p.percent)
                      .arg(r.counters.Records())
                      .arg(store.RecordCount());
    };
    const auto result = loader.Load({a, b}, callbacks);

    QVERIFY(result.started);
    QVERIFY(!result.cancelled);
    QCOMPARE(result.filesRead, 2);
    QVERIFY(result.failures.isEmpty());
    QCOMPARE(events, QStringList({"start 1/2 a.kss at 0", "done a.kss 100% records 3 total 3",
                                  "start 2/2 b.kss at 3", "done b.kss 100% records 2 total 5"}));
    QCOMPARE(store.RecordCount(), std::size_t{5});
    QCOMPARE(store.Value(4, 5), 4.0);
    QCOMPARE(store.TimeStamp(4), std::string_view("2026-03-14 08:15:02.250 UTC"));
    QCOMPARE(store.TimeStamp(5), std::string_view("2026-03-14 08:16:00.000 UTC"));
    QVERIFY(!loader.Running());

    // A new load starts without the time stamp of the last one.
    const auto again = loader.Load({b}, {});
    QCOMPARE(again.filesRead, 1);
    QCOMPARE(store.RecordCount(), std::size_t{2});
    QCOMPARE(store.TimeStamp(1), std::string_view());
}

void LoadingTest::UnreadableFileIsReportedAndTheRestDecoded() {
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.kss"));
    const QString missing = dir.filePath(QStringLiteral("missing.kss"));
    fb::WriteFile(good.toStdString(), fb::Concat({Telemetry(1), Telemetry(2)}));

    veltara::decoding::RecordStore store;
    CaptureLoader loader(store);
    const auto result = loader.Load({missing, good}, {});
    QCOMPARE(result.filesRead, 1);
    QCOMPARE(result.failures.size(), 1);
    QVERIFY2(result.failures[0].startsWith(missing + QStringLiteral(": ")),
             qPrintable(result.failures[0]));
    QVERIFY(result.failures[0].size() > missing.size() + 2);  // says why
    QCOMPARE(store.RecordCount(), std::size_t{2});
}

void LoadingTest::EventsRunWhileLoadingAndCancelStops() {
    // Three files of about 1.5 MiB each, so that the decoder hands control back between blocks.
    QTemporaryDir dir;
    QStringList paths;
    fb::Bytes big;
    for (int i = 0; i < 10000; ++i) {
        const auto frame = Telemetry(static_cast<std::uint16_t>(i));
        big.insert(big.end(), frame.begin(), frame.end());
    }
    for (const char* name : {"1.kss", "2.kss", "3.kss"}) {
        paths << dir.filePath(QString::fromLatin1(name));
        fb::WriteFile(paths.back().toStdString(), big);
    }

    veltara::decoding::RecordStore store;
    CaptureLoader loader(store);
    loader.SetYieldInterval(std::chrono::milliseconds(0));

    bool timerRan = false;
    bool runningInTimer = false;
    QTimer::singleShot(0, [&] {
        timerRan = true;
        runningInTimer = loader.Running();
        // A second load while one runs is refused.
        QVERIFY(!loader.Load(paths, {}).started);
    });

    std::vector<int> percents;
    CaptureLoader::Callbacks callbacks;
    callbacks.Progress = [&](const LoadProgress& p, std::string_view) {
        percents.push_back(p.percent);
        if (p.fileIndex == 1 && p.percent > 0) {
            loader.Cancel();
        }
    };
    const auto result = loader.Load(paths, callbacks);

    QVERIFY(timerRan);
    QVERIFY(runningInTimer);
    QVERIFY(result.cancelled);
    QVERIFY(!percents.empty());
    for (const int percent : percents) {
        QVERIFY(percent > 0 && percent <= 100);
    }
    // The first file whole, the second cut short, the third never begun.
    QVERIFY(store.RecordCount() > 10000);
    QVERIFY(store.RecordCount() < 20000);
    QVERIFY(!loader.Running());
}

QTEST_GUILESS_MAIN(LoadingTest)
#include "loading_test.moc"
