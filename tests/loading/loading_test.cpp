// conf.ini, the order of decoding, what the open command decodes after its dialog, and the
// loader that decodes a list of files on its worker while the caller's event loop runs.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <memory>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include "loading/capture_loader.h"
#include "loading/limits_file.h"
#include "loading/path_list.h"
#include "loading/startup_config.h"
#include "tests/support/frame_builder.h"

using veltara::decoding::RecordStore;
using veltara::loading::ApplyConfigText;
using veltara::loading::CaptureLoader;
using veltara::loading::ConfigLocations;
using veltara::loading::DialogOutcome;
using veltara::loading::LoadProgress;
using veltara::loading::LoadResult;
using veltara::loading::NativePath;
using veltara::loading::NoRecordsText;
using veltara::loading::PathList;
using veltara::loading::ReadStartupConfig;
using veltara::loading::SortedForDecoding;
using veltara::loading::StartupConfig;
namespace fb = veltara::testing;

namespace {

// Builds one KISS-framed telemetry frame with solarV3 as the 16-bit value at offset 28; the store
// reads it back in column 5, so in FilesOfOneLoadFormOneSequence Telemetry(4), the fourth frame
// loaded, gives Value(4, 5) == 4.
fb::Bytes Telemetry(std::uint16_t solarV3) {
    return fb::TelemetryFrame().Put16(28, solarV3).Kissed();
}

// A time-stamp frame: command byte 9, then the logger's text.
fb::Bytes Stamp(std::string_view text) {
    fb::Bytes raw{0x09};
    raw.insert(raw.end(), text.begin(), text.end());
    return fb::Kiss(raw);
}

// Starts a load and runs the event loop until the loader says it has ended, as the window
// would; a load that is refused or does not end fails the test.
// Each load decodes into a new store of its own, of at most chunkLimit chunks.
LoadResult LoadAndWait(CaptureLoader& loader, const QStringList& paths,
                       CaptureLoader::FrameHook frame = {},
                       std::size_t chunkLimit = RecordStore::kNoChunkLimit) {
    LoadResult result;
    bool finished = false;
    // Connected before Start so that an early Finished is not missed.
    const auto connection =
        QObject::connect(&loader, &CaptureLoader::Finished, [&](const LoadResult& r) {
            result = r;
            finished = true;
        });
    // Start refuses a null store or one that already holds records, so each call makes a fresh
    // store.
    if (!loader.Start(std::make_shared<RecordStore>(chunkLimit), paths, std::move(frame))) {
        QTest::qFail("the load was refused", __FILE__, __LINE__);
    } else if (!QTest::qWaitFor([&] { return finished; }, 60000)) {
        QTest::qFail("the load did not end", __FILE__, __LINE__);
    }
    // Removed so that a later load on the same loader does not write into this call's locals once
    // they are gone.
    QObject::disconnect(connection);
    return result;
}

// Files of `frames` telemetry frames each (about 150 bytes a frame), Solar V3 counting up.
QStringList BigFiles(const QTemporaryDir& dir, int files, int frames) {
    // The bytes are built once and written to each path, so every file holds the same frames and
    // Solar V3 starts again at 0 in each; frames must stay below 65536 or the 16-bit cast wraps
    // the count.
    QStringList paths;
    fb::Bytes big;
    for (int i = 0; i < frames; ++i) {
        const auto frame = Telemetry(static_cast<std::uint16_t>(i));
        big.insert(big.end(), frame.begin(), frame.end());
    }
    for (int f = 0; f < files; ++f) {
        paths << dir.filePath(QStringLiteral("%1.kss").arg(f + 1));
        fb::WriteFile(paths.back().toStdString(), big);
    }
    return paths;
}

}  // namespace

// Covers reading conf.ini and limits.ini, ordering and choosing the files to decode, the
// background CaptureLoader with its progress, cancel and memory limit, and the text given when a
// load yields no records.
class LoadingTest : public QObject {
    Q_OBJECT

  private slots:
    // A developer's own ~/.config/veltara/conf.ini must not change what the tests see.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void ConfigFile_data();
    void ConfigFile();
    void MissingConfigFileKeepsDefaults();
    void LimitsFileBesideTheConfigFile();
    void LinkIdleLimitTakesSeconds_data();
    void LinkIdleLimitTakesSeconds();
    void WindowsFoldersElsewhereAreSaid_data();
    void WindowsFoldersElsewhereAreSaid();
    void WhichConfigFileAndDefaultFolders_data();
    void WhichConfigFileAndDefaultFolders();
    void ConfigFileSizeLimit_data();
    void ConfigFileSizeLimit();
    void ConfigPathThatIsNoFileIsReported();
    void DecodingOrderIgnoresCase();
    void DialogOutcomes();
    void FilesOfOneLoadFormOneSequence();
    void UnreadableFileIsReportedAndTheRestDecoded();
    void TheCallersThreadRunsWhileLoadingAndCancelStops();
    void PublishedRecordsAreStoredAndReadableWhileTheJobRuns();
    void ALoaderGoneMidLoadStopsItsJob();
    void BytesThatContinueTheLastFileCompleteItsCutOffFrame();
    void RunningOutOfMemoryStopsAndKeepsTheRecords();
    void WhatIsNotARegularFileIsRefusedUnopened();
    void NamesThatAreNotUtf8AreOpened_data();
    void NamesThatAreNotUtf8AreOpened();
    void ALoadWithoutRecordsSaysWhy_data();
    void ALoadWithoutRecordsSaysWhy();
    void ALoadCountsEveryFrame();
};

// Each row gives a conf.ini text with the picture folder and snapshot button it must yield;
// ConfigFile replaces <program> and <parent> with the temporary folder and the folder holding it.
void LoadingTest::ConfigFile_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("imageDirectory");  // "<program>/" for the default
    QTest::addColumn<bool>("snapshotShown");

    const QString def = QStringLiteral("<program>/");
    QTest::newRow("empty file") << QByteArray() << def << true;
    // The lower-case keys are still recognised, and the value's case is kept.
    QTest::newRow("keys in any case, value kept as written")
        << QByteArray("image_path = /Home/Op/Pics/\r\nscreenshot = yes\r\n")
        << QStringLiteral("/Home/Op/Pics/") << true;
    QTest::newRow("directory without trailing separator")
        << QByteArray("IMAGE_PATH=/home/op/pics") << QStringLiteral("/home/op/pics/") << true;
#if defined(Q_OS_WIN)
    QTest::newRow("backslash counts as a separator")
        << QByteArray("IMAGE_PATH=C:\\PICS\\") << QStringLiteral("C:\\PICS\\") << true;
#endif
    QTest::newRow("empty value: the folder of conf.ini")
        << QByteArray("IMAGE_PATH=") << def << true;
    QTest::newRow("relative: from the folder of conf.ini")
        << QByteArray("IMAGE_PATH = pics") << QStringLiteral("<program>/pics/") << true;
    QTest::newRow("relative with dots is tidied")
        << QByteArray("IMAGE_PATH = ./a/../pics/") << QStringLiteral("<program>/pics/") << true;
    QTest::newRow("relative to the parent folder")
        << QByteArray("IMAGE_PATH = ../pics") << QStringLiteral("<parent>/pics/") << true;
#if defined(Q_OS_WIN)
    QTest::newRow("drive letter counts as absolute")
        << QByteArray("IMAGE_PATH = d:pics") << QStringLiteral("d:pics/") << true;
#endif
    // A mark at the very start of the file is dropped, so the first key still matches.
    QTest::newRow("byte-order mark before the first key is skipped")
        << QByteArray("\xEF\xBB\xBFSCREENSHOT=NO\r\n") << def << false;
    QTest::newRow("byte-order mark before the picture folder is skipped")
        << QByteArray("\xEF\xBB\xBFIMAGE_PATH = /a/\r\n") << QStringLiteral("/a/") << true;
    // After the leading CR LF the mark stays in the key, which then matches nothing, so the button
    // stays shown.
    QTest::newRow("byte-order mark later is part of the key")
        << QByteArray("\r\n\xEF\xBB\xBFSCREENSHOT=NO") << def << true;
    // Across the rows, yes and Yes keep the button, while NO, no, 1 and YES followed by a tab hide
    // it.
    QTest::newRow("SCREENSHOT NO hides") << QByteArray("SCREENSHOT = NO") << def << false;
    QTest::newRow("SCREENSHOT 1 hides") << QByteArray("SCREENSHOT = 1") << def << false;
    QTest::newRow("comment in the first column")
        << QByteArray("# SCREENSHOT = NO\r\n") << def << true;
    // Only a # in the first column starts a comment; after a space the line is taken as a key that
    // matches nothing.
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
    // Each key takes the value of its last line: the button ends shown and the folder is /b/.
    QTest::newRow("the last line of a key wins")
        << QByteArray("SCREENSHOT=NO\r\nIMAGE_PATH=/a/\r\nSCREENSHOT=Yes\r\nIMAGE_PATH=/b/\r\n")
        << QStringLiteral("/b/") << true;
    // The tab after YES is kept in the value, which then no longer keeps the button.
    QTest::newRow("only spaces are trimmed, not tabs")
        << QByteArray("SCREENSHOT = YES\t") << def << false;
    // Only the first = splits key from value, and the space after the value is trimmed.
    QTest::newRow("value may hold =")
        << QByteArray("IMAGE_PATH = /a=b/ ") << QStringLiteral("/a=b/") << true;
}

// No row sets LOG_PATH, so the log folder is always the program folder with a slash added, and
// configPath is the file written here.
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
    // The placeholders are expanded after reading, against the path QTemporaryDir gave; ../pics
    // has to reach <parent>, the folder above it.
    imageDirectory.replace(QStringLiteral("<program>"), program.path());
    imageDirectory.replace(QStringLiteral("<parent>"), QFileInfo(program.path()).path());
    QCOMPARE(config.imageDirectory, imageDirectory);
    QCOMPARE(config.snapshotButtonShown, snapshotShown);
    QCOMPARE(config.logDirectory, program.path() + u'/');
    QCOMPARE(config.configPath, file.fileName());
    QCOMPARE(config.warning, QString());
}

// A folder of a Windows station in the conf.ini of another system: said, and the default kept
// (an earlier usable line of the key still counts).
void LoadingTest::WindowsFoldersElsewhereAreSaid_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("imageDirectory");
    QTest::addColumn<QString>("logDirectory");
    QTest::addColumn<QString>("warning");
    const QString def = QStringLiteral("<program>/");
    QTest::newRow("drive and backslashes")
        << QByteArray("image_path = c:\\pics\\") << def << def
        << QStringLiteral(
               "conf.ini: IMAGE_PATH = c:\\pics\\ is no folder on this system; "
               "<program>/ is used");
    QTest::newRow("drive-relative") << QByteArray("IMAGE_PATH = d:pics") << def << def
                                    << QStringLiteral(
                                           "conf.ini: IMAGE_PATH = d:pics is no "
                                           "folder on this system; <program>/ is used");
    QTest::newRow("network share for the logs")
        << QByteArray("LOG_PATH = \\\\station\\logs") << def << def
        << QStringLiteral(
               "conf.ini: LOG_PATH = \\\\station\\logs is no folder on this "
               "system; <program>/ is used");
    // The earlier /srv/pics line stays in force, and the warning names it as the folder used
    // instead of the default.
    QTest::newRow("after a usable line of the key")
        << QByteArray("IMAGE_PATH = /srv/pics\nIMAGE_PATH = c:\\pics")
        << QStringLiteral("/srv/pics/") << def
        << QStringLiteral(
               "conf.ini: IMAGE_PATH = c:\\pics is no folder on this system; "
               "/srv/pics/ is used");
}

void LoadingTest::WindowsFoldersElsewhereAreSaid() {
#if defined(Q_OS_WIN)
    QSKIP("these are folders here");
#else
    QFETCH(QByteArray, text);
    QFETCH(QString, imageDirectory);
    QFETCH(QString, logDirectory);
    QFETCH(QString, warning);
    QTemporaryDir program;
    QVERIFY(program.isValid());
    QFile file(QDir(program.path()).filePath(QStringLiteral("conf.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    const StartupConfig config = ReadStartupConfig(program.path());
    const auto expand = [&](QString t) {
        return t.replace(QStringLiteral("<program>"), program.path());
    };
    QCOMPARE(config.imageDirectory, expand(imageDirectory));
    QCOMPARE(config.logDirectory, expand(logDirectory));
    QCOMPARE(config.warning, expand(warning));
#endif
}

// Unset and 0 both mean never; -5, 2m and 1e9 are refused with a warning naming the key, and after
// a refused last line the 90 from the line before stays.
void LoadingTest::LinkIdleLimitTakesSeconds_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<bool>("warned");
    QTest::newRow("not set: never") << QByteArray() << 0 << false;
    QTest::newRow("two minutes") << QByteArray("link_idle_limit = 120") << 120 << false;
    QTest::newRow("zero: never") << QByteArray("LINK_IDLE_LIMIT = 0") << 0 << false;
    QTest::newRow("negative") << QByteArray("LINK_IDLE_LIMIT = -5") << 0 << true;
    QTest::newRow("not a number") << QByteArray("LINK_IDLE_LIMIT = 2m") << 0 << true;
    QTest::newRow("a bad line keeps an earlier one")
        << QByteArray("LINK_IDLE_LIMIT = 90\nLINK_IDLE_LIMIT = 1e9") << 90 << true;
}

void LoadingTest::LinkIdleLimitTakesSeconds() {
    QFETCH(QByteArray, text);
    QFETCH(int, seconds);
    QFETCH(bool, warned);
    StartupConfig config;
    // The text is applied to a default StartupConfig with no file involved, so only the effect of
    // the key is compared.
    veltara::loading::ApplyConfigText(config, text, QStringLiteral("/conf"));
    QCOMPARE(config.linkIdleLimitSeconds, seconds);
    QCOMPARE(config.warning.contains(QStringLiteral("LINK_IDLE_LIMIT")), warned);
}

// QTemporaryDir holds no conf.ini, so configPath stays empty and both folders fall back to the
// program folder with a trailing slash.
void LoadingTest::MissingConfigFileKeepsDefaults() {
    QTemporaryDir program;
    const StartupConfig config = ReadStartupConfig(program.path());
    QCOMPARE(config.imageDirectory, program.path() + u'/');
    QCOMPARE(config.logDirectory, program.path() + u'/');
    QVERIFY(config.snapshotButtonShown);
    QCOMPARE(config.configPath, QString());
    QCOMPARE(config.warning, QString());
}

void LoadingTest::WhichConfigFileAndDefaultFolders_data() {
    // conf.ini texts; a null one means no file. A program folder is "portable" (writable),
    // "installed" (writable, as /usr/bin is for root, but a system folder) or "read-only",
    // which a folder that does not exist stands in for: root writes into read-only folders.
    QTest::addColumn<QByteArray>("besideProgram");
    QTest::addColumn<QByteArray>("inUserFolder");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("imageDirectory");
    QTest::addColumn<QString>("logDirectory");
    QTest::addColumn<QString>("configRead");  // "program", "user" or empty

    const QByteArray none;
    const QByteArray relative("IMAGE_PATH = pics\nLOG_PATH = logs/\n");
    // Both files exist: the one beside the program wins, and the user's /elsewhere is never
    // applied.
    QTest::newRow("portable copy: its own conf.ini wins")
        << relative << QByteArray("IMAGE_PATH = /elsewhere") << "portable"
        << QStringLiteral("<program>/pics/") << QStringLiteral("<program>/logs/")
        << QStringLiteral("program");
    QTest::newRow("installed: the user's conf.ini, relative to its folder")
        << none << relative << "read-only" << QStringLiteral("<user>/pics/")
        << QStringLiteral("<user>/logs/") << QStringLiteral("user");
    // With no conf.ini beside a writable program folder the user's file is read, while keys it
    // leaves out keep the program-folder defaults.
    QTest::newRow("user's conf.ini also read beside a writable program folder")
        << none << QByteArray("LOG_PATH = /var/log/sat") << "portable"
        << QStringLiteral("<program>/") << QStringLiteral("/var/log/sat/")
        << QStringLiteral("user");
    QTest::newRow("no conf.ini, writable program folder: everything beside the program")
        << none << none << "portable" << QStringLiteral("<program>/")
        << QStringLiteral("<program>/") << QString();
    QTest::newRow("no conf.ini, read-only program folder: the user's pictures and data folders")
        << none << none << "read-only" << QStringLiteral("<pictures>/") << QStringLiteral("<data>/")
        << QString();
    QTest::newRow("no conf.ini, installed: the user's folders even where root could write")
        << none << none << "installed" << QStringLiteral("<pictures>/") << QStringLiteral("<data>/")
        << QString();
    // Defaults mix key by key: the picture folder comes from the file, the log folder from the
    // data default.
    QTest::newRow("installed, conf.ini sets only the pictures")
        << none << QByteArray("IMAGE_PATH=/srv/pics") << "installed" << QStringLiteral("/srv/pics/")
        << QStringLiteral("<data>/") << QStringLiteral("user");
}

void LoadingTest::WhichConfigFileAndDefaultFolders() {
    QFETCH(QByteArray, besideProgram);
    QFETCH(QByteArray, inUserFolder);
    QFETCH(QString, program);
    QFETCH(QString, imageDirectory);
    QFETCH(QString, logDirectory);
    QFETCH(QString, configRead);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QDir dir(root.path());
    // All folders sit under one temporary root; the last field is true only for the installed
    // case, which nothing else here tells apart from the portable one, since both create the
    // program folder.
    ConfigLocations locations{dir.filePath("program"), dir.filePath("config/veltara"),
                              dir.filePath("Pictures"), dir.filePath("data/veltara"),
                              program == QStringLiteral("installed")};
    // Only the read-only case leaves the program folder missing.
    if (program != QStringLiteral("read-only")) {
        QVERIFY(dir.mkpath("program"));
    }
    QVERIFY(dir.mkpath("config/veltara"));
    // A null text writes no file at all, which is how the rows say that a folder holds no
    // conf.ini.
    const auto write = [](const QString& folder, const QByteArray& text) {
        if (!text.isNull()) {
            QFile file(QDir(folder).filePath(QStringLiteral("conf.ini")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
    };
    write(locations.programDirectory, besideProgram);
    write(locations.userConfigDirectory, inUserFolder);

    const StartupConfig config = ReadStartupConfig(locations);
    const auto expand = [&](QString text) {
        return text.replace(QStringLiteral("<program>"), locations.programDirectory)
            .replace(QStringLiteral("<user>"), locations.userConfigDirectory)
            .replace(QStringLiteral("<pictures>"), locations.picturesDirectory)
            .replace(QStringLiteral("<data>"), locations.dataDirectory);
    };
    QCOMPARE(config.imageDirectory, expand(imageDirectory));
    QCOMPARE(config.logDirectory, expand(logDirectory));
    // configRead names a placeholder: "user" becomes <user>, is expanded to the user config folder
    // and joined with conf.ini.
    const QString expectedConfig = configRead.isEmpty()
                                       ? QString()
                                       : QDir(expand(QStringLiteral("<") + configRead + u'>'))
                                             .filePath(QStringLiteral("conf.ini"));
    QCOMPARE(config.configPath, expectedConfig);
    // Reading never creates folders; only the first picture or log needs them.
    QVERIFY(!QFileInfo::exists(locations.dataDirectory));
}

void LoadingTest::ConfigFileSizeLimit_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("snapshotShown");
    QTest::addColumn<bool>("reported");

    const qsizetype limit = veltara::loading::kConfigSizeLimit;
    // Yields exactly size bytes: a # comment line padded with spaces, ended by a newline just
    // before tail, so that tail is the file's last line.
    const auto padded = [](qsizetype size, const QByteArray& tail) {
        QByteArray text(size - tail.size(), ' ');
        text[0] = '#';
        text[size - tail.size() - 1] = '\n';
        return text + tail;
    };
    QTest::newRow("exactly the limit is read whole")
        << padded(limit, "SCREENSHOT=NO") << false << false;
    // SCREENSHOT=NO ends one byte past the limit, so the line is cut, not applied, and the button
    // stays shown.
    QTest::newRow("one byte more: the line across the limit is left out")
        << padded(limit + 1, "SCREENSHOT=NO") << true << true;
    // The limit falls right after the newline of SCREENSHOT=NO, so that line is read whole and
    // hides the button, while the single # beyond the limit brings the warning.
    QTest::newRow("last line ends right at the limit")
        << padded(limit, "SCREENSHOT=NO\n") + "#" << false << true;
    QTest::newRow("huge file: its first lines still count")
        << "SCREENSHOT=NO\r\n" + QByteArray(5 * limit, '#') << false << true;
}

void LoadingTest::ConfigFileSizeLimit() {
    QFETCH(QByteArray, text);
    QFETCH(bool, snapshotShown);
    QFETCH(bool, reported);

    QTemporaryDir program;
    QFile file(QDir(program.path()).filePath(QStringLiteral("conf.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();

    // Only the program folder is given, so no user conf.ini can be read instead.
    const StartupConfig config = ReadStartupConfig(ConfigLocations{program.path(), {}, {}, {}});
    QCOMPARE(config.snapshotButtonShown, snapshotShown);
    if (reported) {
        QCOMPARE(config.warning, QDir::toNativeSeparators(file.fileName()) +
                                     QStringLiteral(" is longer than 64 KiB: only its first 64 "
                                                    "KiB were read"));
    } else {
        QCOMPARE(config.warning, QString());
    }
}

void LoadingTest::ConfigPathThatIsNoFileIsReported() {
    // A folder named conf.ini stands for anything that is no regular file (a FIFO would block
    // the start-up).
    QTemporaryDir program;
    QVERIFY(QDir(program.path()).mkdir(QStringLiteral("conf.ini")));
    const StartupConfig config = ReadStartupConfig(ConfigLocations{program.path(), {}, {}, {}});
    QCOMPARE(config.warning,
             QDir::toNativeSeparators(QDir(program.path()).filePath(QStringLiteral("conf.ini"))) +
                 QStringLiteral(": not a regular file, not read"));
    // Apart from the warning, the defaults stay as if there were no file.
    QCOMPARE(config.imageDirectory, program.path() + u'/');
    QVERIFY(config.snapshotButtonShown);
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
    // Batt Volt is the only line kept, and its fourth number, 8400, is the red high limit.
    QCOMPARE(*limits.table.Of(7).redHigh, 8400.0);
    QCOMPARE(veltara::loading::LimitsWarningText(limits),
             QStringLiteral("limits.ini skipped line 3: unknown caption \"Bat Volt\"; line 4: "
                            "not \"caption = red low, yellow low, yellow high, red high\""));
}

void LoadingTest::DecodingOrderIgnoresCase() {
    // Names compare without regard to case, so A.kss comes before b.kss, B2.kss after b.kss, and
    // c.txt last.
    QCOMPARE(SortedForDecoding({"/d/b.kss", "/d/A.kss", "/d/c.txt", "/d/B2.kss"}),
             QStringList({"/d/A.kss", "/d/b.kss", "/d/B2.kss", "/d/c.txt"}));
    // Names equal but for case still come out in one fixed order.
    QCOMPARE(SortedForDecoding({"/d/a.kss", "/d/A.kss"}),
             SortedForDecoding({"/d/A.kss", "/d/a.kss"}));
}

// PathList keeps the last chosen list: Cancelled gives it again as a reload, Failed gives nothing
// but keeps it, and Chosen replaces it with the new paths sorted.
void LoadingTest::DialogOutcomes() {
    PathList list;
    // With nothing chosen yet, cancel and failure both give an empty list.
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
    // The stored time stamp is only the text before the ';', as the comparison of TimeStamp(4)
    // below shows.
    fb::WriteFile(a.toStdString(), fb::Concat({Stamp("2026-03-14 08:15:02.250 UTC;437.425 MHz"),
                                               Telemetry(1), Telemetry(2), Telemetry(3)}));
    // b begins without a time stamp: its first frame takes the one a ended with.
    fb::WriteFile(b.toStdString(),
                  fb::Concat({Telemetry(4), Stamp("2026-03-14 08:16:00.000 UTC"), Telemetry(5)}));

    CaptureLoader loader;
    // A load starts with a store of its own, empty.
    const auto used = std::make_shared<RecordStore>();
    // A store that already holds a record is refused, as is a null one, and neither refusal starts
    // the loader.
    used->StoreRecord("old", fb::TelemetryFrame().Raw());
    QVERIFY(!loader.Start(used, {a, b}));
    QVERIFY(!loader.Start(nullptr, {a, b}));
    QVERIFY(!loader.Running());

    QStringList events;
    // Published is read inside the handlers, giving the records published when each file starts
    // and ends: 0 and 3 for a, 3 and 5 for b.
    QObject::connect(&loader, &CaptureLoader::FileStarting, [&](const LoadProgress& p) {
        events << QStringLiteral("start %1/%2 %3 at %4")
                      .arg(p.fileIndex + 1)
                      .arg(p.fileCount)
                      .arg(QFileInfo(p.path).fileName())
                      .arg(loader.Published());
    });
    QObject::connect(&loader, &CaptureLoader::FileDone, [&](const LoadProgress& p) {
        events << QStringLiteral("done %1 %2% total %3")
                      .arg(QFileInfo(p.path).fileName())
                      .arg(p.percent)
                      .arg(loader.Published());
    });
    const auto result = LoadAndWait(loader, {a, b});

    QVERIFY(!result.cancelled);
    QCOMPARE(result.filesRead, 2);
    QVERIFY(result.failures.isEmpty());
    QCOMPARE(events, QStringList({"start 1/2 a.kss at 0", "done a.kss 100% total 3",
                                  "start 2/2 b.kss at 3", "done b.kss 100% total 5"}));
    QVERIFY(result.lastRead);
    // The store is held by a shared pointer so that it outlives the next load, which gets a store
    // of its own.
    const std::shared_ptr<const RecordStore> store = loader.Store();
    QCOMPARE(store->RecordCount(), std::size_t{5});
    QCOMPARE(store->Value(4, 5), 4.0);
    QCOMPARE(store->TimeStamp(4), std::string_view("2026-03-14 08:15:02.250 UTC"));
    QCOMPARE(store->TimeStamp(5), std::string_view("2026-03-14 08:16:00.000 UTC"));
    QVERIFY(!loader.Running());

    // A new load starts without the time stamp of the last one, in a store of its own: the
    // last one's stays whole for whoever still reads it.
    const auto again = LoadAndWait(loader, {b});
    QCOMPARE(again.filesRead, 1);
    QCOMPARE(loader.Store()->RecordCount(), std::size_t{2});
    // b's first frame comes before its stamp, and nothing carries over from the load before, so
    // record 1 has an empty time stamp.
    QCOMPARE(loader.Store()->TimeStamp(1), std::string_view());
    QCOMPARE(store->RecordCount(), std::size_t{5});
    QCOMPARE(store->TimeStamp(5), std::string_view("2026-03-14 08:16:00.000 UTC"));
}

void LoadingTest::UnreadableFileIsReportedAndTheRestDecoded() {
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.kss"));
    const QString missing = dir.filePath(QStringLiteral("missing.kss"));
    fb::WriteFile(good.toStdString(), fb::Concat({Telemetry(1), Telemetry(2)}));

    CaptureLoader loader;
    // The missing file comes first, yet the load goes on to good.kss and its 2 records, and the
    // failure text begins with the path and ': '.
    const auto result = LoadAndWait(loader, {missing, good});
    QCOMPARE(result.filesRead, 1);
    QCOMPARE(result.failures.size(), 1);
    QVERIFY2(result.failures[0].startsWith(missing + QStringLiteral(": ")),
             qPrintable(result.failures[0]));
    QVERIFY(result.failures[0].size() > missing.size() + 2);  // says why
    QCOMPARE(loader.Store()->RecordCount(), std::size_t{2});
}

void LoadingTest::TheCallersThreadRunsWhileLoadingAndCancelStops() {
    // Three files of about 1.5 MiB each: a block of 1 MiB holds about 6,900 records.
    QTemporaryDir dir;
    const QStringList paths = BigFiles(dir, 3, 10000);

    CaptureLoader loader;
    // An interval of 0 keeps progress messages from being held back by time, so some are sent
    // before the load ends.
    loader.SetProgressInterval(std::chrono::milliseconds(0));

    bool timerRan = false;
    bool runningInTimer = false;
    // The timer fires only when this thread's event loop runs, which happens inside QTRY below;
    // runningInTimer being true shows that the loop ran while the load was still going.
    QTimer::singleShot(0, [&] {
        timerRan = true;
        runningInTimer = loader.Running();
    });
    std::vector<int> percents;
    QObject::connect(&loader, &CaptureLoader::Progress,
                     [&](const LoadProgress& p, const QString&) { percents.push_back(p.percent); });
    LoadResult result;
    bool finished = false;
    QObject::connect(&loader, &CaptureLoader::Finished, [&](const LoadResult& r) {
        result = r;
        finished = true;
    });
    // Cancel from the job's own thread, in the first block of the second file, so that where
    // the load stops does not depend on how fast this thread is.
    QVERIFY(loader.Start(std::make_shared<RecordStore>(), paths,
                         [&](const veltara::decoding::FrameEvent&, std::size_t records) {
                             // Each file holds 10000 frames, so record 12000 falls in the second
                             // file; with about 6,900 records a block, the cancel lands in its
                             // first block and between 12000 and 20000 records are kept.
                             if (records == 12000) {
                                 loader.Cancel();
                             }
                         }));
    // A second load while one runs is refused.
    QVERIFY(!loader.Start(std::make_shared<RecordStore>(), paths));
    QVERIFY(loader.Running());
    QTRY_VERIFY_WITH_TIMEOUT(finished, 60000);

    QVERIFY(timerRan);
    QVERIFY(runningInTimer);
    QVERIFY(result.cancelled);
    QVERIFY(!result.lastRead);
    QVERIFY(!percents.empty());
    for (const int percent : percents) {
        QVERIFY(percent > 0 && percent <= 100);
    }
    // The first file whole, the second cut short after its first block, the third never begun.
    QVERIFY2(loader.Store()->RecordCount() > 12000 && loader.Store()->RecordCount() < 20000,
             qPrintable(QString::number(loader.Store()->RecordCount())));
    // After Finished the published count has caught up with every stored record, even after a
    // cancel.
    QCOMPARE(loader.Published(), loader.Store()->RecordCount());
    QVERIFY(!loader.Running());
}

void LoadingTest::PublishedRecordsAreStoredAndReadableWhileTheJobRuns() {
    QTemporaryDir dir;
    const QStringList paths = BigFiles(dir, 4, 20000);
    CaptureLoader loader;
    loader.SetProgressInterval(std::chrono::milliseconds(0));
    // At every message the records published are stored, and the newest of them reads back
    // whole while the job goes on storing more (Solar V3 counts the frames of each file).
    std::size_t messages = 0;
    std::size_t lastPublished = 0;
    // Runs at each Progress and FileDone message: the published count never goes down and never
    // runs past what the store holds.
    const auto check = [&] {
        ++messages;
        const std::size_t published = loader.Published();
        QVERIFY(published <= loader.Store()->RecordCount());
        QVERIFY(published >= lastPublished);
        lastPublished = published;
        if (published > 0) {
            // Every file starts Solar V3 again at 0, so record n holds (n - 1) % 20000: record
            // 20001, the first of the second file, holds 0.
            QCOMPARE(loader.Store()->Value(published, 5),
                     static_cast<double>((published - 1) % 20000));
            std::vector<double> column;
            // The column over records 1 to published must have exactly published values, the last
            // being the newest record.
            loader.Store()->AppendColumn(5, 1, published, column);
            QCOMPARE(column.size(), published);
            QCOMPARE(column.back(), static_cast<double>((published - 1) % 20000));
        }
    };
    QObject::connect(&loader, &CaptureLoader::Progress, check);
    QObject::connect(&loader, &CaptureLoader::FileDone, check);
    const auto result = LoadAndWait(loader, paths);
    QCOMPARE(result.filesRead, 4);
    // More messages than the four FileDone ones shows that progress was also reported within the
    // files.
    QVERIFY(messages > 4);
    QCOMPARE(loader.Published(), std::size_t{80000});
    QCOMPARE(loader.Store()->RecordCount(), std::size_t{80000});
}

void LoadingTest::ALoaderGoneMidLoadStopsItsJob() {
    QTemporaryDir dir;
    // Eight files of 20000 frames make 160000 records, the count a job run to the end would reach.
    const QStringList paths = BigFiles(dir, 8, 20000);
    std::shared_ptr<const RecordStore> store;
    {
        CaptureLoader loader;
        QVERIFY(loader.Start(std::make_shared<RecordStore>(), paths));
        store = loader.Store();
        // Its messages never arrive: the loader is gone before the event loop runs.
    }
    // The job has ended with the loader: nothing writes into the store any more.
    const std::size_t kept = store->RecordCount();
    // Fewer than 160000 shows the job stopped when the loader was destroyed, not at the end of the
    // files.
    QVERIFY2(kept < 160000, qPrintable(QString::number(kept)));
    QTest::qWait(50);
    QCOMPARE(store->RecordCount(), kept);
}

void LoadingTest::BytesThatContinueTheLastFileCompleteItsCutOffFrame() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("growing.kss"));
    const fb::Bytes whole = fb::Concat({Telemetry(1), Telemetry(2), Telemetry(3)});
    const std::size_t cut = whole.size() - 40;  // the third frame is cut off
    fb::WriteFile(path.toStdString(),
                  fb::Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
    CaptureLoader loader;
    QVERIFY(!loader.Continue(path, QByteArray("x")));  // nothing to continue yet
    const auto result = LoadAndWait(loader, {path});
    QVERIFY(result.lastRead);
    // Only two records: the third frame, cut off, gives no record until the rest of its bytes
    // come.
    QCOMPARE(loader.Store()->RecordCount(), std::size_t{2});

    bool continued = false;
    QObject::connect(&loader, &CaptureLoader::Continued, [&] { continued = true; });
    // The 40 missing bytes are handed over as if appended to the file; they finish the third
    // frame, which becomes record 3 with Solar V3 equal to 3.
    QVERIFY(loader.Continue(path, QByteArray(reinterpret_cast<const char*>(whole.data()) + cut,
                                             static_cast<qsizetype>(whole.size() - cut))));
    // A continuation makes the loader Busy without making it Running, so Running alone does not
    // tell whether bytes are still being decoded.
    QVERIFY(loader.Busy());
    QVERIFY(!loader.Running());
    QTRY_VERIFY(continued);
    QVERIFY(!loader.Busy());
    QCOMPARE(loader.Published(), std::size_t{3});
    QCOMPARE(loader.Store()->Value(3, 5), 3.0);
}

void LoadingTest::RunningOutOfMemoryStopsAndKeepsTheRecords() {
    // A store of one chunk holds between one and two of these files (no time stamps, so the
    // records have the chunk to themselves).
    QTemporaryDir dir;
    QStringList paths;
    constexpr int kPerFile = 10000;
    for (int f = 0; f < 3; ++f) {
        fb::Bytes bytes;
        for (int i = 0; i < kPerFile; ++i) {
            // Solar V3 counts across all three files, f * kPerFile + i, so record n holds n - 1 in
            // every file, unlike in BigFiles.
            const auto frame = Telemetry(static_cast<std::uint16_t>(f * kPerFile + i));
            bytes.insert(bytes.end(), frame.begin(), frame.end());
        }
        paths << dir.filePath(QStringLiteral("%1.kss").arg(f + 1));
        fb::WriteFile(paths.back().toStdString(), bytes);
    }

    CaptureLoader loader;
    QStringList events;
    QObject::connect(&loader, &CaptureLoader::FileStarting, [&](const LoadProgress& p) {
        events << QStringLiteral("start ") + QFileInfo(p.path).fileName();
    });
    QObject::connect(&loader, &CaptureLoader::FileDone, [&](const LoadProgress& p) {
        events << QStringLiteral("done %1 total %2")
                      .arg(QFileInfo(p.path).fileName())
                      .arg(loader.Published());
    });
    // A chunk limit of 1 makes the store run out of room partway through the second file.
    const auto result = LoadAndWait(loader, paths, {}, 1);

    const std::size_t kept = loader.Store()->RecordCount();
    QVERIFY2(kept > kPerFile && kept < 2 * kPerFile, qPrintable(QString::number(kept)));
    // The message gives the exact number of records kept.
    QCOMPARE(result.message,
             QStringLiteral("Not enough memory: loading stopped after %1 records").arg(kept));
    QVERIFY(!result.cancelled);
    // Only the first file counts as read; the second is cut short without being a failure, and
    // 3.kss is never started, as the events show.
    QCOMPARE(result.filesRead, 1);
    QVERIFY(result.failures.isEmpty());
    QCOMPARE(events,
             QStringList({"start 1.kss", QStringLiteral("done 1.kss total %1").arg(kPerFile),
                          "start 2.kss", QStringLiteral("done 2.kss total %1").arg(kept)}));
    // Every record kept is the one of its frame.
    for (const std::size_t i : {std::size_t{1}, std::size_t{kPerFile + 1}, kept}) {
        // Record 1, record 10001 and the last kept are checked, so the start of each file read and
        // the end of what was kept are each right.
        QCOMPARE(loader.Store()->Value(i, 5), static_cast<double>(i - 1));
    }
    QVERIFY(!loader.Running());

    // The next load starts, and one that fits says nothing.
    const auto small = LoadAndWait(loader, {paths[0]}, {}, 1);
    QVERIFY(small.message.isEmpty());
    QCOMPARE(loader.Store()->RecordCount(), std::size_t{kPerFile});
}

void LoadingTest::WhatIsNotARegularFileIsRefusedUnopened() {
#ifndef Q_OS_UNIX
    QSKIP("FIFOs are a thing of Unix systems");
#else
    // Opening the FIFO would wait for a writer that never comes: the test would hang.
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo.kss"));
    const QString link = dir.filePath(QStringLiteral("link.kss"));
    const QString folder = dir.filePath(QStringLiteral("folder.kss"));
    const QString good = dir.filePath(QStringLiteral("good.kss"));
    // A FIFO that only its owner may read and write.
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // A symbolic link to the FIFO; it is refused too, so what it points to is what gets checked.
    QVERIFY(QFile::link(fifo, link));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.kss")));
    fb::WriteFile(good.toStdString(), fb::Concat({Telemetry(1), Telemetry(2)}));

    CaptureLoader loader;
    const auto result = LoadAndWait(loader, {fifo, good, link, folder});
    QCOMPARE(result.filesRead, 1);
    // The failures keep the order of the paths given, and good.kss among them still loads.
    QCOMPARE(result.failures, QStringList({fifo + QStringLiteral(": Not a regular file"),
                                           link + QStringLiteral(": Not a regular file"),
                                           folder + QStringLiteral(": Not a regular file")}));
    QCOMPARE(loader.Store()->RecordCount(), std::size_t{2});
#endif
}

void LoadingTest::NamesThatAreNotUtf8AreOpened_data() {
    QTest::addColumn<QByteArrayList>("names");  // created in the directory; the first is loaded
    QTest::addColumn<bool>("found");

    QTest::newRow("byte FF") << QByteArrayList{"pass\xFF.kss"} << true;
    QTest::newRow("in a directory of that kind") << QByteArrayList{"dir\xFE/pass\xFF.kss"} << true;
    QTest::newRow("valid UTF-8") << QByteArrayList{"pass\xC3\xA9.kss"} << true;
    QTest::newRow("U+FFFD spelled in UTF-8") << QByteArrayList{"pass\xEF\xBF\xBD.kss"} << true;
    // When two names decode to the same text, NativePath does not give back the first name's
    // bytes, and the load reports the file as not found.
    QTest::newRow("two names read alike: neither is guessed")
        << QByteArrayList{"pass\xFF.kss", "pass\xFE.kss"} << false;
}

void LoadingTest::NamesThatAreNotUtf8AreOpened() {
    QFETCH(QByteArrayList, names);
    QFETCH(bool, found);
#ifndef Q_OS_UNIX
    QSKIP("file names are bytes only on Unix systems");
#endif

    QTemporaryDir dir;
    // Qt cannot name these files to remove them.
    dir.setAutoRemove(false);
    // Removes the folder through std::filesystem on the encoded bytes when the test leaves,
    // however it leaves.
    const struct Remover {
        std::string path;
        ~Remover() { std::filesystem::remove_all(path); }
    } remover{QFile::encodeName(dir.path()).toStdString()};
    const QByteArray base = QFile::encodeName(dir.path()) + '/';
    for (const QByteArray& name : names) {
        // Files are made through std::filesystem from the raw bytes, so their names keep every
        // byte as written.
        const std::filesystem::path native((base + name).toStdString());
        std::filesystem::create_directories(native.parent_path());
        fb::WriteFile(native.string(), fb::Concat({Telemetry(7)}));
    }
    // What Qt makes of the name, as the command line and the Open dialog hand it over.
    const QString path = QFile::decodeName(base + names.front());

    // For a name no other file shares, NativePath must turn the decoded text back into the exact
    // bytes on disk.
    QCOMPARE(NativePath(path) == (base + names.front()).toStdString(), found);
    CaptureLoader loader;
    const auto result = LoadAndWait(loader, {path});
    QCOMPARE(result.filesRead, found ? 1 : 0);
    QCOMPARE(loader.Store()->RecordCount(), std::size_t{found ? 1u : 0u});
    if (!found) {
        QCOMPARE(result.failures,
                 QStringList{path + QStringLiteral(": No such file or directory")});
    }
}

void LoadingTest::ALoadWithoutRecordsSaysWhy_data() {
    using veltara::decoding::FrameOutcome;
    QTest::addColumn<QStringList>("paths");
    // source, packet type, short, escape, cut off[, files of neither format]
    QTest::addColumn<QList<quint64>>("counts");
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<quint64>("timeStamps");
    QTest::addColumn<QString>("text");

    const QString none = QStringLiteral(": no VeltaraSat-1 telemetry (");
    // With several files the text names the last path and counts the others, so three files give
    // c.kss and 2 other files.
    QTest::newRow("other stations, three files")
        << QStringList{"/d/a.kss", "/d/b.kss", "/d/c.kss"} << QList<quint64>{1254, 0, 0, 0, 0}
        << quint64{216589} << quint64{0}
        << "/d/c.kss and 2 other files" + none + "1254 frames from other stations)";
    // A count of 1 takes the singular word in each part.
    QTest::newRow("one of each")
        << QStringList{"/d/a.kss"} << QList<quint64>{1, 1, 1, 1, 1} << quint64{900} << quint64{0}
        << "/d/a.kss" + none +
               "1 frame from another station, 1 frame of another packet type, 1 telemetry "
               "frame "
               "too short, 1 frame with an invalid escape, 1 frame cut off at the end)";
    // Zero counts are left out, and the rest keep the order of the outcomes.
    QTest::newRow("several of some")
        << QStringList{"/d/a.kss"} << QList<quint64>{0, 3, 0, 2, 0} << quint64{900} << quint64{9}
        << "/d/a.kss" + none + "3 frames of another packet type, 2 frames with an invalid escape)";
    // With no frame counts set, the reason comes from what is left: time stamps only here, bytes
    // without frames next, and no bytes at all in the last row.
    QTest::newRow("only time stamps")
        << QStringList{"/d/a.kss"} << QList<quint64>{0, 0, 0, 0, 0} << quint64{90} << quint64{3}
        << "/d/a.kss" + none + "only time stamps)";
    QTest::newRow("no frames") << QStringList{"/d/a.kss"} << QList<quint64>{0, 0, 0, 0, 0}
                               << quint64{90} << quint64{0}
                               << "/d/a.kss" + none + "no KISS frames)";
    QTest::newRow("neither a capture nor an export")
        << QStringList{"/d/notes.txt"} << QList<quint64>{0, 0, 0, 0, 0, 1} << quint64{40}
        << quint64{0}
        << "/d/notes.txt" + none + "1 file neither a KISS capture nor a SatNOGS export)";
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
    // byOutcome is indexed by the FrameOutcome value.
    const auto set = [&](FrameOutcome outcome, quint64 n) {
        totals.byOutcome[static_cast<std::size_t>(outcome)] = n;
    };
    set(FrameOutcome::Source, counts[0]);
    set(FrameOutcome::PacketType, counts[1]);
    set(FrameOutcome::Short, counts[2]);
    set(FrameOutcome::InvalidEscape, counts[3]);
    set(FrameOutcome::TimeStamp, timeStamps);
    totals.cutOffFrames = counts[4];
    // Rows with only five counts have no unrecognised files.
    totals.unrecognisedFiles = counts.size() > 5 ? counts[5] : 0;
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
    CaptureLoader loader;
    const auto result = LoadAndWait(loader, {a, b});
    QCOMPARE(loader.Store()->RecordCount(), std::size_t{0});
    // Frames() counts the time stamp as well as the three telemetry frames, 4 in all, while the
    // text counts only the three, all rejected for their source, and names b as the last path.
    QCOMPARE(result.totals.Frames(), std::uint64_t{4});
    QCOMPARE(NoRecordsText({a, b}, result.totals),
             b + QStringLiteral(" and 1 other files: no VeltaraSat-1 telemetry (3 frames from "
                                "other stations)"));
}

QTEST_GUILESS_MAIN(LoadingTest)
#include "loading_test.moc"
