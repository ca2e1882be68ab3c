// conf.ini, the order of decoding, what the open command decodes after its dialog, and the
// loader that decodes a list of files with the window's event loop running in between.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <filesystem>

#include "frame_builder.h"
#include "loading/capture_loader.h"
#include "loading/path_list.h"
#include "loading/startup_config.h"

using veltara::loading::ApplyConfigText;
using veltara::loading::CaptureLoader;
using veltara::loading::DialogOutcome;
using veltara::loading::LoadProgress;
using veltara::loading::NativePath;
using veltara::loading::NoRecordsText;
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
    void DecodingOrderIgnoresCase();
    void DialogOutcomes();
    void FilesOfOneLoadFormOneSequence();
    void UnreadableFileIsReportedAndTheRestDecoded();
    void EventsRunWhileLoadingAndCancelStops();
    void WhatIsNotARegularFileIsRefusedUnopened();
    void NamesThatAreNotUtf8AreOpened_data();
    void NamesThatAreNotUtf8AreOpened();
    void ALoadWithoutRecordsSaysWhy_data();
    void ALoadWithoutRecordsSaysWhy();
    void ALoadCountsEveryFrame();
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

void LoadingTest::WhatIsNotARegularFileIsRefusedUnopened() {
    // Opening the FIFO would wait for a writer that never comes: the test would hang.
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo.kss"));
    const QString link = dir.filePath(QStringLiteral("link.kss"));
    const QString folder = dir.filePath(QStringLiteral("folder.kss"));
    const QString good = dir.filePath(QStringLiteral("good.kss"));
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY(QFile::link(fifo, link));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.kss")));
    fb::WriteFile(good.toStdString(), fb::Concat({Telemetry(1), Telemetry(2)}));

    veltara::decoding::RecordStore store;
    CaptureLoader loader(store);
    const auto result = loader.Load({fifo, good, link, folder}, {});
    QCOMPARE(result.filesRead, 1);
    QCOMPARE(result.failures, QStringList({fifo + QStringLiteral(": Not a regular file"),
                                           link + QStringLiteral(": Not a regular file"),
                                           folder + QStringLiteral(": Not a regular file")}));
    QCOMPARE(store.RecordCount(), std::size_t{2});
}

void LoadingTest::NamesThatAreNotUtf8AreOpened_data() {
    QTest::addColumn<QByteArrayList>("names");  // created in the directory; the first is loaded
    QTest::addColumn<bool>("found");

    QTest::newRow("byte FF") << QByteArrayList{"pass\xFF.kss"} << true;
    QTest::newRow("in a directory of that kind") << QByteArrayList{"dir\xFE/pass\xFF.kss"} << true;
    QTest::newRow("valid UTF-8") << QByteArrayList{"pass\xC3\xA9.kss"} << true;
    QTest::newRow("U+FFFD spelled in UTF-8") << QByteArrayList{"pass\xEF\xBF\xBD.kss"} << true;
    QTest::newRow("two names read alike: neither is guessed")
        << QByteArrayList{"pass\xFF.kss", "pass\xFE.kss"} << false;
}

void LoadingTest::NamesThatAreNotUtf8AreOpened() {
    QFETCH(QByteArrayList, names);
    QFETCH(bool, found);

    QTemporaryDir dir;
    // Qt cannot name these files to remove them.
    dir.setAutoRemove(false);
    const struct Remover {
        std::string path;
        ~Remover() { std::filesystem::remove_all(path); }
    } remover{QFile::encodeName(dir.path()).toStdString()};
    const QByteArray base = QFile::encodeName(dir.path()) + '/';
    for (const QByteArray& name : names) {
        const std::filesystem::path native((base + name).toStdString());
        std::filesystem::create_directories(native.parent_path());
        fb::WriteFile(native.string(), fb::Concat({Telemetry(7)}));
    }
    // What Qt makes of the name, as the command line and the Open dialog hand it over.
    const QString path = QFile::decodeName(base + names.front());

    QCOMPARE(NativePath(path) == (base + names.front()).toStdString(), found);
    veltara::decoding::RecordStore store;
    CaptureLoader loader(store);
    const auto result = loader.Load({path}, {});
    QCOMPARE(result.filesRead, found ? 1 : 0);
    QCOMPARE(store.RecordCount(), std::size_t{found ? 1u : 0u});
    if (!found) {
        QCOMPARE(result.failures,
                 QStringList{path + QStringLiteral(": No such file or directory")});
    }
}

void LoadingTest::ALoadWithoutRecordsSaysWhy_data() {
    using veltara::decoding::FrameOutcome;
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QList<quint64>>("counts");  // source, packet type, short, escape, cut off
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<quint64>("timeStamps");
    QTest::addColumn<QString>("text");

    const QString none = QStringLiteral(": no VeltaraSat-1 telemetry (");
    QTest::newRow("other stations, three files")
        << QStringList{"/d/a.kss", "/d/b.kss", "/d/c.kss"} << QList<quint64>{1254, 0, 0, 0, 0}
        << quint64{216589} << quint64{0}
        << "/d/c.kss and 2 other files" + none + "1254 frames from other stations)";
    QTest::newRow("one of each")
        << QStringList{"/d/a.kss"} << QList<quint64>{1, 1, 1, 1, 1} << quint64{900} << quint64{0}
        << "/d/a.kss" + none +
               "1 frame from another station, 1 frame of another packet type, 1 telemetry frame "
               "too short, 1 frame with an invalid escape, 1 frame cut off at the end)";
    QTest::newRow("several of some")
        << QStringList{"/d/a.kss"} << QList<quint64>{0, 3, 0, 2, 0} << quint64{900} << quint64{9}
        << "/d/a.kss" + none + "3 frames of another packet type, 2 frames with an invalid escape)";
    QTest::newRow("only time stamps")
        << QStringList{"/d/a.kss"} << QList<quint64>{0, 0, 0, 0, 0} << quint64{90} << quint64{3}
        << "/d/a.kss" + none + "only time stamps)";
    QTest::newRow("no frames") << QStringList{"/d/a.kss"} << QList<quint64>{0, 0, 0, 0, 0}
                               << quint64{90} << quint64{0}
                               << "/d/a.kss" + none + "no KISS frames)";
    QTest::newRow("empty") << QStringList{"/d/a.kss"} << QList<quint64>{0, 0, 0, 0, 0} << quint64{0}
                           << quint64{0} << "/d/a.kss" + none + "empty)";
}

void LoadingTest::ALoadWithoutRecordsSaysWhy() {
    using veltara::decoding::FrameOutcome;
    QFETCH(QStringList, paths);
    QFETCH(QList<quint64>, counts);
    QFETCH(quint64, bytes);
    QFETCH(quint64, timeStamps);
    QFETCH(QString, text);

    veltara::decoding::DecodeCounters totals;
    const auto set = [&](FrameOutcome outcome, quint64 n) {
        totals.byOutcome[static_cast<std::size_t>(outcome)] = n;
    };
    set(FrameOutcome::Source, counts[0]);
    set(FrameOutcome::PacketType, counts[1]);
    set(FrameOutcome::Short, counts[2]);
    set(FrameOutcome::InvalidEscape, counts[3]);
    set(FrameOutcome::TimeStamp, timeStamps);
    totals.cutOffFrames = counts[4];
    totals.bytes = bytes;
    QCOMPARE(NoRecordsText(paths, totals), text);
}

void LoadingTest::ALoadCountsEveryFrame() {
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.kss"));
    const QString b = dir.filePath(QStringLiteral("b.kss"));
    fb::WriteFile(a.toStdString(), fb::Concat({Stamp("2026-03-14 08:15:02.250 UTC"),
                                               fb::TelemetryFrame(148, "OM9SAT").Kissed()}));
    fb::WriteFile(b.toStdString(), fb::Concat({fb::TelemetryFrame(148, "OM3KAA").Kissed(),
                                               fb::TelemetryFrame(148, "OM9SAT").Kissed()}));
    veltara::decoding::RecordStore store;
    CaptureLoader loader(store);
    const auto result = loader.Load({a, b}, {});
    QCOMPARE(store.RecordCount(), std::size_t{0});
    QCOMPARE(result.totals.Frames(), std::uint64_t{4});
    QCOMPARE(
        NoRecordsText({a, b}, result.totals),
        b + QStringLiteral(
                " and 1 other files: no VeltaraSat-1 telemetry (3 frames from other stations)"));
}

QTEST_GUILESS_MAIN(LoadingTest)
#include "loading_test.moc"
