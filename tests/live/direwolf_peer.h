// A real modem as the peer of a live test: Dire Wolf demodulates AFSK audio of telemetry packets
// (written by its gen_packets) from standard input and serves the frames on its KISS TCP port.
// Tests skip when either program is not installed (Debian package direwolf).
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTcpServer>
#include <QTest>
#include <cstddef>

namespace veltara::testing {

inline constexpr int kDirewolfPackets = 6;

// gen_packets input: the monitor text of AX.25 packets; <0xNN> writes a byte that is not
// printable. Position 18 of the KISS frame (the first information byte) holds the packet
// type 0xE4; 130 printable bytes fill the frame up to position 148.
inline QByteArray DirewolfPacketLines() {
    QByteArray lines;
    for (int p = 0; p < kDirewolfPackets; ++p) {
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

inline quint16 FreePort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// The modem programs, or empty when one is missing.
struct DirewolfPrograms {
    QString direwolf = QStandardPaths::findExecutable(QStringLiteral("direwolf"));
    QString genPackets = QStandardPaths::findExecutable(QStringLiteral("gen_packets"));
    bool Found() const { return !direwolf.isEmpty() && !genPackets.isEmpty(); }
};

// The audio of the test packets (a WAV file's bytes), made in dir; empty when gen_packets
// failed.
inline QByteArray DirewolfAudio(const DirewolfPrograms& programs, const QDir& dir) {
    QFile text(dir.filePath(QStringLiteral("packets.txt")));
    if (!text.open(QIODevice::WriteOnly)) {
        return {};
    }
    text.write(DirewolfPacketLines());
    text.close();
    const QString wav = dir.filePath(QStringLiteral("packets.wav"));
    QProcess gen;
    gen.start(programs.genPackets, {QStringLiteral("-r"), QStringLiteral("44100"),
                                    QStringLiteral("-o"), wav, text.fileName()});
    if (!gen.waitForFinished(60000) || gen.exitCode() != 0) {
        return {};
    }
    QFile audio(wav);
    return audio.open(QIODevice::ReadOnly) ? audio.readAll() : QByteArray();
}

// Dire Wolf serving KISS on port, waiting for audio on its standard input, which stays open
// until the modem goes.
class DirewolfModem {
  public:
    DirewolfModem(const DirewolfPrograms& programs, const QDir& dir, quint16 port) {
        QFile conf(dir.filePath(QStringLiteral("direwolf.conf")));
        if (conf.open(QIODevice::WriteOnly)) {
            conf.write("ADEVICE stdin null\nCHANNEL 0\nMODEM 1200\nKISSPORT " +
                       QByteArray::number(port) + "\nAGWPORT 0\n");
            conf.close();
        }
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setWorkingDirectory(dir.path());
        process.start(
            programs.direwolf,
            {QStringLiteral("-c"), conf.fileName(), QStringLiteral("-r"), QStringLiteral("44100"),
             QStringLiteral("-t"), QStringLiteral("0"), QStringLiteral("-")});
    }
    ~DirewolfModem() {
        process.closeWriteChannel();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished();
        }
    }
    DirewolfModem(const DirewolfModem&) = delete;
    DirewolfModem& operator=(const DirewolfModem&) = delete;

    // Whether the modem has said line so far (what it said collects in Output()).
    bool Says(const char* line) {
        output_ += process.readAll();
        return output_.contains(line);
    }
    const QByteArray& Output() const { return output_; }

    QProcess process;

  private:
    QByteArray output_;
};

}  // namespace veltara::testing
