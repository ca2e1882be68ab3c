// The live library: what the reception framer logs, the reconnect back-off, a session against
// a KISS server that sends awkward pieces and drops the connection mid-frame, a capture that
// grows and shrinks under the follower, and veltara-tlm --follow.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#if defined(Q_OS_LINUX)
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/mount.h>
#include <sys/socket.h>
#endif

#include "decoding/capture_decoder.h"
#include "decoding/record_store.h"
#include "live/capture_log.h"
#include "live/file_follower.h"
#include "live/kiss_tcp_link.h"
#include "live/live_session.h"
#include "live/reception_framer.h"
#include "tests/live/live_fixtures.h"
#include "tests/support/frame_builder.h"
#include "tests/support/record_texts.h"

using veltara::decoding::CaptureDecoder;
using veltara::decoding::RecordStore;
using veltara::live::CaptureLog;
using veltara::live::FileFollower;
using veltara::live::KissTcpLink;
using veltara::live::LiveSession;
using veltara::live::ReceptionFramer;
using veltara::live::ReceptionStampFrame;
using veltara::testing::KissedTelemetry;
using veltara::testing::Records;
using veltara::testing::RecordsOfFile;
using veltara::testing::TelemetryStream;
using veltara::testing::TestClock;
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

// A local port that nothing listens on.
quint16 ClosedPort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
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

// The stream in pieces of 1, 2, 5, 11 and 23 bytes in turn: each frame, escape and stamp of a
// few frames is cut somewhere, at a piece per event-loop turn instead of a byte per turn. That
// every cut gives the same frames is the framer's and the deframer's own test.
std::vector<QByteArray> SmallPieces(const QByteArray& stream) {
    static constexpr qsizetype kSizes[] = {1, 2, 5, 11, 23};
    std::vector<QByteArray> out;
    std::size_t k = 0;
    for (qsizetype at = 0; at < stream.size(); at += kSizes[k], k = (k + 1) % std::size(kSizes)) {
        out.push_back(stream.mid(at, kSizes[k]));
    }
    return out;
}

#if defined(Q_OS_LINUX)
// A small file system that can be filled up: a 64 KiB tmpfs, where it can be mounted (root).
class SmallDisk {
  public:
    SmallDisk() {
        mounted_ = ::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", 0,
                           "size=64k") == 0;
    }
    ~SmallDisk() {
        if (mounted_) {
            ::umount(QFile::encodeName(dir_.path()).constData());
        }
    }
    bool Mounted() const { return mounted_; }
    QString Path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
    // Fills the disk with a file of its own, then gives back room bytes of it.
    bool FillLeaving(qint64 room) {
        QFile filler(Path("filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            return false;
        }
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {
        }
        return filler.resize(std::max<qint64>(0, filler.size() - room));
    }

  private:
    QTemporaryDir dir_;
    bool mounted_ = false;
};
#endif

}  // namespace

class LiveTest : public QObject {
    Q_OBJECT

  private slots:
    void FramerLogsWholeFramesWithStamps_data();
    void FramerLogsWholeFramesWithStamps();
    void FramerDropsAFrameCutByANewConnection();
    void BackOffDoublesUpToThirtySeconds_data();
    void BackOffDoublesUpToThirtySeconds();
    void SessionRecordsEqualItsLogAcrossADrop_data();
    void SessionRecordsEqualItsLogAcrossADrop();
    void SessionSaysAFailedFirstConnection_data();
    void SessionSaysAFailedFirstConnection();
    void BackOffGrowsUntilFramesArrive();
    void LinkTakesUpAQuietConnectionAfterItsIdleLimit();
    void LinkAsksForQuickKeepAliveProbes();
    void TlmListenSaysAQuietConnectionAndReconnects();
    void SessionSaysADroppedOversizeFrame();
    void SessionSaysADecodingThatThrows_data();
    void SessionSaysADecodingThatThrows();
    void FollowerContinuesAFrameCutByTheEndOfTheFile();
    void FollowerNoticesAppendsByItself();
    void FollowerReadsALargeAppendInTurns();
    void CaptureLogSaysAFailedSync();
    void CaptureLogRefusesWhatIsNotARegularFile_data();
    void CaptureLogRefusesWhatIsNotARegularFile();
    void FollowerStartsAgainOnAReplacedFile_data();
    void FollowerStartsAgainOnAReplacedFile();
    void TlmRefusesWhatIsNotARegularFile_data();
    void TlmRefusesWhatIsNotARegularFile();
    void CaptureLogEndsAfterAWholeFrameWhenTheDiskFills();
    void SessionShowsOnlyWhatItsFullLogHolds_data();
    void SessionShowsOnlyWhatItsFullLogHolds();
    void TlmListenPrintsOnlyWhatItsFullLogHolds_data();
    void TlmListenPrintsOnlyWhatItsFullLogHolds();
    void SessionSaysALogThatFailsAsItCloses();
    void TlmFollowPrintsAppendedRecordsUntilTerminated();
    void TlmListenSaysWhatWentWrong_data();
    void TlmListenSaysWhatWentWrong();
    void WindowHelpEscapesConfiguredFolders();
    void TlmListenRemovesALogThatHoldsNothing();
    void TlmFollowedCsvWithTimesEqualsTheWholeFile();
};

// The framer's output for a stream fed at once and fed split at every position.
void LiveTest::FramerLogsWholeFramesWithStamps_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray a = Q(KissedTelemetry(1));
    const QByteArray b = Q(KissedTelemetry(2));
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
    const QByteArray junkNine = QByteArray("\xC0\x09junk\xC0", 7);
    QTest::newRow("a command-9 frame that is no time stamp leaves the stamps on")
        << a + junkNine + b
        << ReceptionStampFrame(t0) + a + ReceptionStampFrame(t0 + 1) + junkNine +
               ReceptionStampFrame(t0 + 2) + b;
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
    const QByteArray a = Q(KissedTelemetry(1));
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

// The decoding on the session's thread (the tool) and on a thread of its own (the window). In
// the latter the test's thread reads what the store has published and the counters while the
// decoder writes, as the window does; the ThreadSanitizer build checks that.
void LiveTest::SessionRecordsEqualItsLogAcrossADrop_data() {
    QTest::addColumn<bool>("ownThread");
    QTest::newRow("decoded on the session's thread") << false;
    QTest::newRow("decoded on a thread of its own") << true;
}

void LiveTest::SessionRecordsEqualItsLogAcrossADrop() {
    QFETCH(bool, ownThread);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString logPath = dir.filePath(QStringLiteral("pass.kss"));
    // An older pass in the same file stays: the log is appended to.
    const QByteArray older =
        Q(fb::Kiss(fb::TimeStampFrame("2026-03-15 10:00:00.000 UTC"))) + Q(KissedTelemetry(500));
    Append(logPath, older);

    // First connection: no stamps of its own, small pieces, then a frame cut by the drop.
    const QByteArray first = Q(KissedTelemetry(1)) + Q(fb::TelemetryFrame(148, "OM9SAT").Kissed()) +
                             Q(KissedTelemetry(2));
    const QByteArray cut = Q(KissedTelemetry(999)).left(60);
    // Second connection: gr-satellites stamps, pieces that split stamps and escapes.
    const QByteArray second = Q(fb::Kiss(fb::BinaryTimeStampFrame(1600000000123))) +
                              Q(KissedTelemetry(3)) +
                              Q(fb::Kiss(fb::BinaryTimeStampFrame(1600000001123))) +
                              Q(KissedTelemetry(4)) + Q(KissedTelemetry(5));
    std::vector<QByteArray> script1 = SmallPieces(first);
    script1.push_back(cut);
    ScriptServer server({script1, Pieces(second, {5, 7, 40, 3, 1, 1, 100, 2})});
    QVERIFY(server.Listen());

    RecordStore store;
    LiveSession session(store, {}, TestClock());
    if (ownThread) {
        session.DecodeOnWorker();
    }
    session.Link().SetBackOffUnit(std::chrono::milliseconds(10));
    QSignalSpy lost(&session, &LiveSession::ConnectionLost);
    QSignalSpy decoded(&session, &LiveSession::Decoded);
    QString error;
    QVERIFY2(session.Start(QStringLiteral("127.0.0.1"), server.Port(), logPath, error),
             qPrintable(error));
    // What was read while the session decoded: a published record never changes.
    std::vector<std::string> seen;
    QElapsedTimer waited;
    waited.start();
    while (!(server.Done() && store.RecordCount() == 5) && waited.elapsed() < 20000) {
        QTest::qWait(1);
        const std::uint64_t counted = session.Records();
        const auto published = Records(store);
        QVERIFY(counted <= published.size());  // a counted record is in the store
        QVERIFY(published.size() >= seen.size());
        QVERIFY(std::equal(seen.begin(), seen.end(), published.begin()));
        seen = published;
    }
    QCOMPARE(store.RecordCount(), 5u);
    QVERIFY(!decoded.isEmpty());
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

// A first connection that fails ends the session (the tool's listen says so), or, when the
// owner asks for it (the window), is tried again every 2 s until the peer comes up; once it
// was up, a drop is retried with the back-off. Either way a log made for a peer never reached
// is not left behind.
void LiveTest::SessionSaysAFailedFirstConnection_data() {
    QTest::addColumn<bool>("retry");
    QTest::newRow("gives up") << false;
    QTest::newRow("retries with the back-off") << true;
}

void LiveTest::SessionSaysAFailedFirstConnection() {
    QFETCH(bool, retry);
    const quint16 port = ClosedPort();
    QVERIFY(port != 0);
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("pass.kss"));
    RecordStore store;
    LiveSession session(store, {}, TestClock());
    session.Link().SetRetryFirstAttempt(retry);
    session.Link().SetBackOffUnit(std::chrono::milliseconds(20));
    QSignalSpy failed(&session, &LiveSession::ConnectFailed);
    QSignalSpy lost(&session, &LiveSession::ConnectionLost);
    QSignalSpy connected(&session, &LiveSession::Connected);
    QString error;
    QVERIFY(session.Start(QStringLiteral("127.0.0.1"), port, log, error));
    QVERIFY(QFileInfo::exists(log));
    if (!retry) {
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
        QVERIFY(!failed.first().first().toString().isEmpty());
        QVERIFY(!session.IsRunning());
        QCOMPARE(lost.size(), 0);
        QVERIFY(!QFileInfo::exists(log));
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(lost.size() >= 3, 10000);
    QCOMPARE(failed.size(), 0);
    QVERIFY(session.IsRunning());
    QTRY_VERIFY_WITH_TIMEOUT(lost.size() >= 6, 10000);
    for (const auto& next : lost) {
        QCOMPARE(next.at(0).toInt(), KissTcpLink::kFirstConnectRetrySeconds);
    }
    QVERIFY(!lost.first().at(1).toString().isEmpty());
    // The peer comes up: the next try takes it, and its frames are decoded and logged.
    QTcpServer peer;
    QVERIFY(peer.listen(QHostAddress::LocalHost, port));
    QTRY_VERIFY_WITH_TIMEOUT(peer.hasPendingConnections(), 10000);
    QTRY_COMPARE(connected.size(), 1);
    QTcpSocket* modem = peer.nextPendingConnection();
    modem->write(Q(KissedTelemetry(1)));
    QTRY_COMPARE(store.RecordCount(), 1u);
    // A link that was up and dropped waits 1, 2, 4 ... s, the tries before it not counted.
    lost.clear();
    peer.close();
    modem->disconnectFromHost();
    QTRY_VERIFY_WITH_TIMEOUT(lost.size() >= 3, 10000);
    QCOMPARE(lost.at(0).at(0).toInt(), 1);
    QCOMPARE(lost.at(1).at(0).toInt(), 2);
    QCOMPARE(lost.at(2).at(0).toInt(), 4);
    session.Stop();
    QVERIFY(QFileInfo(log).size() > 0);

    // Stopped while it still tries: the empty log goes with it.
    QVERIFY(session.Start(QStringLiteral("127.0.0.1"), ClosedPort(), dir.filePath("b.kss"), error));
    QTRY_VERIFY_WITH_TIMEOUT(lost.size() >= 4, 10000);
    session.Stop();
    QVERIFY(!QFileInfo::exists(dir.filePath("b.kss")));
}

// A peer that accepts and closes at once is retried ever more slowly; only a connection that
// brought frames starts the waits again at one unit.
void LiveTest::BackOffGrowsUntilFramesArrive() {
    ScriptServer server({{}, {}, {}, {Q(KissedTelemetry(1))}, {}, {}});
    QVERIFY(server.Listen());
    RecordStore store;
    LiveSession session(store, {}, TestClock());
    session.Link().SetBackOffUnit(std::chrono::milliseconds(10));
    QSignalSpy lost(&session, &LiveSession::ConnectionLost);
    QString error;
    QVERIFY(session.Start(QStringLiteral("127.0.0.1"), server.Port(), QString(), error));
    QTRY_VERIFY_WITH_TIMEOUT(lost.size() >= 5, 20000);
    session.Stop();
    QList<int> waits;
    for (const auto& signal : lost) {
        waits.append(signal.first().toInt());
    }
    QCOMPARE(waits.mid(0, 5), (QList<int>{1, 2, 4, 1, 2}));
    QCOMPARE(lost.first().at(1).toString(), QStringLiteral("the peer closed the connection"));
    QCOMPARE(store.RecordCount(), 1u);
}

// A peer that neither sends nor closes (its host gone, or a modem program that hangs): the
// idle limit drops the connection, says why, and a new connection brings the frames again.
void LiveTest::LinkTakesUpAQuietConnectionAfterItsIdleLimit() {
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    std::vector<QTcpSocket*> peers;
    connect(&server, &QTcpServer::newConnection, this, [&] {
        QTcpSocket* peer = server.nextPendingConnection();
        peers.push_back(peer);
        peer->write(Q(KissedTelemetry(static_cast<std::uint16_t>(peers.size()))));
        // Then silence: nothing read, nothing written, nothing closed.
    });
    RecordStore store;
    LiveSession session(store, {}, TestClock());
    session.Link().SetBackOffUnit(std::chrono::milliseconds(10));
    session.Link().SetIdleLimit(std::chrono::milliseconds(300));
    QSignalSpy lost(&session, &LiveSession::ConnectionLost);
    QSignalSpy connected(&session, &LiveSession::Connected);
    QString error;
    QVERIFY(session.Start(QStringLiteral("127.0.0.1"), server.serverPort(), QString(), error));
    QTRY_COMPARE_WITH_TIMEOUT(store.RecordCount(), 2u, 10000);
    session.Stop();
    QVERIFY(lost.size() >= 1);
    QCOMPARE(lost.first().at(0).toInt(), 1);  // frames had arrived: the short wait
    QCOMPARE(lost.first().at(1).toString(), QStringLiteral("nothing received for 0.3 s"));
    QVERIFY(connected.size() >= 2);
    // Without a limit a quiet connection stays.
    session.Link().SetIdleLimit(std::chrono::milliseconds(0));
    lost.clear();
    QVERIFY(session.Start(QStringLiteral("127.0.0.1"), server.serverPort(), QString(), error));
    QTRY_COMPARE_WITH_TIMEOUT(store.RecordCount(), 3u, 10000);
    QTest::qWait(600);
    QCOMPARE(lost.size(), 0);
    QVERIFY(session.Link().IsConnected());
}

// The probes that notice a vanished host within about a minute.
void LiveTest::LinkAsksForQuickKeepAliveProbes() {
#if defined(Q_OS_LINUX)
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(socket.waitForConnected(5000));
    QVERIFY(veltara::live::SetQuickKeepAlive(socket.socketDescriptor()));
    const auto get = [&socket](int level, int option) {
        int value = -1;
        socklen_t size = sizeof value;
        ::getsockopt(static_cast<int>(socket.socketDescriptor()), level, option, &value, &size);
        return value;
    };
    QCOMPARE(get(SOL_SOCKET, SO_KEEPALIVE), 1);
    const int idle = get(IPPROTO_TCP, TCP_KEEPIDLE);
    const int interval = get(IPPROTO_TCP, TCP_KEEPINTVL);
    const int probes = get(IPPROTO_TCP, TCP_KEEPCNT);
    QVERIFY2(idle + interval * probes <= 60,
             qPrintable(QStringLiteral("%1 + %2 x %3 s").arg(idle).arg(interval).arg(probes)));
    QVERIFY(idle > 0 && interval > 0 && probes > 0);
#else
    QSKIP("the keep-alive intervals are set on Linux only");
#endif
}

void LiveTest::TlmListenSaysAQuietConnectionAndReconnects() {
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    int connections = 0;
    connect(&server, &QTcpServer::newConnection, this, [&] {
        server.nextPendingConnection()->write(
            Q(KissedTelemetry(static_cast<std::uint16_t>(++connections))));
    });
    QProcess tlm;
    tlm.start(QStringLiteral(VELTARA_TLM),
              {QStringLiteral("listen"), QStringLiteral("--port"),
               QString::number(server.serverPort()), QStringLiteral("--idle-limit"),
               QStringLiteral("1"), QStringLiteral("--count"), QStringLiteral("2")});
    QVERIFY(tlm.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(tlm.state() == QProcess::NotRunning, 20000);
    QCOMPARE(tlm.exitCode(), 0);
    QCOMPARE(connections, 2);
    QCOMPARE(tlm.readAllStandardOutput().count('\n'), 2);
    QVERIFY(tlm.readAllStandardError().contains(
        "connection lost (nothing received for 1 s) - retrying in 1 s"));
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
    session.Receive(Q(KissedTelemetry(1)) + oversize.left(1000));
    session.Receive(oversize.mid(1000) + Q(KissedTelemetry(2)));
    QCOMPARE(dropped.size(), 1);
    QCOMPARE(dropped.first().first().toULongLong(), 1u);
    QCOMPARE(session.DroppedFrames(), 1u);
    QCOMPARE(store.RecordCount(), 2u);
    session.Stop();
    QVERIFY(!ReadAll(logPath).contains(QByteArray(100, 'x')));
    QVERIFY(RecordsOfFile(logPath) == Records(store));
}

// The sink throws at the second record, on the session's thread or on its decoding thread: the
// session says decoding stopped and why, keeps the record before, and goes on logging.
void LiveTest::SessionSaysADecodingThatThrows_data() {
    QTest::addColumn<bool>("onWorker");
    QTest::addColumn<bool>("standard");
    QTest::addColumn<QString>("reason");
    QTest::newRow("out_of_range, session's thread")
        << false << true << QStringLiteral("record number out of range");
    QTest::newRow("out_of_range, decoding thread")
        << true << true << QStringLiteral("record number out of range");
    QTest::newRow("not a std::exception, decoding thread")
        << true << false << QStringLiteral("an unknown failure (not a standard exception)");
}

void LiveTest::SessionSaysADecodingThatThrows() {
    QFETCH(bool, onWorker);
    QFETCH(bool, standard);
    QFETCH(QString, reason);
    struct NotStandard {};
    class FailingSink final : public veltara::decoding::RecordSink {
      public:
        explicit FailingSink(bool standard) : standard_(standard) {}
        void StoreRecord(std::string_view, std::span<const std::uint8_t>) override {
            if (++stored_ < 2) {
                return;
            }
            if (standard_) {
                throw std::out_of_range("record number out of range");
            }
            throw NotStandard{};
        }
        int stored_ = 0;

      private:
        bool standard_;
    } sink(standard);

    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("failing.kss"));
    LiveSession session(sink, {}, TestClock());
    if (onWorker) {
        session.DecodeOnWorker();
    }
    QSignalSpy stopped(&session, &LiveSession::DecodingStopped);
    QTcpServer quiet;  // connects and sends nothing: Receive stands in for the link
    QVERIFY(quiet.listen(QHostAddress::LocalHost, 0));
    QString error;
    QVERIFY2(session.Start(QStringLiteral("127.0.0.1"), quiet.serverPort(), logPath, error),
             qPrintable(error));
    session.Receive(Q(KissedTelemetry(1)) + Q(KissedTelemetry(2)));
    session.Receive(Q(KissedTelemetry(3)));
    QTRY_COMPARE(stopped.size(), 1);
    const QString said = stopped.first().first().toString();
    QVERIFY2(said.startsWith(QStringLiteral("Decoding stopped after ")), qPrintable(said));
    QVERIFY2(said.endsWith(QStringLiteral(": ") + reason), qPrintable(said));
    session.Receive(Q(KissedTelemetry(4)));
    session.Stop();
    QCOMPARE(stopped.size(), 1);                              // said once
    QCOMPARE(sink.stored_, 2);                                // nothing decoded after the failure
    QCOMPARE(RecordsOfFile(logPath).size(), std::size_t{4});  // the log goes on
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
        whole += Q(KissedTelemetry(n));
    }
    const qsizetype firstPart = 37;
    Append(path, whole.left(firstPart));

    auto store = std::make_unique<RecordStore>();
    auto decoder = std::make_unique<CaptureDecoder>(*store);
    const auto start = decoder->DecodeCaptureFile(path.toStdString());
    FileFollower follower;
    QSignalSpy restarted(&follower, &FileFollower::Restarted);
    connect(&follower, &FileFollower::Appended, this,
            [&decoder](const QByteArray& bytes) { decoder->Feed(Span(bytes)); });
    // Read again from the start: a new load, with a store and a decoder of its own.
    connect(&follower, &FileFollower::Restarted, this, [&] {
        decoder.reset();
        store = std::make_unique<RecordStore>();
        decoder = std::make_unique<CaptureDecoder>(*store);
        decoder->BeginFile();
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
    QVERIFY(Records(*store) == RecordsOfFile(path));
    QCOMPARE(store->RecordCount(), 6u);
    QCOMPARE(restarted.size(), 0);

    // Truncated to two frames and grown again: read from the start.
    const QByteArray shorter = whole.left(whole.indexOf(Q(KissedTelemetry(1))));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(shorter);
    file.close();
    follower.Check();
    QCOMPARE(restarted.size(), 1);
    QCOMPARE(store->RecordCount(), 1u);
    QVERIFY(Records(*store) == RecordsOfFile(path));
}

// Without calls to Check: the watcher or the poll finds the appended bytes.
void LiveTest::FollowerNoticesAppendsByItself() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("watched.kss"));
    Append(path, Q(KissedTelemetry(1)));
    FileFollower follower;
    QByteArray seen;
    connect(&follower, &FileFollower::Appended, this,
            [&seen](const QByteArray& bytes) { seen += bytes; });
    follower.Follow(path, ReadAll(path).size());
    Append(path, Q(KissedTelemetry(2)));
    QTRY_COMPARE_WITH_TIMEOUT(seen, Q(KissedTelemetry(2)), 10000);
}

// More than one Check reads: the first stops at its share, the rest comes on its own.
void LiveTest::FollowerReadsALargeAppendInTurns() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.kss"));
    Append(path, Q(KissedTelemetry(0)));
    QByteArray appended;
    for (std::uint16_t n = 1; appended.size() <= FileFollower::kCheckBytes; ++n) {
        appended += Q(KissedTelemetry(n));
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

// A sync that fails on the log's thread makes the log fail: the next append says why, and
// closing says it too.
QString FailingSync(int) {
    return QStringLiteral("Input/output error");
}

void LiveTest::CaptureLogSaysAFailedSync() {
    QTemporaryDir dir;
    CaptureLog log;
    log.SetSyncFunction(FailingSync);
    QString error;
    QVERIFY(log.Open(dir.filePath(QStringLiteral("log.kss")), error));
    QVERIFY(log.Append(Q(KissedTelemetry(1)), error));
    log.SyncPending();
    QTRY_VERIFY(!log.Append({}, error));
    QCOMPARE(error, QStringLiteral("Input/output error"));
    QVERIFY(!log.Append(Q(KissedTelemetry(2)), error));  // later writes are dropped
    QCOMPARE(error, QStringLiteral("Input/output error"));
    error.clear();
    QVERIFY(!log.Close(error));
    QCOMPARE(error, QStringLiteral("Input/output error"));
    QCOMPARE(ReadAll(dir.filePath(QStringLiteral("log.kss"))), Q(KissedTelemetry(1)));
}

// A FIFO (with or without a reader), a device or a folder at the log's name is refused at
// once: opening a FIFO would wait for a reader, and neither takes a sync.
void LiveTest::CaptureLogRefusesWhatIsNotARegularFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO without a reader") << QStringLiteral("fifo");
    QTest::newRow("FIFO with a reader") << QStringLiteral("fifo+reader");
    QTest::newRow("device") << QStringLiteral("/dev/null");
    QTest::newRow("folder") << QStringLiteral("folder");
}

void LiveTest::CaptureLogRefusesWhatIsNotARegularFile() {
#if defined(Q_OS_UNIX)
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("log.kss"));
    const QByteArray name = QFile::encodeName(path);
    int reader = -1;
    if (kind.startsWith(QStringLiteral("fifo"))) {
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        if (kind.endsWith(QStringLiteral("reader"))) {
            reader = ::open(name.constData(), O_RDONLY | O_NONBLOCK);
            QVERIFY(reader >= 0);
        }
    } else if (kind == QStringLiteral("folder")) {
        QVERIFY(QDir().mkdir(path));
    } else {
        path = kind;
    }
    CaptureLog log;
    QString error;
    QVERIFY(!log.Open(path, error));
    QCOMPARE(error, QStringLiteral("not a regular file"));
    QVERIFY(!log.IsOpen());
    if (reader >= 0) {
        ::close(reader);
    }
#else
    QSKIP("needs FIFOs and devices in the file system");
#endif
}

// A full disk cuts a write short: the part written goes again, the reason is the system's,
// and nothing more is written.
void LiveTest::CaptureLogEndsAfterAWholeFrameWhenTheDiskFills() {
#if defined(Q_OS_LINUX)
    SmallDisk disk;
    if (!disk.Mounted()) {
        QSKIP("mounting a small tmpfs needs root");
    }
    QVERIFY(disk.FillLeaving(6000));
    const QString path = disk.Path("pass.kss");
    CaptureLog log;
    QString error;
    QVERIFY(log.Open(path, error));
    const QByteArray batch = TelemetryStream(0, 7);  // not a multiple of the 4 KiB pages
    QByteArray written;
    while (log.Append(batch, error)) {
        written += batch;
        QVERIFY(written.size() < 64 * 1024);
    }
    QCOMPARE(error, QStringLiteral("No space left on device"));
    QVERIFY(!written.isEmpty());
    QCOMPARE(ReadAll(path).toHex(), written.toHex());
    QVERIFY(!log.Append(Q(KissedTelemetry(1)), error));
    QCOMPARE(error, QStringLiteral("No space left on device"));
    QVERIFY(!log.Close(error));
    QCOMPARE(ReadAll(path).size(), written.size());
#else
    QSKIP("needs a tmpfs");
#endif
}

// Whatever the disk takes, the records shown are those of the log, and the failure stays said.
void LiveTest::SessionShowsOnlyWhatItsFullLogHolds_data() {
    QTest::addColumn<qint64>("room");
    QTest::addColumn<bool>("ownThread");  // decoded on a thread of the session's own
    QTest::newRow("full at the start") << qint64{0} << false;
    QTest::newRow("fills during the pass") << qint64{9000} << false;
    QTest::newRow("full at the start, decoded on its own thread") << qint64{0} << true;
    QTest::newRow("fills during the pass, decoded on its own thread") << qint64{9000} << true;
}

void LiveTest::SessionShowsOnlyWhatItsFullLogHolds() {
#if defined(Q_OS_LINUX)
    QFETCH(qint64, room);
    QFETCH(bool, ownThread);
    SmallDisk disk;
    if (!disk.Mounted()) {
        QSKIP("mounting a small tmpfs needs root");
    }
    QVERIFY(disk.FillLeaving(room));
    const QString logPath = disk.Path("pass.kss");
    RecordStore store;
    LiveSession session(store, {}, TestClock());
    if (ownThread) {
        session.DecodeOnWorker();
    }
    QSignalSpy failed(&session, &LiveSession::LogFailed);
    QTcpServer quiet;
    QVERIFY(quiet.listen(QHostAddress::LocalHost, 0));
    QString error;
    QVERIFY2(session.Start(QStringLiteral("127.0.0.1"), quiet.serverPort(), logPath, error),
             qPrintable(error));
    for (int n = 0; n < 40; ++n) {
        session.Receive(TelemetryStream(0, 5));
    }
    session.WaitForDecoding();
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().toString(), QStringLiteral("No space left on device"));
    QCOMPARE(session.LogError(), QStringLiteral("No space left on device"));
    const std::size_t shown = store.RecordCount();
    QVERIFY(shown < 200u);
    QCOMPARE(shown == 0, room == 0);
    session.Stop();
    QCOMPARE(failed.size(), 1);
    QCOMPARE(session.LogError(), QStringLiteral("No space left on device"));
    const QByteArray log = ReadAll(logPath);
    QVERIFY(log.isEmpty() || log.endsWith('\xC0'));
    QVERIFY(Records(store) == RecordsOfFile(logPath));
#else
    QSKIP("needs a tmpfs");
#endif
}

void LiveTest::TlmListenPrintsOnlyWhatItsFullLogHolds_data() {
    QTest::addColumn<qint64>("room");
    QTest::newRow("full at the start") << qint64{0};
    QTest::newRow("fills during the pass") << qint64{9000};
}

void LiveTest::TlmListenPrintsOnlyWhatItsFullLogHolds() {
#if defined(Q_OS_LINUX)
    QFETCH(qint64, room);
    SmallDisk disk;
    if (!disk.Mounted()) {
        QSKIP("mounting a small tmpfs needs root");
    }
    QVERIFY(disk.FillLeaving(room));
    const QString logPath = disk.Path("pass.kss");
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    // Pieces apart in time, so that the log takes several writes.
    QTimer pace;
    int sent = 0;
    connect(&server, &QTcpServer::newConnection, this, [&] {
        QTcpSocket* modem = server.nextPendingConnection();
        connect(&pace, &QTimer::timeout, modem, [&sent, modem] {
            if (sent++ < 40) {
                modem->write(TelemetryStream(0, 5));
            }
        });
        pace.start(5);
    });
    QProcess tlm;
    tlm.start(QStringLiteral(VELTARA_TLM),
              {QStringLiteral("listen"), QStringLiteral("--port"),
               QString::number(server.serverPort()), QStringLiteral("--log"), logPath});
    QVERIFY(tlm.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(tlm.state() == QProcess::NotRunning, 20000);
    QCOMPARE(tlm.exitCode(), 1);
    const QByteArray out = tlm.readAllStandardOutput();
    const QByteArray err = tlm.readAllStandardError();
    QVERIFY2(err.contains(QFile::encodeName(logPath) + ": No space left on device"),
             err.constData());
    const auto records = RecordsOfFile(logPath);
    QCOMPARE(static_cast<std::size_t>(out.count('\n')), records.size());
    QCOMPARE(records.empty(), room == 0);
    const QByteArray log = ReadAll(logPath);
    QVERIFY(log.isEmpty() || log.endsWith('\xC0'));
#else
    QSKIP("needs a tmpfs");
#endif
}

// The last sync, as the session stops, fails: LogFailed says so, once, and decoding kept
// what arrived.
void LiveTest::SessionSaysALogThatFailsAsItCloses() {
    QTemporaryDir dir;
    QTcpServer quiet;
    QVERIFY(quiet.listen(QHostAddress::LocalHost, 0));
    RecordStore store;
    LiveSession session(store, {}, TestClock());
    session.Log().SetSyncFunction(FailingSync);
    QSignalSpy failed(&session, &LiveSession::LogFailed);
    QString error;
    QVERIFY2(session.Start(QStringLiteral("127.0.0.1"), quiet.serverPort(),
                           dir.filePath(QStringLiteral("pass.kss")), error),
             qPrintable(error));
    session.Receive(Q(KissedTelemetry(1)));
    QCOMPARE(failed.size(), 0);
    session.Stop();
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().toString(), QStringLiteral("Input/output error"));
    session.Stop();
    QCOMPARE(failed.size(), 1);
    QCOMPARE(store.RecordCount(), 1u);
}

// The followed file under the same name becomes another: shorter, another file whose first
// bytes are the same and which is at least as long, or a FIFO (which is not waited on).
void LiveTest::FollowerStartsAgainOnAReplacedFile_data() {
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<int>("restarts");
    QTest::addColumn<bool>("refused");
    QTest::newRow("shorter") << QStringLiteral("shorter") << 1 << false;
    QTest::newRow("same first bytes, as long, another file")
        << QStringLiteral("same head") << 1 << false;
    QTest::newRow("grown in place") << QStringLiteral("grown") << 0 << false;
    QTest::newRow("a FIFO in its place") << QStringLiteral("fifo") << 0 << true;
}

void LiveTest::FollowerStartsAgainOnAReplacedFile() {
    QFETCH(QString, replacement);
    QFETCH(int, restarts);
    QFETCH(bool, refused);
#if !defined(Q_OS_UNIX)
    if (replacement == QStringLiteral("fifo")) {
        QSKIP("needs FIFOs in the file system");
    }
#endif
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pass.kss"));
    const QByteArray old = TelemetryStream(0, 3);
    Append(path, old);
    FileFollower follower;
    QSignalSpy restarted(&follower, &FileFollower::Restarted);
    QSignalSpy refusedSpy(&follower, &FileFollower::Refused);
    QByteArray seen;
    connect(&follower, &FileFollower::Appended, this,
            [&seen](const QByteArray& bytes) { seen += bytes; });
    connect(&follower, &FileFollower::Restarted, this, [&seen] { seen.clear(); });
    follower.Follow(path, old.size());

    const QString next = dir.filePath(QStringLiteral("next.kss"));
    QByteArray expected;
    if (replacement == QStringLiteral("shorter")) {
        expected = old.left(old.size() / 2);
        Append(next, expected);
    } else if (replacement == QStringLiteral("same head")) {
        // The same frames with another last value: equal far past the first 64 bytes.
        expected = TelemetryStream(0, 2) + Q(KissedTelemetry(77));
        Append(next, expected);
    } else if (replacement == QStringLiteral("grown")) {
        Append(path, Q(KissedTelemetry(9)));
        expected = Q(KissedTelemetry(9));
    }
#if defined(Q_OS_UNIX)
    if (replacement == QStringLiteral("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(next).constData(), 0600), 0);
    }
#endif
    if (QFileInfo::exists(next)) {
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(next, path));
    }
    follower.Check();
    QCOMPARE(restarted.size(), restarts);
    QCOMPARE(refusedSpy.size(), refused ? 1 : 0);
    QCOMPARE(follower.IsFollowing(), !refused);
    if (refused) {
        QCOMPARE(refusedSpy.first().first().toString(), QStringLiteral("not a regular file"));
    } else {
        QCOMPARE(seen.toHex(), expected.toHex());
    }
}

// veltara-tlm refuses at once, with status 1, a capture log that is no regular file and a
// followed capture that is a pipe; it neither waits for the other end nor prints anything of
// a log it could not write.
void LiveTest::TlmRefusesWhatIsNotARegularFile_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("lines");
    QTest::newRow("listen --log FIFO") << QStringLiteral("listen") << QStringLiteral("fifo") << 0;
    QTest::newRow("listen --log /dev/null")
        << QStringLiteral("listen") << QStringLiteral("/dev/null") << 0;
    QTest::newRow("records --follow FIFO")
        << QStringLiteral("follow") << QStringLiteral("fifo") << 3;
}

void LiveTest::TlmRefusesWhatIsNotARegularFile() {
#if defined(Q_OS_UNIX)
    QFETCH(QString, command);
    QFETCH(QString, path);
    QFETCH(int, lines);
    QTemporaryDir dir;
    if (path == QStringLiteral("fifo")) {
        path = dir.filePath(QStringLiteral("pipe.kss"));
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }
    QTcpServer modem;
    QVERIFY(modem.listen(QHostAddress::LocalHost, 0));
    QProcess tlm;
    if (command == QStringLiteral("listen")) {
        tlm.start(QStringLiteral(VELTARA_TLM),
                  {QStringLiteral("listen"), QStringLiteral("--port"),
                   QString::number(modem.serverPort()), QStringLiteral("--log"), path});
    } else {
        tlm.start(QStringLiteral(VELTARA_TLM),
                  {QStringLiteral("records"), QStringLiteral("--follow"), path});
        QVERIFY(tlm.waitForStarted());
        // The capture comes through the FIFO, and its writer closes.
        QFile writer(path);
        QVERIFY(writer.open(QIODevice::WriteOnly));
        writer.write(TelemetryStream(0, 3));
        writer.close();
    }
    QVERIFY(tlm.waitForFinished(10000));
    QCOMPARE(tlm.exitCode(), 1);
    QCOMPARE(tlm.readAllStandardOutput().count('\n'), lines);
    const QByteArray err = tlm.readAllStandardError();
    const QByteArray said =
        command == QStringLiteral("listen") ? "cannot write " : "cannot follow ";
    QVERIFY2(err.contains(said + QFile::encodeName(path) + ": not a regular file"),
             err.constData());
#else
    QSKIP("needs FIFOs and devices in the file system");
#endif
}

void LiveTest::TlmFollowPrintsAppendedRecordsUntilTerminated() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("followed.kss"));
    const QByteArray second = Q(KissedTelemetry(2));
    Append(path, Q(KissedTelemetry(1)) + second.left(30));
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
    Append(path, second.mid(30) + Q(KissedTelemetry(3)));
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

// What listen says on stderr, names escaped; the served bytes go out on each connection.
void LiveTest::TlmListenSaysWhatWentWrong_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("served");
    QTest::addColumn<QString>("standardOutput");  // a file, or empty for a pipe
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("said");
    const QByteArray oversize =
        "\xC0" + QByteArray(static_cast<qsizetype>(ReceptionFramer::kMaxFrameBytes) + 1, 'x');
    QTest::newRow("a frame over 1 MiB")
        << QStringList{QStringLiteral("--count"), QStringLiteral("1")}
        << oversize + Q(KissedTelemetry(1)) << QString() << 0
        << QByteArray("dropped a frame of more than 1 MiB from 127.0.0.1:");
    QTest::newRow("a host with control characters")
        << QStringList{QStringLiteral("--host"), QStringLiteral("no\x1b[31mhost.invalid")}
        << QByteArray() << QString() << 1
        << QByteArray("cannot connect to no\\x1b[31mhost.invalid:");
    QTest::newRow("a log path with control characters")
        << QStringList{QStringLiteral("--log"), QStringLiteral("<dir>/a\x1b[31mb/pass.kss")}
        << QByteArray() << QString() << 1
        << QByteArray("a\\x1b[31mb/pass.kss: No such file or directory");
    QTest::newRow("standard output that cannot be written")
        << QStringList() << TelemetryStream(0, 3) << QStringLiteral("/dev/full") << 1
        << QByteArray("cannot write the output: No space left on device");
}

void LiveTest::TlmListenSaysWhatWentWrong() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, served);
    QFETCH(QString, standardOutput);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, said);
    QTemporaryDir dir;
    QTcpServer modem;
    QVERIFY(modem.listen(QHostAddress::LocalHost, 0));
    connect(&modem, &QTcpServer::newConnection, this,
            [&] { modem.nextPendingConnection()->write(served); });
    for (QString& arg : args) {
        arg.replace(QStringLiteral("<dir>"), dir.path());
    }
    QProcess tlm;
    if (!standardOutput.isEmpty()) {
        tlm.setStandardOutputFile(standardOutput);
    }
    tlm.start(QStringLiteral(VELTARA_TLM),
              QStringList{QStringLiteral("listen"), QStringLiteral("--port"),
                          QString::number(modem.serverPort())} +
                  args);
    QVERIFY(tlm.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(tlm.state() == QProcess::NotRunning, 20000);
    const QByteArray err = tlm.readAllStandardError();
    QCOMPARE(tlm.exitCode(), exitCode);
    QVERIFY2(err.contains(said), err.constData());
    QVERIFY(!err.contains('\x1b'));
}

// The window's --help names every key of conf.ini and the folders it gives; a crafted folder is
// shown escaped.
void LiveTest::WindowHelpEscapesConfiguredFolders() {
    QTemporaryDir config;
    QVERIFY(QDir(config.path()).mkpath(QStringLiteral("veltara")));
    QFile ini(config.filePath(QStringLiteral("veltara/conf.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("LOG_PATH = /tmp/logs\x1b[2J\x1b[31m/\nIMAGE_PATH = /tmp/pics\x07/\n");
    ini.close();
    QProcess window;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    window.setProcessEnvironment(environment);
    window.start(QStringLiteral(VELTARA_DECODER), {QStringLiteral("--help")});
    QVERIFY(window.waitForFinished(20000));
    const QByteArray out = window.readAllStandardOutput();
    QVERIFY2(out.contains("/tmp/logs\\x1b[2J\\x1b[31m/"), out.constData());
    QVERIFY(out.contains("/tmp/pics\\x07/"));
    for (const char* key :
         {"IMAGE_PATH", "LOG_PATH", "SCREENSHOT", "LINK_IDLE_LIMIT", "ARCHIVE", "STATION",
          "SIDS_URL", "CALLSIGN", "LATITUDE", "LONGITUDE", "NORAD_ID"}) {
        QVERIFY2(out.contains(key), key);
    }
    QVERIFY(!out.contains('\x1b'));
    QVERIFY(!out.contains('\x07'));
}

void LiveTest::TlmFollowedCsvWithTimesEqualsTheWholeFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("followed.kss"));
    // 2026-03-16 08:09:30.250 UTC, then a record without a time after a stamp without UTC.
    Append(path, ReceptionStampFrame(1773648570250) + Q(KissedTelemetry(1)));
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
    Append(path, Q(fb::Kiss(fb::TimeStampFrame("no time"))) + Q(KissedTelemetry(2)));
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

// A modem reached that sends nothing until listen is stopped: the log it made holds nothing
// and goes, and listen says so.
void LiveTest::TlmListenRemovesALogThatHoldsNothing() {
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("pass.kss"));
    QTcpServer modem;
    QVERIFY(modem.listen(QHostAddress::LocalHost, 0));
    QProcess tlm;
    tlm.start(QStringLiteral(VELTARA_TLM),
              {QStringLiteral("listen"), QStringLiteral("--port"),
               QString::number(modem.serverPort()), QStringLiteral("--log"), log});
    QVERIFY(tlm.waitForStarted());
    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT((err += tlm.readAllStandardError()).contains("connected to"), 10000);
    QVERIFY(QFileInfo::exists(log));
    tlm.terminate();
    QVERIFY(tlm.waitForFinished(10000));
    QCOMPARE(tlm.exitCode(), 0);
    err += tlm.readAllStandardError();
    QVERIFY2(err.contains(QStringLiteral("the capture log %1 held nothing and was removed")
                              .arg(log)
                              .toLocal8Bit()),
             err.constData());
    QVERIFY(!QFileInfo::exists(log));
}

QTEST_GUILESS_MAIN(LiveTest)
#include "live_test.moc"
