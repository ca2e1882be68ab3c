// veltara-tlm listen against a real modem: Dire Wolf demodulates AFSK audio of telemetry
// packets (written by its gen_packets) from standard input and serves the frames on its KISS
// TCP port. The records printed live must be those that the capture log gives when opened.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kPackets = 6;

// gen_packets input: the monitor text of AX.25 packets; <0xNN> writes a byte that is not
// printable. Position 18 of the KISS frame (the first information byte) holds the packet
// type 0xE4; 130 printable bytes fill the frame up to position 148.
QByteArray PacketLines() {
    QByteArray lines;
    for (int p = 0; p < kPackets; ++p) {
        static constexpr char kPrintable[] =
            "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        QByteArray info = "<0xe4>";
        for (int k = 0; k < 130; ++k) {
            info.append(
                kPrintable[static_cast<std::size_t>(p * 11 + k * 7) % (sizeof kPrintable - 1)]);
        }
        lines += "NOCALL-1>CQ:" + info + "\n";
    }
    return lines;
}

quint16 FreePort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

}  // namespace

class ModemTest : public QObject {
    Q_OBJECT

  private slots:
    void ListenPrintsTheRecordsThatItsLogGives();
};

void ModemTest::ListenPrintsTheRecordsThatItsLogGives() {
    const QString direwolf = QStandardPaths::findExecutable(QStringLiteral("direwolf"));
    const QString genPackets = QStandardPaths::findExecutable(QStringLiteral("gen_packets"));
    if (direwolf.isEmpty() || genPackets.isEmpty()) {
        QSKIP("direwolf or gen_packets is not installed (Debian package direwolf)");
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    QFile text(dir.filePath(QStringLiteral("packets.txt")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write(PacketLines());
    text.close();
    const QString wav = dir.filePath(QStringLiteral("packets.wav"));
    QProcess gen;
    gen.start(genPackets, {QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-o"), wav,
                           text.fileName()});
    QVERIFY(gen.waitForFinished(60000));
    QCOMPARE(gen.exitCode(), 0);
    QFile audio(wav);
    QVERIFY(audio.open(QIODevice::ReadOnly));
    const QByteArray samples = audio.readAll();
    QVERIFY(samples.size() > 44);

    const quint16 port = FreePort();
    QVERIFY(port != 0);
    QFile conf(dir.filePath(QStringLiteral("direwolf.conf")));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write("ADEVICE stdin null\nCHANNEL 0\nMODEM 1200\nKISSPORT " + QByteArray::number(port) +
               "\nAGWPORT 0\n");
    conf.close();

    // The modem waits for audio on its standard input, which stays open until the end.
    QProcess modem;
    modem.setProcessChannelMode(QProcess::MergedChannels);
    modem.setWorkingDirectory(dir.path());
    modem.start(direwolf, {QStringLiteral("-c"), conf.fileName(), QStringLiteral("-r"),
                           QStringLiteral("44100"), QStringLiteral("-t"), QStringLiteral("0"),
                           QStringLiteral("-")});
    QVERIFY(modem.waitForStarted());
    QByteArray modemOut;
    const auto modemSays = [&](const char* line) {
        modemOut += modem.readAll();
        return modemOut.contains(line);
    };
    QTRY_VERIFY2_WITH_TIMEOUT(modemSays("Ready to accept KISS TCP client"), modemOut.constData(),
                              20000);

    const QString log = dir.filePath(QStringLiteral("pass.kss"));
    QProcess listen;
    listen.start(
        QStringLiteral(VELTARA_TLM),
        {QStringLiteral("listen"), QStringLiteral("--port"), QString::number(port),
         QStringLiteral("--count"), QString::number(kPackets), QStringLiteral("--log"), log});
    QVERIFY(listen.waitForStarted());
    QByteArray listenErr;
    const auto connected = [&] {
        listenErr += listen.readAllStandardError();
        return listenErr.contains("connected to") || listen.state() == QProcess::NotRunning;
    };
    QTRY_VERIFY_WITH_TIMEOUT(connected(), 20000);
    QVERIFY2(listenErr.contains("connected to"), listenErr.constData());
    // Audio sent before the modem took the client would be decoded for nobody.
    QTRY_VERIFY2_WITH_TIMEOUT(modemSays("Attached to KISS TCP client"), modemOut.constData(),
                              20000);

    modem.write(samples);
    // The event loop must run for the audio to reach the modem.
    QTRY_VERIFY_WITH_TIMEOUT(listen.state() == QProcess::NotRunning, 60000);
    const QByteArray printed = listen.readAllStandardOutput();
    modem.closeWriteChannel();
    if (!modem.waitForFinished(10000)) {
        modem.kill();
        modem.waitForFinished();
    }
    QCOMPARE(listen.exitStatus(), QProcess::NormalExit);
    QVERIFY2(listen.exitCode() == 0, (listenErr + listen.readAllStandardError()).constData());
    QCOMPARE(printed.count('\n'), kPackets);

    QProcess opened;
    opened.start(QStringLiteral(VELTARA_TLM), {QStringLiteral("records"), log});
    QVERIFY(opened.waitForFinished(30000));
    QCOMPARE(opened.exitCode(), 0);
    QCOMPARE(opened.readAllStandardOutput(), printed);
    QVERIFY2(printed.contains("\"time_stamp\": \"20"), printed.constData());
}

QTEST_GUILESS_MAIN(ModemTest)
#include "modem_test.moc"
