// The live library: what the reception framer logs, the reconnect back-off, a session against
// a KISS server that sends awkward pieces and drops the connection mid-frame, a capture that
// grows and shrinks under the follower, and veltara-tlm --follow.
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "decoding/capture_decoder.h"
#include "decoding/record_store.h"
#include "frame_builder.h"
#include "live/capture_log.h"
#include "live/file_follower.h"
#include "live/kiss_tcp_link.h"
#include "live/live_session.h"
#include "live/reception_framer.h"
#include "record_texts.h"

using veltara::decoding::CaptureDecoder;
using veltara::decoding::RecordStore;
using veltara::live::CaptureLog;
using veltara::live::FileFollower;
using veltara::live::KissTcpLink;
using veltara::live::LiveSession;
using veltara::live::ReceptionFramer;
using veltara::live::ReceptionStampFrame;
using veltara::testing::Records;
namespace fb = veltara::testing;

namespace {

QByteArray Q(const fb::Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

std::span<const std::uint8_t> Span(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
            static_cast<std::size_t>(bytes.size())};
}

fb::Bytes Telemetry(std::uint16_t value) {
    // 0xC0 and 0xDB in the values make escapes that the pieces can split.
    return fb::TelemetryFrame().Put16(19, value).Put8(40, 0xC0).Put8(41, 0xDB).Kissed();
}

// A clock that moves 1 ms per reading from 2026-03-16 08:00:00.000 UTC.
ReceptionFramer::Clock TestClock() {
    auto now = std::make_shared<std::int64_t>(1773648000000);
    return [now] { return (*now)++; };
}

std::vector<std::string> RecordsOfFile(const QString& path) {
    RecordStore store;
    CaptureDecoder decoder(store);
    decoder.DecodeCaptureFile(path.toStdString());
    return Records(store);
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void Append(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A KISS server that plays a script per connection: pieces written one event-loop turn apart,
// then the connection dropped.
class ScriptServer : public QObject {
  public:
    explicit ScriptServer(std::vector<std::vector<QByteArray>> scripts)
        : scripts_(std::move(scripts)) {
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] { Accept(); });
    }
    bool Listen() { return server_.listen(QHostAddress::LocalHost, 0); }
    quint16 Port() const { return server_.serverPort(); }
    int Connections() const { return connections_; }
    bool Done() const { return done_; }

  private:
    void Accept() {
        QTcpSocket* socket = server_.nextPendingConnection();
        if (connections_ >= static_cast<int>(scripts_.size())) {
            return;  // kept open: the script has ended
        }
        Play(socket, scripts_[static_cast<std::size_t>(connections_++)], 0);
    }
    void Play(QTcpSocket* socket, const std::vector<QByteArray>& pieces, std::size_t next) {
        if (next == pieces.size()) {
            socket->flush();
            socket->abort();
            socket->deleteLater();
            done_ = connections_ == static_cast<int>(scripts_.size());
            return;
        }
        socket->write(pieces[next]);
        socket->flush();
        QTimer::singleShot(1, this,
                           [this, socket, &pieces, next] { Play(socket, pieces, next + 1); });
    }

    QTcpServer server_;
    std::vector<std::vector<QByteArray>> scripts_;
    int connections_ = 0;
    bool done_ = false;
};

std::vector<QByteArray> Pieces(const QByteArray& stream, std::initializer_list<int> sizes) {
    std::vector<QByteArray> out;
    qsizetype at = 0;
    for (auto it = sizes.begin(); at < stream.size(); ++it) {
        const qsizetype size = it == sizes.end() ? stream.size() - at : *it;
        out.push_back(stream.mid(at, size));
        at += size;
        if (it == sizes.end()) {
            break;
        }
    }
    return out;
}

std::vector<QByteArray> SingleBytes(const QByteArray& stream) {
    std::vector<QByteArray> out;
    for (const char c : stream) {
        out.push_back(QByteArray(1, c));
    }
    return out;
}

}  // namespace

class LiveTest : public QObject {
    Q_OBJECT

  private slots:
    void FramerLogsWholeFramesWithStamps_data();
    void FramerLogsWholeFramesWithStamps();
    void FramerDropsAFrameCutByANewConnection();
    void BackOffDoublesUpToThirtySeconds_data();
    void BackOffDoublesUpToThirtySeconds();
    void SessionRecordsEqualItsLogAcrossADrop();
    void SessionSaysAFailedFirstConnection();
    void SessionSaysADroppedOversizeFrame();
    void FollowerContinuesAFrameCutByTheEndOfTheFile();
    void FollowerNoticesAppendsByItself();
    void FollowerReadsALargeAppendInTurns();
    void CaptureLogSaysAFailedSync();
    void SessionSaysALogThatFailsAsItCloses();
    void TlmFollowPrintsAppendedRecordsUntilTerminated();
    void TlmFollowedCsvWithTimesEqualsTheWholeFile();
};

// The framer's output for a stream fed at once and fed split at every position.
void LiveTest::FramerLogsWholeFramesWithStamps_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray a = Q(Telemetry(1));
    const QByteArray b = Q(Telemetry(2));
    const QByteArray text = Q(fb::Kiss(fb::TimeStampFrame("2026-03-16 09:00:00.000 UTC")));
    const QByteArray binary = Q(fb::Kiss(fb::BinaryTimeStampFrame(1600000000123)));
    const QByteArray other = Q(fb::TelemetryFrame(148, "OM9SAT").Kissed());
    const QByteArray badEscape = QByteArray("\xC0\x00\x01\xDB\x41\xC0", 6);
    const std::int64_t t0 = 1773648000000;
    QTest::newRow("each frame gets its reception time")
        << a + b + other
        << ReceptionStampFrame(t0) + a + ReceptionStampFrame(t0 + 1) + b +
               ReceptionStampFrame(t0 + 2) + other;
    QTest::newRow("the stream's own text stamps end the added ones")
        << a + text + b + a << ReceptionStampFrame(t0) + a + text + b + a;
    QTest::newRow("gr-satellites stamps end them too")
        << binary + a + binary + b << binary + a + binary + b;
    QTest::newRow("junk before the first FEND and empty frames make nothing")
        << QByteArray("xyz\xC0\xC0", 5) + a.mid(1) << ReceptionStampFrame(t0) + a;
    QTest::newRow("an escape error is logged as it came")
        << badEscape << ReceptionStampFrame(t0) + badEscape;
    QTest::newRow("a frame without its closing FEND waits")
        << a + b.left(b.size() - 1) << ReceptionStampFrame(t0) + a;
}

void LiveTest::FramerLogsWholeFramesWithStamps() {
    QFETCH(QByteArray, stream);
    QFETCH(QByteArray, expected);
    for (qsizetype split = 0; split <= stream.size(); ++split) {
        ReceptionFramer framer(TestClock());
        framer.StartConnection();
        QByteArray out;
        framer.Feed(QByteArrayView(stream).first(split), out);
        framer.Feed(QByteArrayView(stream).sliced(split), out);
        QCOMPARE(out.toHex(' '), expected.toHex(' '));
    }
}

void LiveTest::FramerDropsAFrameCutByANewConnection() {
    ReceptionFramer framer(TestClock());
    const QByteArray a = Q(Telemetry(1));
    const QByteArray text = Q(fb::Kiss(fb::TimeStampFrame("x UTC")));
    QByteArray out;
    framer.StartConnection();
    framer.Feed(text + a.left(50), out);
    QVERIFY(framer.StreamCarriesStamps());
    framer.StartConnection();  // a new connection: the cut frame is gone, stamps are added again
    QVERIFY(!framer.StreamCarriesStamps());
    framer.Feed(a.mid(50) + a, out);
    QCOMPARE(out.toHex(' '), (text + ReceptionStampFrame(1773648000000) + a).toHex(' '));
}

void LiveTest::BackOffDoublesUpToThirtySeconds_data() {
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("seconds");
    const int expected[] = {1, 2, 4, 8, 16, 30, 30, 30};
    for (int n = 1; n <= 8; ++n) {
        QTest::addRow("failure %d", n) << n << expected[n - 1];
    }
    QTest::newRow("failure 1000") << 1000 << 30;
}

void LiveTest::BackOffDoublesUpToThirtySeconds() {
    QFETCH(int, failures);
    QFETCH(int, seconds);
    QCOMPARE(KissTcpLink::BackOffSeconds(failures), seconds);
}

void LiveTest::SessionRecordsEqualItsLogAcrossADrop() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString logPath = dir.filePath(QStringLiteral("pass.kss"));
    // An older pass in the same file stays: the log is appended to.
    const QByteArray older =
        Q(fb::Kiss(fb::TimeStampFrame("2026-03-15 10:00:00.000 UTC"))) + Q(Telemetry(500));
    Append(logPath, older);

    // First connection: no stamps of its own, single bytes, then a frame cut by the drop.
    const QByteArray first =
        Q(Telemetry(1)) + Q(fb::TelemetryFrame(148, "OM9SAT").Kissed()) + Q(Telemetry(2));
    const QByteArray cut = Q(Telemetry(999)).left(60);
    // Second connection: gr-satellites stamps, pieces that split stamps and escapes.
    const QByteArray second =
        Q(fb::Kiss(fb::BinaryTimeStampFrame(1600000000123))) + Q(Telemetry(3)) +
        Q(fb::Kiss(fb::BinaryTimeStampFrame(1600000001123))) + Q(Telemetry(4)) + Q(Telemetry(5));
    std::vector<QByteArray> script1 = SingleBytes(first);
    script1.push_back(cut);
    ScriptServer server({script1, Pieces(second, {5, 7, 40, 3, 1, 1, 100, 2})});
    QVERIFY(server.Listen());

    RecordStore store;
    LiveSession session(store, {}, TestClock());
    session.Link().SetBackOffUnit(std::chrono::milliseconds(10));
    QSignalSpy lost(&session, &LiveSession::ConnectionLost);
    QString error;
    QVERIFY2(session.Start(QStringLiteral("127.0.0.1"), server.Port(), logPath, error),
             qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(server.Done() && store.RecordCount() == 5, 20000);
    session.Stop();

    QVERIFY(!lost.isEmpty());
    QCOMPARE(lost.first().first().toInt(), 1);
    QCOMPARE(session.Records(), 5u);
    QCOMPARE(session.Frames(), 11u);  // 8 of the stream (2 gr-satellites stamps), 3 added stamps
    const QByteArray log = ReadAll(logPath);
    QVERIFY(log.startsWith(older));

    // What the session decoded is what opening the log gives after the older pass.
    auto fromLog = RecordsOfFile(logPath);
    QCOMPARE(fromLog.size(), 6u);
    fromLog.erase(fromLog.begin());
    const auto live = Records(store);
    QVERIFY(fromLog == live);
    QCOMPARE(QString::fromStdString(live[0].substr(0, 27)),
             QStringLiteral("2026-03-16 08:00:00.000 UTC"));
    QCOMPARE(QString::fromStdString(live[2].substr(0, 27)),
             QStringLiteral("2020-09-13 12:26:40.123 UTC"));
    QCOMPARE(QString::fromStdString(live[4].substr(0, 27)),
             QStringLiteral("2020-09-13 12:26:41.123 UTC"));
    // Nothing of the frame cut by the drop reached the log.
    QVERIFY(!log.contains(cut.mid(20)));
}

void LiveTest::SessionSaysAFailedFirstConnection() {
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    RecordStore store;
    LiveSession session(store, {});
    QSignalSpy failed(&session, &LiveSession::ConnectFailed);
    QString error;
    QVERIFY(session.Start(QStringLiteral("127.0.0.1"), port, QString(), error));
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
    QVERIFY(!failed.first().first().toString().isEmpty());
    QVERIFY(!session.IsRunning());
}

// A frame longer than any KISS frame is neither logged nor decoded, and the session says so;
// the frames around it are kept.
void LiveTest::SessionSaysADroppedOversizeFrame() {
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("oversize.kss"));
    RecordStore store;
    LiveSession session(store, {}, TestClock());
    QSignalSpy dropped(&session, &LiveSession::FramesDropped);
    QTcpServer quiet;  // connects and sends nothing: Receive stands in for the link
    QVERIFY(quiet.listen(QHostAddress::LocalHost, 0));
    QString error;
    QVERIFY2(session.Start(QStringLiteral("127.0.0.1"), quiet.serverPort(), logPath, error),
             qPrintable(error));
    const QByteArray oversize =
        "\xC0" + QByteArray(static_cast<qsizetype>(ReceptionFramer::kMaxFrameBytes) + 1, 'x');
    session.Receive(Q(Telemetry(1)) + oversize.left(1000));
    session.Receive(oversize.mid(1000) + Q(Telemetry(2)));
    QCOMPARE(dropped.size(), 1);
    QCOMPARE(dropped.first().first().toULongLong(), 1u);
    QCOMPARE(session.DroppedFrames(), 1u);
    QCOMPARE(store.RecordCount(), 2u);
    session.Stop();
    QVERIFY(!ReadAll(logPath).contains(QByteArray(100, 'x')));
    QVERIFY(RecordsOfFile(logPath) == Records(store));
}

// A capture appended in odd pieces (cutting frames, escapes and stamps), then shrunk: the
// records are those of decoding the file whole, and after the shrink those of the new file.
void LiveTest::FollowerContinuesAFrameCutByTheEndOfTheFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("growing.kss"));
    QByteArray whole;
    for (std::uint16_t n = 0; n < 6; ++n) {
        // A logger's stamp: command byte 9 and its text.
        whole += "\xC0\x09" + QByteArray("2026-03-16 08:00:0") + QByteArray::number(n) +
                 ".000 UTC;437.4 MHz\xC0";
        whole += Q(Telemetry(n));
    }
    const qsizetype firstPart = 37;
    Append(path, whole.left(firstPart));

    RecordStore store;
    CaptureDecoder decoder(store);
    const auto start = decoder.DecodeCaptureFile(path.toStdString());
    FileFollower follower;
    QSignalSpy restarted(&follower, &FileFollower::Restarted);
    connect(&follower, &FileFollower::Appended, this,
            [&decoder](const QByteArray& bytes) { decoder.Feed(Span(bytes)); });
    connect(&follower, &FileFollower::Restarted, this, [&] {
        store.ResetStore();
        decoder.BeginFile();
    });
    follower.Follow(path, static_cast<qint64>(start.counters.bytes));
    qsizetype at = firstPart;
    for (const qsizetype size : {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144}) {
        Append(path, whole.mid(at, size));
        at += size;
        follower.Check();
    }
    Append(path, whole.mid(at));
    follower.Check();
    QCOMPARE(follower.Offset(), whole.size());
    QVERIFY(Records(store) == RecordsOfFile(path));
    QCOMPARE(store.RecordCount(), 6u);
    QCOMPARE(restarted.size(), 0);

    // Truncated to two frames and grown again: read from the start.
    const QByteArray shorter = whole.left(whole.indexOf(Q(Telemetry(1))));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(shorter);
    file.close();
    follower.Check();
    QCOMPARE(restarted.size(), 1);
    QCOMPARE(store.RecordCount(), 1u);
    QVERIFY(Records(store) == RecordsOfFile(path));
}

// Without calls to Check: the watcher or the poll finds the appended bytes.
void LiveTest::FollowerNoticesAppendsByItself() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("watched.kss"));
    Append(path, Q(Telemetry(1)));
    FileFollower follower;
    QByteArray seen;
    connect(&follower, &FileFollower::Appended, this,
            [&seen](const QByteArray& bytes) { seen += bytes; });
    follower.Follow(path, ReadAll(path).size());
    Append(path, Q(Telemetry(2)));
    QTRY_COMPARE_WITH_TIMEOUT(seen, Q(Telemetry(2)), 10000);
}

// More than one Check reads: the first stops at its share, the rest comes on its own.
void LiveTest::FollowerReadsALargeAppendInTurns() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.kss"));
    Append(path, Q(Telemetry(0)));
    QByteArray appended;
    for (std::uint16_t n = 1; appended.size() <= FileFollower::kCheckBytes; ++n) {
        appended += Q(Telemetry(n));
    }
    RecordStore store;
    CaptureDecoder decoder(store);
    const auto start = decoder.DecodeCaptureFile(path.toStdString());
    FileFollower follower;
    connect(&follower, &FileFollower::Appended, this,
            [&decoder](const QByteArray& bytes) { decoder.Feed(Span(bytes)); });
    follower.Follow(path, static_cast<qint64>(start.counters.bytes));
    Append(path, appended);
    follower.Check();
    QCOMPARE(follower.Offset(),
             static_cast<qint64>(start.counters.bytes) + FileFollower::kCheckBytes);
    QTRY_COMPARE(follower.Offset(), ReadAll(path).size());
    QVERIFY(Records(store) == RecordsOfFile(path));
}

// A sync that fails on the log's thread (a pipe cannot be synced) makes the log fail: the next
// append says why, and closing says it too.
void LiveTest::CaptureLogSaysAFailedSync() {
#if defined(Q_OS_UNIX)
    QTemporaryDir dir;
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("log.kss")));
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    CaptureLog log;
    QString error;
    QVERIFY(log.Open(QFile::decodeName(fifo), error));
    QVERIFY(log.Append(Q(Telemetry(1)), error));
    log.SyncPending();
    QTRY_VERIFY(!log.Append({}, error));
    QVERIFY(!error.isEmpty());
    const QString appendError = error;
    QVERIFY(!log.Append(Q(Telemetry(2)), error));  // later writes are dropped
    QCOMPARE(error, appendError);
    error.clear();
    QVERIFY(!log.Close(error));
    QCOMPARE(error, appendError);
    ::close(reader);
#else
    QSKIP("needs a pipe in the file system");
#endif
}

// The last sync, as the session stops, fails: LogFailed says so, once, and decoding kept
// what arrived.
void LiveTest::SessionSaysALogThatFailsAsItCloses() {
#if defined(Q_OS_UNIX)
    QTemporaryDir dir;
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("pass.kss")));
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    QTcpServer quiet;
    QVERIFY(quiet.listen(QHostAddress::LocalHost, 0));
    RecordStore store;
    LiveSession session(store, {}, TestClock());
    QSignalSpy failed(&session, &LiveSession::LogFailed);
    QString error;
    QVERIFY2(session.Start(QStringLiteral("127.0.0.1"), quiet.serverPort(), QFile::decodeName(fifo),
                           error),
             qPrintable(error));
    session.Receive(Q(Telemetry(1)));
    QCOMPARE(failed.size(), 0);
    session.Stop();
    QCOMPARE(failed.size(), 1);
    QVERIFY(!failed.first().first().toString().isEmpty());
    session.Stop();
    QCOMPARE(failed.size(), 1);
    QCOMPARE(store.RecordCount(), 1u);
    ::close(reader);
#else
    QSKIP("needs a pipe in the file system");
#endif
}

void LiveTest::TlmFollowPrintsAppendedRecordsUntilTerminated() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("followed.kss"));
    const QByteArray second = Q(Telemetry(2));
    Append(path, Q(Telemetry(1)) + second.left(30));
    QProcess tlm;
    tlm.start(QStringLiteral(VELTARA_TLM),
              {QStringLiteral("records"), QStringLiteral("--follow"), path});
    QVERIFY(tlm.waitForStarted());
    QByteArray out;
    const auto lineCount = [&] {
        out += tlm.readAllStandardOutput();
        return out.count('\n');
    };
    QTRY_COMPARE_WITH_TIMEOUT(lineCount(), 1, 10000);
    Append(path, second.mid(30) + Q(Telemetry(3)));
    QTRY_COMPARE_WITH_TIMEOUT(lineCount(), 3, 10000);
    tlm.terminate();  // SIGTERM
    QVERIFY(tlm.waitForFinished(10000));
    QCOMPARE(tlm.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tlm.exitCode(), 0);
    QProcess whole;
    whole.start(QStringLiteral(VELTARA_TLM), {QStringLiteral("records"), path});
    QVERIFY(whole.waitForFinished(10000));
    out += tlm.readAllStandardOutput();
    QCOMPARE(out, whole.readAllStandardOutput());
}

void LiveTest::TlmFollowedCsvWithTimesEqualsTheWholeFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("followed.kss"));
    // 2026-03-16 08:09:30.250 UTC, then a record without a time after a stamp without UTC.
    Append(path, ReceptionStampFrame(1773648570250) + Q(Telemetry(1)));
    QProcess tlm;
    tlm.start(QStringLiteral(VELTARA_TLM),
              {QStringLiteral("csv"), QStringLiteral("--time"), QStringLiteral("--follow"), path});
    QVERIFY(tlm.waitForStarted());
    QByteArray out;
    const auto lineCount = [&] {
        out += tlm.readAllStandardOutput();
        return out.count('\n');
    };
    QTRY_COMPARE_WITH_TIMEOUT(lineCount(), 2, 10000);
    Append(path, Q(fb::Kiss(fb::TimeStampFrame("no time"))) + Q(Telemetry(2)));
    QTRY_COMPARE_WITH_TIMEOUT(lineCount(), 3, 10000);
    tlm.terminate();
    QVERIFY(tlm.waitForFinished(10000));
    QCOMPARE(tlm.exitCode(), 0);
    out += tlm.readAllStandardOutput();
    QVERIFY2(out.split('\n').value(1).startsWith("2026-03-16T08:09:30.250Z;0.01;"),
             out.constData());
    QVERIFY2(out.split('\n').value(2).startsWith(";0.02;"), out.constData());
    QProcess whole;
    whole.start(QStringLiteral(VELTARA_TLM),
                {QStringLiteral("csv"), QStringLiteral("--time"), path});
    QVERIFY(whole.waitForFinished(10000));
    QCOMPARE(out, whole.readAllStandardOutput());
}

QTEST_GUILESS_MAIN(LiveTest)
#include "live_test.moc"
