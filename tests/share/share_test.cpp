// Sharing with SiDS servers against a server inside the test: the exact form of every
// request, what each kind of answer does (taken, refused, tried again in order), the bounded
// queue, the settings check, veltara-tlm share and listen --share, and the window during a
// live pass.
#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>
#include <vector>

#include "frame_builder.h"
#include "share/sids_form.h"
#include "share/sids_sender.h"
#include "share/sids_settings.h"
#include "ui/form1.h"
#include "ui/form1_elements.h"
#include "ui/live_controller.h"
#include "ui/status_line.h"

using veltara::share::SenderCounts;
using veltara::share::SenderOptions;
using veltara::share::SidsSender;
using veltara::share::SidsSettings;
using veltara::share::SidsSettingsText;
namespace fb = veltara::testing;

namespace {

using Fields = QList<QPair<QString, QString>>;

struct Request {
    QByteArray method;
    QByteArray path;
    QByteArray contentType;
    Fields fields;

    QString Field(const QString& key) const {
        for (const auto& [k, v] : fields) {
            if (k == key) {
                return v;
            }
        }
        return {};
    }
};

constexpr int kDrop = 0;  // in a script: close the connection without an answer

// A SiDS server: reads each POST and keeps its fields, answers by a script of status codes
// (200 once the script has run out). While held, requests wait for Release().
class SidsServer : public QObject {
  public:
    explicit SidsServer(QList<int> script = {}) : script_(std::move(script)) {
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, this,
                                 [this, socket, buffer] { Read(socket, *buffer); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    bool Listen() { return server_.listen(QHostAddress::LocalHost, 0); }
    QString Host() const { return QStringLiteral("127.0.0.1:%1").arg(server_.serverPort()); }
    QString Url(const QString& userInfo = {}) const {
        return QStringLiteral("http://%1%2/api/telemetry/")
            .arg(userInfo.isEmpty() ? QString() : userInfo + u'@', Host());
    }
    const std::vector<Request>& Requests() const { return requests_; }
    // The frame field of every request, in the order they came.
    QStringList FramesSeen() const {
        QStringList out;
        for (const Request& r : requests_) {
            out << r.Field(QStringLiteral("frame"));
        }
        return out;
    }
    void Hold() { holding_ = true; }
    void Release() {
        holding_ = false;
        for (QTcpSocket* socket : std::exchange(held_, {})) {
            Answer(socket);
        }
    }
    int Held() const { return static_cast<int>(held_.size()); }

  private:
    void Read(QTcpSocket* socket, QByteArray& buffer) {
        buffer += socket->readAll();
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            return;
        }
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        Request request;
        const QList<QByteArray> first = lines.front().trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        qsizetype length = 0;
        for (const QByteArray& line : lines.mid(1)) {
            const qsizetype colon = line.indexOf(':');
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") {
                length = value.toLongLong();
            } else if (name == "content-type") {
                request.contentType = value;
            }
        }
        if (buffer.size() < headerEnd + 4 + length) {
            return;
        }
        QByteArray body = buffer.mid(headerEnd + 4, length);
        buffer.clear();
        for (const QByteArray& pair : body.split('&')) {
            const qsizetype eq = pair.indexOf('=');
            const auto decode = [](QByteArray text) {
                return QUrl::fromPercentEncoding(text.replace('+', ' '));
            };
            request.fields.append({decode(pair.left(eq)), decode(pair.mid(eq + 1))});
        }
        requests_.push_back(request);
        if (holding_) {
            held_.push_back(socket);
        } else {
            Answer(socket);
        }
    }

    void Answer(QTcpSocket* socket) {
        const int status = script_.isEmpty() ? 200 : script_.takeFirst();
        if (status == kDrop) {
            socket->abort();
            return;
        }
        const QByteArray body = status == 400 ? "bad frame\n" : status == 503 ? "busy" : "";
        const QByteArray reason = status == 200   ? "OK"
                                  : status == 400 ? "Bad Request"
                                                  : "Service Unavailable";
        socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
                      "\r\nContent-Type: text/plain\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    QList<int> script_;
    std::vector<Request> requests_;
    std::vector<QTcpSocket*> held_;
    bool holding_ = false;
};

SidsSettings SettingsFor(const SidsServer& server) {
    SidsSettings s;
    s.url = QUrl(server.Url());
    s.callsign = QStringLiteral("DL0VLT-2");
    s.latitude = -33.9;
    s.longitude = 151.25;
    s.noradId = 99999;
    return s;
}

// Frame k of a test: two bytes that name it.
std::vector<std::uint8_t> Frame(int k) {
    return {0x86, static_cast<std::uint8_t>(k)};
}
QString FrameHex(int k) {
    return QStringLiteral("86%1").arg(k, 2, 16, QLatin1Char('0')).toUpper();
}

SenderOptions FastOptions() {
    SenderOptions options;
    options.firstRetryMs = 20;
    options.longestRetryMs = 80;
    options.timeoutMs = 5000;
    return options;
}

QByteArray Q(const fb::Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

QString Hex(const fb::Bytes& bytes) {
    return QString::fromLatin1(Q(bytes).toHex().toUpper());
}

// The AX.25 part of a KISS frame built by the frame builder (its command byte off).
fb::Bytes Ax25(const fb::Bytes& raw) {
    return fb::Bytes(raw.begin() + 1, raw.end());
}

// A folder that stands for the user's configuration folder, with a conf.ini of lines.
class UserConfig {
  public:
    explicit UserConfig(const QByteArray& lines) {
        dir_.path();
        QDir(dir_.path()).mkpath(QStringLiteral("veltara"));
        QFile conf(dir_.filePath(QStringLiteral("veltara/conf.ini")));
        if (conf.open(QIODevice::WriteOnly)) {
            conf.write(lines);
        }
    }
    QProcessEnvironment Environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.path());
        env.insert(QStringLiteral("HOME"), dir_.path());
        return env;
    }
    QString Path() const { return dir_.path(); }

  private:
    QTemporaryDir dir_;
};

QByteArray ConfFor(const SidsServer& server, const QByteArray& more = {}) {
    return "SIDS_URL = " + server.Url().toUtf8() +
           "\nCALLSIGN = DL0VLT\nLATITUDE = 49.73145\nLONGITUDE = 8.95564\nNORAD_ID = 99999\n" +
           more;
}

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// veltara-tlm with arguments, the event loop running meanwhile (the server lives in it).
Run Tlm(const QStringList& arguments, const QProcessEnvironment& env) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(VELTARA_TLM), arguments);
    Run run;
    if (!process.waitForStarted()) {
        return run;
    }
    if (!QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, 60000)) {
        process.kill();
        process.waitForFinished();
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

}  // namespace

class ShareTest : public QObject {
    Q_OBJECT

  private slots:
    void EveryRequestCarriesTheFieldsOfItsFrame();
    void AnswersDecideWhatIsSentAgain_data();
    void AnswersDecideWhatIsSentAgain();
    void AFullQueueDropsTheOldestUnsentFrames();
    void SettingsAreCheckedKeyByKey_data();
    void SettingsAreCheckedKeyByKey();
    void TextsOfPlaceAndTime();
    void ShareSendsAPastPassAndSumsItUp();
    void ShareSendsNothingWithIncompleteSettings();
    void ListenShareSendsEveryFrameItHears();
    void TheWindowSharesALivePass();
    void TheWindowSaysWhatIsMissingAtStart();
};

void ShareTest::EveryRequestCarriesTheFieldsOfItsFrame() {
    SidsServer server;
    QVERIFY(server.Listen());
    SidsSender sender(SettingsFor(server), FastOptions());
    QSignalSpy idle(&sender, &SidsSender::Idle);
    // 2026-03-16 08:09:30.005 UTC: three digits of milliseconds, leading zeros kept.
    sender.Enqueue(std::vector<std::uint8_t>{0x86, 0xa2, 0x40, 0xff, 0x00, 0x0b}, 1773648570005);
    QVERIFY(idle.wait(10000));
    QCOMPARE(server.Requests().size(), std::size_t{1});
    const Request& r = server.Requests().front();
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.path, QByteArray("/api/telemetry/"));
    QCOMPARE(r.contentType, QByteArray("application/x-www-form-urlencoded"));
    const Fields expected = {{"noradID", "99999"},
                             {"source", "DL0VLT-2"},
                             {"timestamp", "2026-03-16T08:09:30.005Z"},
                             {"frame", "86A240FF000B"},
                             {"locator", "longLat"},
                             {"longitude", "151.25E"},
                             {"latitude", "33.9S"}};
    QCOMPARE(r.fields, expected);
    QCOMPARE(sender.Counts().sent, std::uint64_t{1});
    QCOMPARE(sender.Counts().pending, std::uint64_t{0});
}

void ShareTest::AnswersDecideWhatIsSentAgain_data() {
    QTest::addColumn<QList<int>>("script");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("maxAttempts");
    QTest::addColumn<QList<int>>("order");   // the frame of each request, as the server saw them
    QTest::addColumn<QList<int>>("counts");  // sent, refused, failed
    QTest::addColumn<int>("refusalsSaid");
    QTest::addColumn<QStringList>("statuses");  // texts that must have been shown, HOST filled

    QTest::newRow("every frame taken")
        << QList<int>{} << 3 << 0 << QList<int>{0, 1, 2} << QList<int>{3, 0, 0} << 0
        << QStringList{"Shared 1 frame with HOST", "Shared 3 frames with HOST"};
    QTest::newRow("a 503 is sent again before the frames behind it")
        << QList<int>{200, 503, 503, 200} << 3 << 0 << QList<int>{0, 1, 1, 1, 2}
        << QList<int>{3, 0, 0} << 0
        << QStringList{"SiDS server HOST unreachable - retrying", "Shared 3 frames with HOST"};
    QTest::newRow("a dropped connection is sent again in order")
        << QList<int>{200, kDrop, kDrop, kDrop, 200} << 3 << 0 << QList<int>{0, 1, 1, 1, 1, 2}
        << QList<int>{3, 0, 0} << 0
        << QStringList{"SiDS server HOST unreachable - retrying", "Shared 3 frames with HOST"};
    QTest::newRow("a 400 is not sent again and is said once per kind")
        << QList<int>{400, 200, 400} << 3 << 0 << QList<int>{0, 1, 2} << QList<int>{1, 2, 0} << 1
        << QStringList{"SiDS server HOST refused 1 frame: bad frame",
                       "SiDS server HOST refused 2 frames: bad frame"};
    QTest::newRow("a frame out of tries fails with the frames behind it")
        << QList<int>{503, 503} << 3 << 2 << QList<int>{0, 0} << QList<int>{0, 0, 3} << 0
        << QStringList{"SiDS server HOST unreachable - gave up 3 frames"};
}

void ShareTest::AnswersDecideWhatIsSentAgain() {
    QFETCH(QList<int>, script);
    QFETCH(int, frames);
    QFETCH(int, maxAttempts);
    QFETCH(QList<int>, order);
    QFETCH(QList<int>, counts);
    QFETCH(int, refusalsSaid);
    QFETCH(QStringList, statuses);

    SidsServer server(script);
    QVERIFY(server.Listen());
    SenderOptions options = FastOptions();
    options.maxAttempts = maxAttempts;
    options.failRestWithFrame = maxAttempts > 0;
    SidsSender sender(SettingsFor(server), options);
    QStringList shown;
    connect(&sender, &SidsSender::StatusChanged, this, [&shown](const QString& t) { shown << t; });
    QSignalSpy refused(&sender, &SidsSender::Refused);
    for (int k = 0; k < frames; ++k) {
        sender.Enqueue(Frame(k), 1773648570000 + k);
    }
    QTRY_COMPARE_WITH_TIMEOUT(sender.Counts().pending, std::uint64_t{0}, 20000);

    QStringList expectedOrder;
    for (const int k : order) {
        expectedOrder << FrameHex(k);
    }
    QCOMPARE(server.FramesSeen(), expectedOrder);
    const SenderCounts c = sender.Counts();
    QCOMPARE((QList<int>{int(c.sent), int(c.refused), int(c.failed)}), counts);
    QCOMPARE(refused.count(), refusalsSaid);
    // The texts come from the sender's thread, a little after its counts.
    for (QString text : statuses) {
        text.replace(QStringLiteral("HOST"), server.Host());
        QTRY_VERIFY2(shown.contains(text), qPrintable(text + " not in " + shown.join(" | ")));
    }
}

void ShareTest::AFullQueueDropsTheOldestUnsentFrames() {
    SidsServer server;
    QVERIFY(server.Listen());
    server.Hold();
    SenderOptions options = FastOptions();
    options.queueLimit = 3;
    SidsSender sender(SettingsFor(server), options);
    QStringList shown;
    connect(&sender, &SidsSender::StatusChanged, this, [&shown](const QString& t) { shown << t; });
    sender.Enqueue(Frame(0), 1773648570000);
    QTRY_COMPARE(server.Held(), 1);  // frame 0 is on the way, not in the queue
    for (int k = 1; k <= 5; ++k) {
        sender.Enqueue(Frame(k), 1773648570000 + k);
    }
    QCOMPARE(sender.Counts().dropped, std::uint64_t{2});
    QCOMPARE(sender.Counts().pending, std::uint64_t{4});
    server.Release();
    QTRY_COMPARE(sender.Counts().pending, std::uint64_t{0});
    QCOMPARE(server.FramesSeen(),
             (QStringList{FrameHex(0), FrameHex(3), FrameHex(4), FrameHex(5)}));
    QCOMPARE(sender.Counts().sent, std::uint64_t{4});
    QTRY_COMPARE(shown.last(),
                 QStringLiteral("Shared 4 frames with %1 (2 frames dropped: queue full)")
                     .arg(server.Host()));
}

void ShareTest::SettingsAreCheckedKeyByKey_data() {
    QTest::addColumn<QStringList>("keys");  // url, callsign, latitude, longitude, norad
    QTest::addColumn<bool>("usable");
    QTest::addColumn<QStringList>("problems");
    const QStringList good{"https://db.example.org/api/telemetry/", "DL0VLT", "49.73145",
                           "-8.95564", "99999"};
    const auto with = [&good](int key, const QString& value) {
        QStringList keys = good;
        keys[key] = value;
        return keys;
    };
    QTest::newRow("complete") << good << true << QStringList{};
    QTest::newRow("no url: off, nothing to say") << with(0, "") << false << QStringList{};
    QTest::newRow("an ftp url") << with(0, "ftp://db.example.org/") << false
                                << QStringList{"SIDS_URL is not an http or https URL"};
    QTest::newRow("no call sign") << with(1, "") << false << QStringList{"CALLSIGN is missing"};
    QTest::newRow("a call sign with a space")
        << with(1, "DL0 VLT") << false
        << QStringList{"CALLSIGN is not a call sign (letters, digits, / and -)"};
    QTest::newRow("latitude past the pole")
        << with(2, "90.5") << false
        << QStringList{"LATITUDE is not decimal degrees from -90 to 90"};
    QTest::newRow("a decimal comma") << with(3, "8,95564") << false
                                     << QStringList{
                                            "LONGITUDE is not decimal degrees from -180 "
                                            "to 180"};
    QTest::newRow("degrees with a letter")
        << with(3, "8.95564E") << false
        << QStringList{"LONGITUDE is not decimal degrees from -180 to 180"};
    QTest::newRow("norad not a number")
        << with(4, "VELTARA") << false << QStringList{"NORAD_ID is not a catalogue number"};
    QTest::newRow("two keys missing") << QStringList{good[0], "", "", good[3], good[4]} << false
                                      << QStringList{"CALLSIGN is missing", "LATITUDE is missing"};
}

void ShareTest::SettingsAreCheckedKeyByKey() {
    QFETCH(QStringList, keys);
    QFETCH(bool, usable);
    QFETCH(QStringList, problems);
    QStringList said;
    const auto settings = veltara::share::CheckSidsSettings(
        SidsSettingsText{keys[0], keys[1], keys[2], keys[3], keys[4]}, said);
    QCOMPARE(settings.has_value(), usable);
    QCOMPARE(said, problems);
    if (usable) {
        QCOMPARE(settings->latitude, 49.73145);
        QCOMPARE(settings->longitude, -8.95564);
        QCOMPARE(settings->noradId, qint64{99999});
    }
}

void ShareTest::TextsOfPlaceAndTime() {
    using namespace veltara::share;
    QCOMPARE(LongitudeText(8.95564), QStringLiteral("8.95564E"));
    QCOMPARE(LongitudeText(-70.5), QStringLiteral("70.5W"));
    QCOMPARE(LatitudeText(49.73145), QStringLiteral("49.73145N"));
    QCOMPARE(LatitudeText(-0.25), QStringLiteral("0.25S"));
    QCOMPARE(IsoTimeText(1773648570250), QStringLiteral("2026-03-16T08:09:30.250Z"));
    QCOMPARE(IsoTimeText(1773648570000), QStringLiteral("2026-03-16T08:09:30.000Z"));
    QCOMPARE(ReceptionTimeOf("2026-03-16 08:09:30.250 UTC"), std::optional<qint64>(1773648570250));
    QCOMPARE(ReceptionTimeOf("2026-03-16 08:09:30 UTC"), std::optional<qint64>(1773648570000));
    QCOMPARE(ReceptionTimeOf("2026-03-16 08:09:30.2506 UTC"), std::optional<qint64>(1773648570250));
    QCOMPARE(ReceptionTimeOf("yesterday UTC"), std::nullopt);
    QCOMPARE(ReceptionTimeOf("2026-03-16 08:09:30.250"), std::nullopt);
    // The password of a URL is never shown.
    QCOMPARE(ShownUrl(QUrl(QStringLiteral("https://op:secret@db.example.org/api/"))),
             QStringLiteral("https://db.example.org/api/"));
}

void ShareTest::ShareSendsAPastPassAndSumsItUp() {
    SidsServer server({200, 400, 200});
    QVERIFY(server.Listen());
    const UserConfig config(ConfFor(server));
    QTemporaryDir dir;
    const QString capture = dir.filePath(QStringLiteral("pass.kss"));
    const fb::TelemetryFrame early;  // before any time stamp: skipped
    fb::TelemetryFrame first;
    first.Put32(19, 100);
    const fb::TelemetryFrame other(40, "DL0ABC");
    fb::TelemetryFrame second;
    second.Put32(19, 200);
    fb::WriteFile(capture.toStdString(),
                  fb::Concat({early.Kissed(),
                              fb::Kiss(fb::TimeStampFrame("2026-03-16 08:09:30.250 UTC;437.4")),
                              first.Kissed(), other.Kissed(),
                              fb::Kiss(fb::BinaryTimeStampFrame(1773648581005)), second.Kissed()}));

    const Run run = Tlm({"share", "--norad", "12345", capture}, config.Environment());
    QCOMPARE(run.exitCode, 1);  // a frame was refused
    QVERIFY2(run.out.contains(QStringLiteral("  sent:     2\n  refused:  1\n  failed:   0\n"
                                             "  skipped:  1 (no time stamp)\n")),
             qPrintable(run.out + run.err));
    QVERIFY(run.err.contains(
        QStringLiteral("SiDS server %1 refused a frame: bad frame").arg(server.Host())));
    QCOMPARE(server.Requests().size(), std::size_t{3});
    const Fields expected = {{"noradID", "12345"},  // the option over conf.ini
                             {"source", "DL0VLT"},
                             {"timestamp", "2026-03-16T08:09:30.250Z"},
                             {"frame", Hex(Ax25(first.Raw()))},
                             {"locator", "longLat"},
                             {"longitude", "8.95564E"},
                             {"latitude", "49.73145N"}};
    QCOMPARE(server.Requests()[0].fields, expected);
    QCOMPARE(server.Requests()[1].Field("frame"), Hex(Ax25(other.Raw())));
    QCOMPARE(server.Requests()[1].Field("timestamp"), QStringLiteral("2026-03-16T08:09:30.250Z"));
    QCOMPARE(server.Requests()[2].Field("frame"), Hex(Ax25(second.Raw())));
    QCOMPARE(server.Requests()[2].Field("timestamp"), QStringLiteral("2026-03-16T08:09:41.005Z"));

    // All taken: status 0.
    const Run again = Tlm({"share", capture}, config.Environment());
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(server.Requests().size(), std::size_t{6});
    QCOMPARE(server.Requests()[3].Field("noradID"), QStringLiteral("99999"));
}

void ShareTest::ShareSendsNothingWithIncompleteSettings() {
    SidsServer server;
    QVERIFY(server.Listen());
    QTemporaryDir dir;
    const QString capture = dir.filePath(QStringLiteral("pass.kss"));
    fb::WriteFile(capture.toStdString(),
                  fb::Concat({fb::Kiss(fb::TimeStampFrame("2026-03-16 08:09:30.250 UTC")),
                              fb::TelemetryFrame().Kissed()}));
    const UserConfig config("SIDS_URL = " + server.Url(QStringLiteral("op:secret")).toUtf8() +
                            "\nLATITUDE = 49.7\nLONGITUDE = 8.9\nNORAD_ID = 99999\n");
    const Run missing = Tlm({"share", capture}, config.Environment());
    QCOMPARE(missing.exitCode, 2);
    QVERIFY2(missing.err.contains(QStringLiteral("nothing is sent: CALLSIGN is missing")),
             qPrintable(missing.err));

    // Given as an option, the call sign completes them; the password stays unsaid.
    const Run given = Tlm({"share", "--callsign=DL0VLT", capture}, config.Environment());
    QCOMPARE(given.exitCode, 0);
    QVERIFY2(given.out.contains(QStringLiteral("SiDS server: %1").arg(server.Url())),
             qPrintable(given.out));
    QVERIFY(!given.out.contains(QStringLiteral("secret")));
    QVERIFY(!given.err.contains(QStringLiteral("secret")));
    QCOMPARE(server.Requests().size(), std::size_t{1});

    const Run noServer = Tlm({"share", capture}, UserConfig("CALLSIGN = DL0VLT\n").Environment());
    QCOMPARE(noServer.exitCode, 2);
    QVERIFY(noServer.err.contains(QStringLiteral("no SiDS server")));
    const Run misplaced = Tlm({"csv", "--url", server.Url(), capture}, config.Environment());
    QCOMPARE(misplaced.exitCode, 2);
    QCOMPARE(server.Requests().size(), std::size_t{1});
}

void ShareTest::ListenShareSendsEveryFrameItHears() {
    SidsServer sids;
    QVERIFY(sids.Listen());
    fb::TelemetryFrame first;
    first.Put32(19, 100);
    const fb::TelemetryFrame other(40, "DL0ABC");
    fb::TelemetryFrame second;
    second.Put32(19, 200);
    QTcpServer modem;
    QVERIFY(modem.listen(QHostAddress::LocalHost, 0));
    connect(&modem, &QTcpServer::newConnection, this, [&] {
        QTcpSocket* socket = modem.nextPendingConnection();
        socket->write(Q(fb::Concat({first.Kissed(), other.Kissed(), second.Kissed()})));
    });
    const UserConfig empty("");
    const Run run = Tlm({"listen", "--port", QString::number(modem.serverPort()), "--count", "2",
                         "--share", "--url", sids.Url(), "--callsign", "DL0VLT", "--latitude",
                         "49.73145", "--longitude", "8.95564", "--norad", "99999"},
                        empty.Environment());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out.count(QStringLiteral("\"record\"")), 2);
    QVERIFY2(run.err.contains(QStringLiteral("3 sent, 0 refused, 0 failed, 0 dropped, 0 unsent")),
             qPrintable(run.err));
    QCOMPARE(sids.FramesSeen(), (QStringList{Hex(Ax25(first.Raw())), Hex(Ax25(other.Raw())),
                                             Hex(Ax25(second.Raw()))}));
    static const QRegularExpression kIso(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"));
    for (const Request& r : sids.Requests()) {
        QVERIFY2(kIso.match(r.Field(QStringLiteral("timestamp"))).hasMatch(),
                 qPrintable(r.Field(QStringLiteral("timestamp"))));
        QCOMPARE(r.Field(QStringLiteral("source")), QStringLiteral("DL0VLT"));
    }

    // --share belongs to listen, the server options to share and listen --share.
    QCOMPARE(Tlm({"records", "--share", "x.kss"}, empty.Environment()).exitCode, 2);
    QCOMPARE(Tlm({"listen", "--norad", "1"}, empty.Environment()).exitCode, 2);
}

void ShareTest::TheWindowSharesALivePass() {
    SidsServer sids;
    QVERIFY(sids.Listen());
    QTemporaryDir program;
    QFile conf(program.filePath(QStringLiteral("conf.ini")));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write(ConfFor(sids, "LOG_PATH = logs\n"));
    conf.close();
    veltara::ui::Form1 form(program.path());

    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    form.LivePass().ConnectTo(QStringLiteral("127.0.0.1"), server.serverPort());
    QTRY_VERIFY(server.hasPendingConnections());
    QTcpSocket* modem = server.nextPendingConnection();
    fb::TelemetryFrame first;
    first.Put32(19, 100);
    const fb::TelemetryFrame other(40, "DL0ABC");
    modem->write(Q(fb::Concat({first.Kissed(), other.Kissed()})));
    QTRY_COMPARE(sids.Requests().size(), std::size_t{2});
    QCOMPARE(sids.FramesSeen(), (QStringList{Hex(Ax25(first.Raw())), Hex(Ax25(other.Raw()))}));
    // The sharing place of the status line: short, the sender's words in its tooltip.
    const auto* sharing =
        form.Elements().Text4->findChild<veltara::ui::StatusPlace*>(QStringLiteral("SharingPlace"));
    QVERIFY(sharing != nullptr);
    QTRY_COMPARE(sharing->text(), QStringLiteral("SiDS 2 sent"));
    QVERIFY2(sharing->toolTip().contains(sids.Host()), qPrintable(sharing->toolTip()));
    QCOMPARE(sharing->CurrentLook(), veltara::ui::StatusPlace::Look::Plain);
    QCOMPARE(form.Store().RecordCount(), std::size_t{1});
    form.LivePass().Disconnect();
}

void ShareTest::TheWindowSaysWhatIsMissingAtStart() {
    QTemporaryDir program;
    QFile conf(program.filePath(QStringLiteral("conf.ini")));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write(
        "SIDS_URL = https://db.example.org/api/telemetry/\nCALLSIGN = DL0VLT\n"
        "LATITUDE = 49.7\nLONGITUDE = 8.9\n");
    conf.close();
    const veltara::ui::Form1 form(program.path());
    QCOMPARE(form.Elements().Text4->text(),
             QStringLiteral("Nothing is shared with the SiDS server: NORAD_ID is missing"));
}

QTEST_MAIN(ShareTest)
#include "share_test.moc"
