// bench_live: a live session (veltara-tlm listen's and the window's classes) taking a KISS
// stream as fast as a local socket carries it, decoding every frame and logging it.
//
//   bench_live [--frames N] [--keep]
//
// A server thread generates N telemetry frames (default 3,000,000) with their time stamps and
// frames of other stations, and writes them to the socket in 64 KiB pieces. The session logs
// to a temporary file; at the end the log is compared byte for byte with the stream that was
// sent (the stream carries its own stamps, so the log must be exactly that stream). Prints
// frames and MB per second decoded and logged, the CPU time of the process, and the peak
// resident set. Exit status 0 when the counts and the log agree, 1 otherwise.
#if defined(__unix__) || defined(__APPLE__)
#include <sys/resource.h>
#define VELTARA_HAVE_RUSAGE 1
#endif

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/capture_generator.h"
#include "decoding/record_store.h"
#include "live/live_session.h"

namespace {

using veltara::bench::CaptureGenerator;
using veltara::bench::CaptureOptions;

constexpr std::size_t kPiece = 64u << 10;

class CountingSink final : public veltara::decoding::RecordSink {
  public:
    void StoreRecord(std::string_view, std::span<const std::uint8_t>) override { ++records_; }
    std::uint64_t Records() const { return records_; }

  private:
    std::uint64_t records_ = 0;
};

// Calls piece(bytes) with the generated stream in pieces of about kPiece bytes.
template <class OnPiece>
void GenerateStream(const CaptureOptions& options, OnPiece&& piece) {
    CaptureGenerator generator(options);
    std::vector<std::uint8_t> buffer;
    buffer.reserve(kPiece + 1024);
    while (!generator.Done()) {
        generator.AppendNext(buffer);
        if (buffer.size() >= kPiece || generator.Done()) {
            piece(buffer);
            buffer.clear();
        }
    }
}

void Serve(const CaptureOptions& options, std::promise<quint16>& port) {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        port.set_value(0);
        return;
    }
    port.set_value(server.serverPort());
    if (!server.waitForNewConnection(60000)) {
        return;
    }
    QTcpSocket* socket = server.nextPendingConnection();
    GenerateStream(options, [socket](const std::vector<std::uint8_t>& bytes) {
        socket->write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qint64>(bytes.size()));
        while (socket->bytesToWrite() > static_cast<qint64>(16 * kPiece)) {
            socket->waitForBytesWritten(10000);
        }
    });
    while (socket->bytesToWrite() > 0 && socket->waitForBytesWritten(10000)) {
    }
    // The session ends the connection once it has every record.
    socket->waitForDisconnected(600000);
}

double CpuSeconds() {
#ifdef VELTARA_HAVE_RUSAGE
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
#else
    return 0;
#endif
}

// Compares the log with a fresh generation of the stream, piece by piece.
bool LogEqualsStream(const QString& path, const CaptureOptions& options, qint64& logBytes) {
    QFile log(path);
    if (!log.open(QIODevice::ReadOnly)) {
        return false;
    }
    logBytes = log.size();
    bool equal = true;
    GenerateStream(options, [&](const std::vector<std::uint8_t>& bytes) {
        if (!equal) {
            return;
        }
        const QByteArray read = log.read(static_cast<qint64>(bytes.size()));
        equal = static_cast<std::size_t>(read.size()) == bytes.size() &&
                std::memcmp(read.constData(), bytes.data(), bytes.size()) == 0;
    });
    return equal && log.atEnd();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    CaptureOptions options;
    options.frames = 3000000;
    bool keep = false;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--frames") && i + 1 < args.size()) {
            options.frames = args[++i].toULongLong();
        } else if (args[i] == QLatin1String("--keep")) {
            keep = true;
        } else {
            std::fprintf(stderr, "usage: bench_live [--frames N] [--keep]\n");
            return 2;
        }
    }
    // The counts of the stream, without sending it.
    CaptureGenerator counter(options);
    std::vector<std::uint8_t> scratch;
    std::uint64_t streamBytes = 0;
    while (!counter.Done()) {
        counter.AppendNext(scratch);
        streamBytes += scratch.size();
        scratch.clear();
    }
    const auto stats = counter.Stats();
    const std::uint64_t frames = stats.telemetryFrames + stats.otherFrames + stats.timeStampFrames;

    QTemporaryDir dir;
    dir.setAutoRemove(!keep);
    const QString logPath = dir.filePath(QStringLiteral("live.kss"));

    std::promise<quint16> portPromise;
    auto portFuture = portPromise.get_future();
    std::thread server([&] { Serve(options, portPromise); });
    const quint16 port = portFuture.get();
    if (port == 0) {
        std::fprintf(stderr, "bench_live: no local port\n");
        server.join();
        return 2;
    }

    CountingSink sink;
    veltara::live::LiveSession session(sink, {});
    QElapsedTimer clock;
    double cpuStart = 0;
    double seconds = 0;
    QObject::connect(&session, &veltara::live::LiveSession::Connected, [&] {
        clock.start();
        cpuStart = CpuSeconds();
    });
    QObject::connect(&session, &veltara::live::LiveSession::Decoded, [&] {
        if (session.Frames() >= frames) {
            seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
            QCoreApplication::quit();
        }
    });
    QObject::connect(&session, &veltara::live::LiveSession::ConnectFailed,
                     [](const QString&) { QCoreApplication::exit(2); });
    QString error;
    if (!session.Start(QStringLiteral("127.0.0.1"), port, logPath, error)) {
        std::fprintf(stderr, "bench_live: %s\n", qPrintable(error));
        return 2;
    }
    const int loop = app.exec();
    const double cpu = CpuSeconds() - cpuStart;
    session.Stop();
    server.join();
    if (loop != 0) {
        std::fprintf(stderr, "bench_live: the connection failed\n");
        return 2;
    }

    qint64 logBytes = 0;
    const bool equal = LogEqualsStream(logPath, options, logBytes);
    const bool counts = session.Frames() == frames && sink.Records() == stats.telemetryFrames;
    std::printf("frames sent:       %llu (%llu telemetry), %.1f MB\n",
                static_cast<unsigned long long>(frames),
                static_cast<unsigned long long>(stats.telemetryFrames),
                static_cast<double>(streamBytes) / 1e6);
    std::printf("decoded:           %llu frames, %llu records\n",
                static_cast<unsigned long long>(session.Frames()),
                static_cast<unsigned long long>(sink.Records()));
    std::printf("time:              %.2f s\n", seconds);
    std::printf("frames per second: %.0f decoded and logged (%.1f MB/s)\n",
                static_cast<double>(frames) / seconds,
                static_cast<double>(streamBytes) / 1e6 / seconds);
    std::printf("CPU (process):     %.2f s (server thread and generator included)\n", cpu);
    std::printf("peak RSS:          %.1f MB\n", veltara::bench::PeakRssMB());
    std::printf("log:               %lld bytes, %s the stream sent\n",
                static_cast<long long>(logBytes), equal ? "equal to" : "NOT EQUAL to");
    return equal && counts ? 0 : 1;
}
