// bench_window_live: the main window during a live pass. A local KISS server sends telemetry
// frames at a steady rate (default 1,000 a second for 30 s) to the window, connected as by
// File -> "Connect to TNC...", which decodes, logs and shows them.
//
//   bench_window_live [--rate N] [--seconds S]
//
// Figures: the time from a frame's send to its record set in the view (the record counter
// names it; the paint that follows is not included), median and 99th
// percentile; the CPU time of the window's thread per second of the pass (the server thread's
// own CPU time taken off); the growth of the resident set, beside what the store holds.
// Exit status 0 when the latency goals (median and p99 under 50 ms) and the CPU goal (under
// 20 % of one core) are met and no frame was lost, 1 otherwise.
#if defined(__linux__)
#include <sys/resource.h>
#include <time.h>
#define VELTARA_HAVE_THREAD_CPU 1
#endif

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "decoding/ax25.h"
#include "decoding/capture_decoder.h"
#include "decoding/kiss_encoder.h"
#include "live/live_session.h"
#include "ui/form1.h"
#include "ui/live_controller.h"

namespace {

using Clock = std::chrono::steady_clock;

double ThreadCpuSeconds() {
#ifdef VELTARA_HAVE_THREAD_CPU
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
#else
    return 0;
#endif
}

double RssMB() {
    QFile status(QStringLiteral("/proc/self/statm"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = status.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096.0 / 1e6 : 0;
}

// A telemetry frame of 148 positions from "NOCALL" with its sequence number in the "Time"
// field (positions 19 to 22).
std::vector<std::uint8_t> Frame(std::uint32_t sequence) {
    std::vector<std::uint8_t> raw(147, 0x20);
    const auto header = veltara::decoding::EncodeUiHeader("CQ", 0, "NOCALL", 0, false);
    std::copy(header.begin(), header.end(), raw.begin());
    raw[header.size()] = veltara::decoding::kTelemetryPacketType;
    for (int k = 0; k < 4; ++k) {
        raw[static_cast<std::size_t>(17 + k)] = static_cast<std::uint8_t>(sequence >> (8 * k));
    }
    std::vector<std::uint8_t> out;
    veltara::decoding::AppendKissFrame(out, 0x00, raw);
    return out;
}

struct ServerResult {
    std::vector<Clock::time_point> sent;
    double cpuSeconds = 0;
};

void Serve(int rate, int seconds, std::promise<quint16>& port, ServerResult& result) {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        port.set_value(0);
        return;
    }
    port.set_value(server.serverPort());
    if (!server.waitForNewConnection(30000)) {
        return;
    }
    QTcpSocket* socket = server.nextPendingConnection();
    const auto total = static_cast<std::size_t>(rate) * static_cast<std::size_t>(seconds);
    result.sent.resize(total);
    const double cpu0 = ThreadCpuSeconds();
    const Clock::time_point start = Clock::now();
    for (std::size_t k = 0; k < total; ++k) {
        const Clock::time_point due =
            start + std::chrono::microseconds(static_cast<std::int64_t>(k) * 1000000 / rate);
        std::this_thread::sleep_until(due);
        const auto frame = Frame(static_cast<std::uint32_t>(k));
        result.sent[k] = Clock::now();
        socket->write(reinterpret_cast<const char*>(frame.data()),
                      static_cast<qint64>(frame.size()));
        socket->waitForBytesWritten(1000);
    }
    result.cpuSeconds = ThreadCpuSeconds() - cpu0;
    socket->waitForDisconnected(30000);
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    return values[index];
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    int rate = 1000;
    int seconds = 30;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--rate")) {
            rate = std::max(1, args[i + 1].toInt());
        } else if (args[i] == QLatin1String("--seconds")) {
            seconds = std::max(1, args[i + 1].toInt());
        }
    }
    const auto total = static_cast<std::size_t>(rate) * static_cast<std::size_t>(seconds);

    QTemporaryDir program;
    QFile conf(program.filePath(QStringLiteral("conf.ini")));
    if (conf.open(QIODevice::WriteOnly)) {
        conf.write("LOG_PATH = logs\n");
        conf.close();
    }
    veltara::ui::Form1 form(program.path());
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        std::fprintf(stderr, "bench_window_live: the window was not shown\n");
        return 2;
    }

    std::promise<quint16> portPromise;
    auto portFuture = portPromise.get_future();
    ServerResult served;
    std::thread server([&] { Serve(rate, seconds, portPromise, served); });
    const quint16 port = portFuture.get();
    if (port == 0) {
        server.join();
        return 2;
    }

    form.LivePass().ConnectTo(QStringLiteral("127.0.0.1"), port);
    veltara::live::LiveSession* session = form.LivePass().Session();
    if (session == nullptr) {
        server.join();
        return 2;
    }
    std::vector<Clock::time_point> shown(total);
    std::size_t seen = 0;
    double rss0 = 0;
    double cpu0 = 0;
    QObject::connect(session, &veltara::live::LiveSession::Connected, [&] {
        rss0 = RssMB();
        cpu0 = ThreadCpuSeconds();
    });
    // A record counts as shown once the record counter ("#n / count") names it.
    QObject::connect(form.Elements().recordCounter, &QLineEdit::textChanged, [&](const QString& text) {
        const auto now = Clock::now();
        const qsizetype slash = text.indexOf(u'/');
        const auto count = slash < 0 ? std::size_t{0}
                                     : static_cast<std::size_t>(text.mid(slash + 1).toULongLong());
        for (; seen < count && seen < total; ++seen) {
            shown[seen] = now;
        }
        if (seen >= total) {
            QApplication::quit();
        }
    });
    QTimer::singleShot((seconds + 30) * 1000, [] { QApplication::exit(1); });
    const int loop = app.exec();
    const double windowCpu = ThreadCpuSeconds() - cpu0;
    const double rss1 = RssMB();
    form.LivePass().Disconnect();
    server.join();

    std::vector<double> latencies;
    for (std::size_t k = 0; k < seen; ++k) {
        latencies.push_back(
            std::chrono::duration<double, std::milli>(shown[k] - served.sent[k]).count());
    }
    const double median = veltara::bench::Median(latencies);
    const double p99 = Percentile(latencies, 0.99);
    const double cpuShare = windowCpu / seconds * 100.0;
    const double storeMB =
        static_cast<double>(form.Store().RecordCount()) * 148.0 / 1e6;  // bytes per record, about
    std::printf("frames sent:        %zu at %d per second for %d s\n", total, rate, seconds);
    std::printf("records shown:      %zu\n", seen);
    std::printf("send to shown:      median %.2f ms, p99 %.2f ms (goal < 50 ms)\n", median, p99);
    std::printf("window thread CPU:  %.2f s = %.1f %% of one core (goal < 20 %%)\n", windowCpu,
                cpuShare);
    std::printf("server thread CPU:  %.2f s\n", served.cpuSeconds);
    std::printf("RSS growth:         %.1f MB (store: %zu records, about %.1f MB of frames)\n",
                rss1 - rss0, static_cast<std::size_t>(form.Store().RecordCount()), storeMB);
    const bool met = loop == 0 && seen == total && median < 50 && p99 < 50 && cpuShare < 20;
    return met ? 0 : 1;
}
