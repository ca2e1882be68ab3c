// veltara-tlm listen against a real modem: Dire Wolf demodulates AFSK audio of telemetry
// packets (written by its gen_packets) from standard input and serves the frames on its KISS
// TCP port. The records printed live must be those that the capture log gives when opened.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "tests/live/direwolf_peer.h"

using veltara::testing::DirewolfAudio;
using veltara::testing::DirewolfModem;
using veltara::testing::DirewolfPrograms;
using veltara::testing::FreePort;
using veltara::testing::kDirewolfPackets;

class ModemTest : public QObject {
    Q_OBJECT

  private slots:
    void ListenPrintsTheRecordsThatItsLogGives();
};

void ModemTest::ListenPrintsTheRecordsThatItsLogGives() {
    const DirewolfPrograms programs;
    if (!programs.Found()) {
        QSKIP("direwolf or gen_packets is not installed (Debian package direwolf)");
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray samples = DirewolfAudio(programs, QDir(dir.path()));
    QVERIFY(samples.size() > 44);

    const quint16 port = FreePort();
    QVERIFY(port != 0);
    DirewolfModem modem(programs, QDir(dir.path()), port);
    QVERIFY(modem.process.waitForStarted());
    QTRY_VERIFY2_WITH_TIMEOUT(modem.Says("Ready to accept KISS TCP client"),
                              modem.Output().constData(), 20000);

    const QString log = dir.filePath(QStringLiteral("pass.kss"));
    QProcess listen;
    listen.start(QStringLiteral(VELTARA_TLM),
                 {QStringLiteral("listen"), QStringLiteral("--port"), QString::number(port),
                  QStringLiteral("--count"), QString::number(kDirewolfPackets),
                  QStringLiteral("--log"), log});
    QVERIFY(listen.waitForStarted());
    QByteArray listenErr;
    const auto connected = [&] {
        listenErr += listen.readAllStandardError();
        return listenErr.contains("connected to") || listen.state() == QProcess::NotRunning;
    };
    QTRY_VERIFY_WITH_TIMEOUT(connected(), 20000);
    QVERIFY2(listenErr.contains("connected to"), listenErr.constData());
    // Audio sent before the modem took the client would be decoded for nobody.
    QTRY_VERIFY2_WITH_TIMEOUT(modem.Says("Attached to KISS TCP client"), modem.Output().constData(),
                              20000);

    modem.process.write(samples);
    // The event loop must run for the audio to reach the modem.
    QTRY_VERIFY_WITH_TIMEOUT(listen.state() == QProcess::NotRunning, 60000);
    const QByteArray printed = listen.readAllStandardOutput();
    QCOMPARE(listen.exitStatus(), QProcess::NormalExit);
    QVERIFY2(listen.exitCode() == 0, (listenErr + listen.readAllStandardError()).constData());
    QCOMPARE(printed.count('\n'), kDirewolfPackets);

    QProcess opened;
    opened.start(QStringLiteral(VELTARA_TLM), {QStringLiteral("records"), log});
    QVERIFY(opened.waitForFinished(30000));
    QCOMPARE(opened.exitCode(), 0);
    QCOMPARE(opened.readAllStandardOutput(), printed);
    QVERIFY2(printed.contains("\"time_stamp\": \"20"), printed.constData());
}

QTEST_GUILESS_MAIN(ModemTest)
#include "modem_test.moc"
