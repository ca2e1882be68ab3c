// A live session that archives what it receives: the frames arrive in the archive without
// being asked for, within a second, and read back as the records of the session's log; an
// archive that cannot be written stops neither the session nor the log, and is said. SQLite in
// a temporary folder, and PostgreSQL in a private cluster where its programs are installed.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_stream.h"
#include "archive/importer.h"
#include "decoding/capture_decoder.h"
#include "decoding/record_store.h"
#include "live/archive_writer.h"
#include "live/live_pipeline.h"
#include "live/live_session.h"
#include "live/reception_framer.h"
#include "tests/archive/pg_cluster.h"
#include "tests/live/live_fixtures.h"
#include "tests/support/frame_builder.h"
#include "tests/support/record_texts.h"

using veltara::decoding::CaptureDecoder;
using veltara::decoding::RecordStore;
using veltara::live::ArchiveLiveFrames;
using veltara::live::ArchiveWriter;
using veltara::live::LiveSession;
using veltara::testing::PgCluster;
using veltara::testing::Records;
using veltara::testing::RecordsOfFile;
using veltara::testing::TelemetryStream;
using veltara::testing::TestClock;
namespace archive = veltara::archive;

namespace {

// The records of everything in the archive, read as the window reads a range.
std::vector<std::string> RecordsOfArchive(const std::string& text) {
    const auto store = archive::OpenArchive(text);
    RecordStore records;
    CaptureDecoder decoder(records);
    archive::DecodeArchiveRange(*store, archive::Range{}, decoder);
    return Records(records);
}

// Every frame of the archive as the decoder hears it from a range: its stamp and its bytes.
std::vector<std::string> FramesOfArchive(const std::string& text) {
    const auto store = archive::OpenArchive(text);
    RecordStore records;
    std::vector<std::string> frames;
    CaptureDecoder::Hooks hooks;
    hooks.OnHeard = [&frames](const veltara::decoding::HeardFrame& f) {
        frames.push_back(std::string(f.stampText) + " " +
                         QByteArray(reinterpret_cast<const char*>(f.bytes.data()),
                                    static_cast<qsizetype>(f.bytes.size()))
                             .toHex()
                             .toStdString());
    };
    CaptureDecoder decoder(records, hooks);
    decoder.KeepFramesUpTo(std::size_t{1} << 20);
    archive::DecodeArchiveRange(*store, archive::Range{}, decoder);
    return frames;
}

std::uint64_t FramesIn(const std::string& text) {
    try {
        return archive::OpenArchive(text)->Counts(archive::Range{}).frames;
    } catch (const archive::ArchiveError&) {
        return 0;
    }
}

}  // namespace

class ArchiveWriterTest : public QObject {
    Q_OBJECT

  private slots:
    void SessionWritesWhatItReceives_data();
    void SessionWritesWhatItReceives();
    void SessionArchivesWhatAnImportOfItsLogGives();
    void WindowAndListenGetTheSameFromOnePipeline();
    void FailingArchiveStopsNeitherSessionNorLog();
    void TlmListenWritesIntoTheArchive();
    void ServerThatNeverAnswersHoldsUpNothing();
    void LiveArchivingKeepsTheWriteAheadLogSmall();
    void TlmListenSaysWhatTheArchiveLacks_data();
    void TlmListenSaysWhatTheArchiveLacks();
    void TlmListenSaysAnArchiveThatStopsAnswering();
};

void ArchiveWriterTest::SessionWritesWhatItReceives_data() {
    QTest::addColumn<bool>("postgres");
    QTest::newRow("sqlite") << false;
    QTest::newRow("postgresql") << true;
}

void ArchiveWriterTest::SessionWritesWhatItReceives() {
    QFETCH(bool, postgres);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    std::string where = dir.filePath(QStringLiteral("archive.sqlite")).toStdString();
    if (postgres) {
        PgCluster& cluster = PgCluster::Get();
        if (!cluster.Available()) {
            QSKIP(("PostgreSQL tests skipped: " + cluster.Why()).c_str());
        }
        where = cluster.NewDatabase();
    }
    const QString logPath = dir.filePath(QStringLiteral("pass.kss"));
    RecordStore store;
    QTcpServer quiet;
    QVERIFY(quiet.listen(QHostAddress::LocalHost, 0));
    const std::string source = "live 127.0.0.1:" + std::to_string(quiet.serverPort());
    auto writer = std::make_unique<ArchiveWriter>(where, "Graz-1", source);
    ArchiveWriter* w = writer.get();
    QSignalSpy failed(w, &ArchiveWriter::Failed);
    {
        LiveSession session(store, ArchiveLiveFrames({}, *w), TestClock());
        writer.release()->setParent(&session);  // as the window attaches it
        QString error;
        QVERIFY2(session.Start(QStringLiteral("127.0.0.1"), quiet.serverPort(), logPath, error),
                 qPrintable(error));

        // Nobody asks for a commit: the frames are there within a second.
        session.Receive(TelemetryStream(0, 5));
        QTRY_COMPARE_WITH_TIMEOUT(FramesIn(where), std::uint64_t{5}, 1000);
        QVERIFY(w->Commits() >= 1);
        // A frame cut by the end of one piece is archived once it is whole.
        const QByteArray more = TelemetryStream(5, 20);
        session.Receive(more.left(1000));
        session.Receive(more.mid(1000));
        QTRY_COMPARE_WITH_TIMEOUT(FramesIn(where), std::uint64_t{25}, 1000);
        QCOMPARE(w->FramesWritten(), std::uint64_t{25});
        QCOMPARE(session.Records(), std::uint64_t{25});
        session.Stop();
    }  // the writer goes with the session, after writing what is left

    QCOMPARE(failed.size(), 0);
    const std::vector<std::string> log = RecordsOfFile(logPath);
    QCOMPARE(log.size(), std::size_t{25});
    QVERIFY(RecordsOfArchive(where) == log);
    const archive::ArchiveCounts counts = archive::OpenArchive(where)->Counts(archive::Range{});
    QCOMPARE(counts.stations.size(), std::size_t{1});
    QCOMPARE(counts.stations[0].name, std::string("Graz-1"));
    QCOMPARE(counts.stations[0].receptions, std::uint64_t{25});
}

// The writer takes the frames the decoder hears, not KISS bytes made again: whatever port they
// came in on and however long they are, the archive holds what an import of the log gives.
void ArchiveWriterTest::SessionArchivesWhatAnImportOfItsLogGives() {
    using veltara::testing::Bytes;
    using veltara::testing::Concat;
    using veltara::testing::Kiss;
    using veltara::testing::TelemetryFrame;
    using veltara::testing::TimeStampFrame;
    const auto onPort = [](Bytes raw, std::uint8_t type) {
        raw[0] = type;
        return Kiss(raw);
    };
    const Bytes stream = Concat({
        Kiss(TimeStampFrame("2026-03-16 09:00:00.000 UTC")),
        TelemetryFrame(148, "NOCALL", 0, 0x11).Kissed(),
        onPort(TimeStampFrame("2026-03-16 09:00:01.000 UTC"), 0x19),  // a stamp on port 1
        onPort(TelemetryFrame(148, "NOCALL", 0, 0x22).Raw(), 0x10),   // data on port 1
        TelemetryFrame(700, "NOCALL", 0, 0x33).Kissed(),              // more than a record keeps
        onPort(TelemetryFrame(148, "NOCALL", 0, 0x44).Raw(), 0x01),   // a modem's setting
        onPort(TelemetryFrame(148, "OM9SAT", 0, 0x55).Raw(), 0x10),   // another station's frame
    });
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string live = dir.filePath(QStringLiteral("live.sqlite")).toStdString();
    const std::string imported = dir.filePath(QStringLiteral("imported.sqlite")).toStdString();
    const QString logPath = dir.filePath(QStringLiteral("pass.kss"));
    RecordStore store;
    QTcpServer quiet;
    QVERIFY(quiet.listen(QHostAddress::LocalHost, 0));
    {
        auto writer = std::make_unique<ArchiveWriter>(live, "Graz-1", "live test");
        LiveSession session(store, ArchiveLiveFrames({}, *writer), TestClock());
        QString error;
        QVERIFY2(session.Start(QStringLiteral("127.0.0.1"), quiet.serverPort(), logPath, error),
                 qPrintable(error));
        session.Receive(QByteArray(reinterpret_cast<const char*>(stream.data()),
                                   static_cast<qsizetype>(stream.size())));
        session.Stop();
        QVERIFY(writer->Flush());
        QCOMPARE(writer->Error(), QString());
        QCOMPARE(writer->FramesWritten(), std::uint64_t{4});
        QCOMPARE(session.Records(), std::uint64_t{3});
    }
    {
        const auto store2 = archive::OpenArchive(imported);
        archive::ImportOptions options;
        options.station = "Graz-1";
        archive::Importer importer(*store2, options);
        const archive::FileImport result = importer.ImportFile(logPath.toStdString());
        QCOMPARE(result.error, std::string());
        QCOMPARE(result.frames, std::uint64_t{4});
    }
    const std::vector<std::string> fromLive = FramesOfArchive(live);
    QCOMPARE(fromLive.size(), std::size_t{4});
    QVERIFY(fromLive == FramesOfArchive(imported));
    // The frame on port 1 has the time of the stamp on port 1.
    QVERIFY(fromLive[1].starts_with("2026-03-16 09:00:01.000 UTC "));
}

// The window decodes on a thread of the session's own, listen on the session's thread; built by
// the one pipeline, both keep the same records, health counters and archive of the same bytes.
void ArchiveWriterTest::WindowAndListenGetTheSameFromOnePipeline() {
    using veltara::testing::Kiss;
    using veltara::testing::TelemetryFrame;
    QByteArray stream = TelemetryStream(0, 30);
    const auto other = TelemetryFrame(148, "OM9SAT").Kissed();
    stream.append(reinterpret_cast<const char*>(other.data()),
                  static_cast<qsizetype>(other.size()));
    stream.append(TelemetryStream(30, 10));
    stream.append(QByteArray(16, 'x'));  // a frame cut off by the end: neither counts it

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QTcpServer quiet;
    QVERIFY(quiet.listen(QHostAddress::LocalHost, 0));
    struct Front {
        bool window;
        RecordStore store;
        std::string archive;
        veltara::live::LiveHealth health;
        std::vector<std::string> records;
        std::vector<std::string> frames;
    };
    Front fronts[2];
    fronts[0].window = true;
    fronts[1].window = false;
    for (Front& f : fronts) {
        const QString name = f.window ? QStringLiteral("window") : QStringLiteral("listen");
        f.archive = dir.filePath(name + QStringLiteral(".sqlite")).toStdString();
        veltara::live::LivePipelineParts parts;
        parts.archive = std::make_unique<ArchiveWriter>(f.archive, "Graz-1", "live test");
        parts.decodeOnWorker = f.window;
        parts.clock = TestClock();
        std::uint64_t heard = 0;
        parts.listeners.push_back([&heard](const veltara::decoding::HeardFrame&) { ++heard; });
        veltara::live::LivePipeline pipeline =
            veltara::live::BuildLivePipeline(f.store, std::move(parts));
        QString error;
        QVERIFY2(pipeline.session->Start(QStringLiteral("127.0.0.1"), quiet.serverPort(),
                                         dir.filePath(name + QStringLiteral(".kss")), error),
                 qPrintable(error));
        pipeline.session->Receive(stream.left(777));
        pipeline.session->Receive(stream.mid(777));
        pipeline.session->Stop();
        QVERIFY(pipeline.archive->Flush());
        f.health = veltara::live::HealthOf(pipeline);
        QCOMPARE(heard, std::uint64_t{41});
        f.records = Records(f.store);
        f.frames = FramesOfArchive(f.archive);
    }
    QCOMPARE(fronts[0].health.records, std::uint64_t{40});
    QCOMPARE(fronts[0].health.rejected, std::uint64_t{1});
    QCOMPARE(fronts[0].health.received, std::uint64_t{41});
    QCOMPARE(fronts[0].health.archiveWritten, std::uint64_t{41});
    QVERIFY(fronts[0].health == fronts[1].health);
    QCOMPARE(fronts[0].records.size(), std::size_t{40});
    QVERIFY(fronts[0].records == fronts[1].records);
    QCOMPARE(fronts[0].frames.size(), std::size_t{41});
    QVERIFY(fronts[0].frames == fronts[1].frames);
}

void ArchiveWriterTest::FailingArchiveStopsNeitherSessionNorLog() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A file where the archive's folder should be: the archive cannot be created.
    const QString blocker = dir.filePath(QStringLiteral("archives"));
    {
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const std::string where = QDir(blocker).filePath(QStringLiteral("a.sqlite")).toStdString();
    const QString logPath = dir.filePath(QStringLiteral("pass.kss"));
    RecordStore store;
    QTcpServer quiet;
    QVERIFY(quiet.listen(QHostAddress::LocalHost, 0));
    ArchiveWriter* w = new ArchiveWriter(where, "Graz-1", "live 127.0.0.1:1");
    QSignalSpy failed(w, &ArchiveWriter::Failed);
    QSignalSpy recovered(w, &ArchiveWriter::Recovered);
    LiveSession session(store, ArchiveLiveFrames({}, *w), TestClock());
    w->setParent(&session);
    QString error;
    QVERIFY2(session.Start(QStringLiteral("127.0.0.1"), quiet.serverPort(), logPath, error),
             qPrintable(error));

    for (int k = 0; k < 4; ++k) {
        session.Receive(TelemetryStream(10 * k, 10));
        w->Flush();
    }
    // Said once, however often it failed since.
    QTRY_COMPARE(failed.size(), 1);
    const QString text = failed.first().first().toString();
    QVERIFY2(text.startsWith(QStringLiteral("The archive could not be written: ")),
             qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral("(the capture log goes on)")), qPrintable(text));
    QCOMPARE(w->Error(), text);
    QVERIFY(session.IsRunning());
    QCOMPARE(session.Records(), std::uint64_t{40});
    QCOMPARE(session.LogError(), QString());
    QCOMPARE(w->FramesWritten(), std::uint64_t{0});

    // The folder becomes usable: the frames from then on are archived with their own times.
    QVERIFY(QFile::remove(blocker));
    QVERIFY(QDir().mkpath(blocker));
    session.Receive(TelemetryStream(100, 7));
    w->Flush();
    QTRY_COMPARE(recovered.size(), 1);
    QCOMPARE(w->Error(), QString());
    QCOMPARE(w->FramesWritten(), std::uint64_t{7});
    session.Stop();
    const std::vector<std::string> log = RecordsOfFile(logPath);
    QCOMPARE(log.size(), std::size_t{47});
    QVERIFY(RecordsOfArchive(where) == std::vector<std::string>(log.end() - 7, log.end()));
}

// veltara-tlm listen --archive: the records it prints are those the archive holds afterwards,
// under the station given, as the log holds them.
void ArchiveWriterTest::TlmListenWritesIntoTheArchive() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString where = dir.filePath(QStringLiteral("listen.sqlite"));
    const QString logPath = dir.filePath(QStringLiteral("pass.kss"));
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    connect(&server, &QTcpServer::newConnection, this,
            [&] { server.nextPendingConnection()->write(TelemetryStream(0, 12)); });
    QProcess tlm;
    tlm.start(QStringLiteral(VELTARA_TLM),
              {QStringLiteral("listen"), QStringLiteral("--port"),
               QString::number(server.serverPort()), QStringLiteral("--count"),
               QStringLiteral("12"), QStringLiteral("--log"), logPath, QStringLiteral("--archive"),
               where, QStringLiteral("--station"), QStringLiteral("Linz-3")});
    QVERIFY(tlm.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(tlm.state() == QProcess::NotRunning, 20000);
    const QByteArray err = tlm.readAllStandardError();
    QVERIFY2(tlm.exitCode() == 0, err.constData());
    QCOMPARE(tlm.readAllStandardOutput().count('\n'), 12);
    const std::vector<std::string> log = RecordsOfFile(logPath);
    QCOMPARE(log.size(), std::size_t{12});
    QVERIFY(RecordsOfArchive(where.toStdString()) == log);
    const auto counts = archive::OpenArchive(where.toStdString())->Counts(archive::Range{});
    QCOMPARE(counts.stations.size(), std::size_t{1});
    QCOMPARE(counts.stations[0].name, std::string("Linz-3"));

    // Misplaced: --from reads an archive, it is no option of listen.
    QProcess wrong;
    wrong.start(QStringLiteral(VELTARA_TLM),
                {QStringLiteral("listen"), QStringLiteral("--archive"), where,
                 QStringLiteral("--from"), QStringLiteral("2026-01-01")});
    QVERIFY(wrong.waitForFinished(20000));
    QCOMPARE(wrong.exitCode(), 2);
}

// A PostgreSQL "server" that takes the connection and never answers: the session and its log
// go on, and the end of the writer (Disconnect) does not wait for the server.
void ArchiveWriterTest::ServerThatNeverAnswersHoldsUpNothing() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    const std::string where =
        "host=127.0.0.1 port=" + std::to_string(silent.serverPort()) + " dbname=mission user=op";
    QTcpServer modem;
    QVERIFY(modem.listen(QHostAddress::LocalHost, 0));
    const QString logPath = dir.filePath(QStringLiteral("pass.kss"));
    RecordStore store;
    const auto threads = [] {
        int count = 0;
        std::error_code ec;
        for (auto t = std::filesystem::directory_iterator("/proc/self/task", ec);
             t != std::filesystem::directory_iterator(); t.increment(ec)) {
            ++count;
        }
        return count;
    };
    const int threadsBefore = threads();
    auto* w = new ArchiveWriter(where, "Graz-1", "live 127.0.0.1:1");
    QElapsedTimer ending;
    {
        LiveSession session(store, ArchiveLiveFrames({}, *w), TestClock());
        w->setParent(&session);
        QString error;
        QVERIFY2(session.Start(QStringLiteral("127.0.0.1"), modem.serverPort(), logPath, error),
                 qPrintable(error));
        session.Receive(TelemetryStream(0, 5));
        QVERIFY(!w->Flush(std::chrono::milliseconds(500)));  // the thread waits for the server
        session.Receive(TelemetryStream(5, 5));
        QCOMPARE(session.Records(), std::uint64_t{10});
        QVERIFY(session.IsRunning());
        QCOMPARE(w->FramesWritten(), std::uint64_t{0});
        session.Stop();
        ending.start();
    }
    QVERIFY2(
        ending.elapsed() < ArchiveWriter::kEndWait.count() + ArchiveWriter::kAbandonWait.count(),
        qPrintable(QString::number(ending.elapsed())));
    // The wait for the server was ended, not left to a thread of its own.
    QVERIFY2(threads() <= threadsBefore, qPrintable(QString::number(threads())));
    QCOMPARE(RecordsOfFile(logPath).size(), std::size_t{10});
    // The server goes; nothing of the writer waits for it any more.
    silent.close();
    QTest::qWait(500);
}

// Hours of a live session commit every second: SQLite's write-ahead log is copied back as it
// grows instead of growing by the size of each commit until SQLite's own limit (64 MB with the
// archive's pages); every frame is archived all the same.
void ArchiveWriterTest::LiveArchivingKeepsTheWriteAheadLogSmall() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString where = dir.filePath(QStringLiteral("live.sqlite"));
    QTcpServer quiet;
    QVERIFY(quiet.listen(QHostAddress::LocalHost, 0));
    RecordStore store;
    auto* w = new ArchiveWriter(where.toStdString(), "Graz-1", "live 127.0.0.1:1");
    LiveSession session(store, ArchiveLiveFrames({}, *w), TestClock());
    w->setParent(&session);
    QString error;
    QVERIFY2(session.Start(QStringLiteral("127.0.0.1"), quiet.serverPort(), QString(), error),
             qPrintable(error));
    constexpr int kCommits = 80;
    constexpr int kFramesPerCommit = 25;
    qint64 largest = 0;
    for (int k = 0; k < kCommits; ++k) {
        session.Receive(TelemetryStream(k * kFramesPerCommit, kFramesPerCommit));
        QVERIFY(w->Flush());
        largest = std::max(largest, QFileInfo(where + QStringLiteral("-wal")).size());
    }
    QCOMPARE(w->Error(), QString());
    QCOMPARE(w->FramesWritten(), std::uint64_t{kCommits * kFramesPerCommit});
    QVERIFY(largest > 0);
    QVERIFY2(largest <= 2 * static_cast<qint64>(ArchiveWriter::kJournalBytes),
             qPrintable(QString::number(largest)));
    session.Stop();
    QCOMPARE(FramesIn(where.toStdString()), std::uint64_t{kCommits * kFramesPerCommit});
}

// listen --archive whose archive fails, or hangs past the writer's end wait: at its end it
// says how many frames of the log the archive lacks and the import that brings them in, and
// ends with status 1; the import then completes the archive.
void ArchiveWriterTest::TlmListenSaysWhatTheArchiveLacks_data() {
    QTest::addColumn<bool>("hangs");
    QTest::newRow("an archive that cannot be written") << false;
    QTest::newRow("a server that never answers") << true;
}

void ArchiveWriterTest::TlmListenSaysWhatTheArchiveLacks() {
    QFETCH(bool, hangs);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    // A file where the archive's folder should be: the archive cannot be created.
    const QString blocker = dir.filePath(QStringLiteral("archives"));
    {
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QString where = hangs ? QStringLiteral("host=127.0.0.1 port=%1 dbname=mission user=op")
                                      .arg(silent.serverPort())
                                : QDir(blocker).filePath(QStringLiteral("a.sqlite"));
    const QString logPath = dir.filePath(QStringLiteral("pass.kss"));
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    connect(&server, &QTcpServer::newConnection, this,
            [&] { server.nextPendingConnection()->write(TelemetryStream(0, 12)); });
    QProcess tlm;
    tlm.start(QStringLiteral(VELTARA_TLM),
              {QStringLiteral("listen"), QStringLiteral("--port"),
               QString::number(server.serverPort()), QStringLiteral("--count"),
               QStringLiteral("12"), QStringLiteral("--log"), logPath, QStringLiteral("--archive"),
               where, QStringLiteral("--station"), QStringLiteral("Linz-3")});
    QVERIFY(tlm.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(tlm.state() == QProcess::NotRunning, 30000);
    const QString err = QString::fromLocal8Bit(tlm.readAllStandardError());
    QVERIFY2(tlm.exitCode() == 1, qPrintable(err));
    QCOMPARE(tlm.readAllStandardOutput().count('\n'), 12);
    QCOMPARE(RecordsOfFile(logPath).size(), std::size_t{12});
    QVERIFY2(err.contains(QStringLiteral("the archive lacks 12 of the 12 frames of the capture "
                                         "log %1; `veltara-tlm import --archive ")
                              .arg(logPath)),
             qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral(" --station Linz-3 %1` brings them in").arg(logPath)),
             qPrintable(err));
    QCOMPARE(err.contains(QStringLiteral("the archive did not answer within 3 s")), hangs);
    if (hangs) {
        return;
    }
    // The archive becomes usable: the import said brings in what it lacks.
    QVERIFY(QFile::remove(blocker));
    QProcess import;
    import.start(QStringLiteral(VELTARA_TLM),
                 {QStringLiteral("import"), QStringLiteral("--archive"), where,
                  QStringLiteral("--station"), QStringLiteral("Linz-3"), logPath});
    QVERIFY(import.waitForFinished(20000));
    QVERIFY2(import.exitCode() == 0, import.readAllStandardError().constData());
    QVERIFY(RecordsOfArchive(where.toStdString()) == RecordsOfFile(logPath));
}

// A server that takes the connection and never answers: listen says so once the write has
// waited ArchiveWriter::kStallLimit, goes on with its log, and at SIGTERM says what the archive
// lacks.
void ArchiveWriterTest::TlmListenSaysAnArchiveThatStopsAnswering() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    // A connect timeout beyond the stall limit: the writer's own limit is what is tested here.
    const QString where =
        QStringLiteral("host=127.0.0.1 port=%1 dbname=mission user=op connect_timeout=120")
            .arg(silent.serverPort());
    const QString logPath = dir.filePath(QStringLiteral("pass.kss"));
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    connect(&server, &QTcpServer::newConnection, this,
            [&] { server.nextPendingConnection()->write(TelemetryStream(0, 5)); });
    QProcess tlm;
    tlm.start(
        QStringLiteral(VELTARA_TLM),
        {QStringLiteral("listen"), QStringLiteral("--port"), QString::number(server.serverPort()),
         QStringLiteral("--log"), logPath, QStringLiteral("--archive"), where});
    QVERIFY(tlm.waitForStarted());
    QString err;
    const auto said = [&](const QString& text) {
        err += QString::fromLocal8Bit(tlm.readAllStandardError());
        return err.contains(text);
    };
    const auto limit =
        std::chrono::duration_cast<std::chrono::seconds>(ArchiveWriter::kStallLimit).count();
    QTRY_VERIFY2_WITH_TIMEOUT(
        said(QStringLiteral("the archive has not answered for %1 s (the capture log goes on)")
                 .arg(limit)),
        qPrintable(err), static_cast<int>(limit) * 1000 + 10000);
    QCOMPARE(RecordsOfFile(logPath).size(), std::size_t{5});
    tlm.terminate();
    QVERIFY(tlm.waitForFinished(20000));
    QCOMPARE(tlm.exitCode(), 1);
    QVERIFY2(said(QStringLiteral("the archive did not answer within 3 s: the archive lacks 5 of "
                                 "the 5 frames of the capture log %1")
                      .arg(logPath)),
             qPrintable(err));
}

QTEST_GUILESS_MAIN(ArchiveWriterTest)
#include "archive_writer_test.moc"
