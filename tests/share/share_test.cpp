// Sharing with SiDS servers against a server inside the test: the exact form of every
// request, what each kind of answer does (taken, refused, tried again in order), the bounded
// queue, the settings check, veltara-tlm share and listen --share, and the window during a
// live pass.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <vector>

#include "frame_builder.h"
#include "share/sids_form.h"
#include "share/sids_sender.h"
#include "share/sids_settings.h"
#include "stamp_forms.h"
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

// One answer of a script: a status (kDrop: none), its body and more header lines; an endless
// answer streams its body until the client closes the connection (or 1 GiB went out).
struct Reply {
    Reply(int code = 200) : status(code) {  // a script is mostly a list of statuses
        body = code == 400 ? "bad frame\n" : code == 503 ? "busy" : "";
    }
    Reply(int code, QByteArray text, QByteArray moreHeaders = {})
        : status(code), body(std::move(text)), headers(std::move(moreHeaders)) {}
    static Reply Endless(int code) {
        Reply r(code, {});
        r.endless = true;
        return r;
    }
    int status;
    QByteArray body;
    QByteArray headers;
    bool endless = false;
};
using Script = QList<Reply>;

QByteArray ReasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 400:
            return "Bad Request";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// A SiDS server: reads each POST and keeps its fields, answers by a script (200 once the script
// has run out), each answer after delayMs. While held, requests wait for Release().
class SidsServer : public QObject {
  public:
    explicit SidsServer(Script script = {}, int delayMs = 0)
        : script_(std::move(script)), delayMs_(delayMs) {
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
    // Body bytes of endless answers handed to the network so far; their connections closed.
    qint64 EndlessWritten() const { return endlessWritten_; }
    int EndlessClosed() const { return endlessClosed_; }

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
        } else if (delayMs_ > 0) {
            QTimer::singleShot(delayMs_, socket, [this, socket] { Answer(socket); });
        } else {
            Answer(socket);
        }
    }

    void Answer(QTcpSocket* socket) {
        const Reply reply = script_.isEmpty() ? Reply(200) : script_.takeFirst();
        if (reply.status == kDrop) {
            socket->abort();
            return;
        }
        constexpr qint64 kEndlessLength = qint64{1} << 30;
        const qint64 length = reply.endless ? kEndlessLength : reply.body.size();
        socket->write(
            "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + ReasonPhrase(reply.status) +
            "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(length) +
            "\r\nConnection: close\r\n" + reply.headers + "\r\n" + reply.body);
        if (!reply.endless) {
            socket->disconnectFromHost();
            return;
        }
        // The body goes out as fast as the client takes it, a little ahead of it.
        const auto more = [this, socket] {
            static const QByteArray kChunk(1 << 16, 'x');
            while (socket->bytesToWrite() < (1 << 20) && endlessWritten_ < kEndlessLength &&
                   socket->state() == QAbstractSocket::ConnectedState) {
                endlessWritten_ += socket->write(kChunk);
            }
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
        QObject::connect(socket, &QTcpSocket::disconnected, this, [this] { ++endlessClosed_; });
        more();
    }

    QTcpServer server_;
    Script script_;
    int delayMs_ = 0;
    qint64 endlessWritten_ = 0;
    int endlessClosed_ = 0;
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

Q_DECLARE_METATYPE(Reply)

class ShareTest : public QObject {
    Q_OBJECT

  private slots:
    void EveryRequestCarriesTheFieldsOfItsFrame();
    void AnswersDecideWhatIsSentAgain_data();
    void AnswersDecideWhatIsSentAgain();
    void NetworkFailuresAreSaidAsWhatTheyAre_data();
    void NetworkFailuresAreSaidAsWhatTheyAre();
    void AHugeAnswerIsReadOnlyInPart();
    void AFullQueueDropsTheOldestUnsentFrames();
    void SendersThatEndAtOnceEndCleanly();
    void SettingsAreCheckedKeyByKey_data();
    void SettingsAreCheckedKeyByKey();
    void TextsOfPlaceAndTime();
    void ServerTextsFitOneLine();
    void ShareSendsAPastPassAndSumsItUp();
    void ShareWritesItsProgressToALogEveryFewSeconds();
    void ShareRedrawsItsProgressOnATerminal();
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
    QTest::addColumn<Script>("script");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("maxAttempts");
    QTest::addColumn<QList<int>>("order");      // the frame of each request, as the server saw them
    QTest::addColumn<QList<int>>("counts");     // sent, refused, failed
    QTest::addColumn<QStringList>("said");      // every line said once, HOST filled
    QTest::addColumn<QStringList>("statuses");  // texts that must have been shown
    QTest::addColumn<QString>("finally");       // the status at the end

    QTest::newRow("every frame taken")
        << Script{} << 3 << 0 << QList<int>{0, 1, 2} << QList<int>{3, 0, 0} << QStringList{}
        << QStringList{"Shared 1 frame with HOST", "Shared 3 frames with HOST"}
        << "Shared 3 frames with HOST";
    QTest::newRow("a 503 is sent again before the frames behind it")
        << Script{200, 503, 503, 200} << 3 << 0 << QList<int>{0, 1, 1, 1, 2} << QList<int>{3, 0, 0}
        << QStringList{"SiDS server HOST answered 503 busy - retrying in 1 s",
                       "SiDS server HOST answers again"}
        << QStringList{"Shared 1 frame with HOST; answered 503 busy - retrying in 1 s"}
        << "Shared 3 frames with HOST";
    QTest::newRow("a 500 is said with its reason when it has no text")
        << Script{Reply(500, {}), 200} << 1 << 0 << QList<int>{0, 0} << QList<int>{1, 0, 0}
        << QStringList{"SiDS server HOST answered 500 Internal Server Error - retrying in 1 s",
                       "SiDS server HOST answers again"}
        << QStringList{"SiDS server HOST answered 500 Internal Server Error - retrying in 1 s"}
        << "Shared 1 frame with HOST";
    QTest::newRow("a dropped connection is sent again in order")
        << Script{200, kDrop, kDrop, kDrop, 200} << 3 << 0 << QList<int>{0, 1, 1, 1, 1, 2}
        << QList<int>{3, 0, 0}
        << QStringList{"SiDS server HOST closed the connection without an answer - retrying in 1 s",
                       "SiDS server HOST answers again"}
        << QStringList{"Shared 1 frame with HOST; closed the connection without an answer - "
                       "retrying in 1 s"}
        << "Shared 3 frames with HOST";
    QTest::newRow("a refusal stays in the status after frames taken")
        << Script{400, 200, 400} << 3 << 0 << QList<int>{0, 1, 2} << QList<int>{1, 2, 0}
        << QStringList{"SiDS server HOST refused a frame: bad frame"}
        << QStringList{"SiDS server HOST refused 1 frame: bad frame",
                       "Shared 1 frame with HOST; refused 1 frame: bad frame"}
        << "Shared 1 frame with HOST; refused 2 frames: bad frame";
    QTest::newRow("a frame out of tries fails with the frames behind it")
        << Script{503, 503} << 3 << 2 << QList<int>{0, 0} << QList<int>{0, 0, 3}
        << QStringList{"SiDS server HOST answered 503 busy - retrying in 1 s",
                       "SiDS server HOST answered 503 busy - gave up 3 frames"}
        << QStringList{"SiDS server HOST answered 503 busy - retrying in 1 s"}
        << "SiDS server HOST answered 503 busy - gave up 3 frames";
    QTest::newRow("only a few kinds of refusal are kept and said")
        << Script{Reply(400, "one"),
                  Reply(400, "two"),
                  Reply(400, "three"),
                  Reply(400, "four"),
                  Reply(400, "five"),
                  Reply(400, "six"),
                  200,
                  Reply(400, "one")}
        << 8 << 0 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7} << QList<int>{1, 7, 0}
        << QStringList{"SiDS server HOST refused a frame: one",
                       "SiDS server HOST refused a frame: two",
                       "SiDS server HOST refused a frame: three",
                       "SiDS server HOST refused a frame: four",
                       "SiDS server HOST refused a frame: five (further kinds of refusal are "
                       "counted, not said)"}
        << QStringList{"SiDS server HOST refused 6 frames, the last: six"}
        << "Shared 1 frame with HOST; refused 7 frames, the last: one";
    QTest::newRow("a server's text loses control and format characters")
        << Script{Reply(400,
                        "\xE2\x80\xAE"
                        "evil\xE2\x80\x8B text\x1B[2J\r\nline\xE2\x81\xA6 two\t!\x07")}
        << 1 << 0 << QList<int>{0} << QList<int>{0, 1, 0}
        << QStringList{"SiDS server HOST refused a frame: evil text[2J line two !"} << QStringList{}
        << "SiDS server HOST refused 1 frame: evil text[2J line two !";
    QTest::newRow("a redirect is refused and says where it points")
        << Script{Reply(301, "see there", "Location: https://op:pw@new.example.org/api/\r\n"),
                  Reply(302, {}, "Location: /elsewhere/\r\n")}
        << 2 << 0 << QList<int>{0, 1} << QList<int>{0, 2, 0}
        << QStringList{"SiDS server HOST refused a frame: moved to https://new.example.org/api/ "
                       "(HTTP 301)",
                       "SiDS server HOST refused a frame: moved to http://HOST/elsewhere/ "
                       "(HTTP 302)"}
        << QStringList{}
        << "SiDS server HOST refused 2 frames, the last: moved to http://HOST/elsewhere/ (HTTP "
           "302)";
}

void ShareTest::AnswersDecideWhatIsSentAgain() {
    QFETCH(Script, script);
    QFETCH(int, frames);
    QFETCH(int, maxAttempts);
    QFETCH(QList<int>, order);
    QFETCH(QList<int>, counts);
    QFETCH(QStringList, said);
    QFETCH(QStringList, statuses);
    QFETCH(QString, finally);

    SidsServer server(script);
    QVERIFY(server.Listen());
    const auto filled = [&server](QString text) {
        return text.replace(QStringLiteral("HOST"), server.Host());
    };
    SenderOptions options = FastOptions();
    options.maxAttempts = maxAttempts;
    options.failRestWithFrame = maxAttempts > 0;
    SidsSender sender(SettingsFor(server), options);
    QStringList shown;
    QStringList saidLines;
    connect(&sender, &SidsSender::StatusChanged, this, [&shown](const QString& t) { shown << t; });
    connect(&sender, &SidsSender::Said, this, [&saidLines](const QString& t) { saidLines << t; });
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
    QCOMPARE(sender.StatusText(), filled(finally));
    // The signals come from the sender's thread, a little after its counts.
    QStringList expectedSaid;
    for (const QString& line : said) {
        expectedSaid << filled(line);
    }
    QTRY_COMPARE(saidLines, expectedSaid);
    QTRY_COMPARE(shown.last(), filled(finally));
    for (const QString& text : statuses) {
        QVERIFY2(shown.contains(filled(text)),
                 qPrintable(filled(text) + " not in " + shown.join(" | ")));
    }
}

void ShareTest::NetworkFailuresAreSaidAsWhatTheyAre_data() {
    QTest::addColumn<QString>("server");  // how the frame's server fails
    QTest::addColumn<QString>("trouble");
    QTest::newRow("nothing listens") << "closed port"
                                     << "refused the connection";
    QTest::newRow("no answer in time") << "held"
                                       << "did not answer within 1 s";
    QTest::newRow("no address for its name") << "unknown name"
                                             << "not found (DNS lookup failed)";
    QTest::newRow("plain text where TLS was expected") << "not TLS"
                                                       << "failed the TLS handshake: ";
}

void ShareTest::NetworkFailuresAreSaidAsWhatTheyAre() {
    QFETCH(QString, server);
    QFETCH(QString, trouble);
    SidsServer sids;
    QVERIFY(sids.Listen());
    SidsSettings settings = SettingsFor(sids);
    QTcpServer plain;  // answers in plain text at once
    if (server == "closed port") {
        QTcpServer gone;
        QVERIFY(gone.listen(QHostAddress::LocalHost, 0));
        settings.url.setPort(gone.serverPort());
    } else if (server == "held") {
        sids.Hold();
    } else if (server == "unknown name") {
        settings.url.setHost(QStringLiteral("sids.veltara.invalid"));
    } else {
        QVERIFY(plain.listen(QHostAddress::LocalHost, 0));
        connect(&plain, &QTcpServer::newConnection, this, [&plain] {
            QTcpSocket* socket = plain.nextPendingConnection();
            socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
            socket->disconnectFromHost();
        });
        settings.url = QUrl(QStringLiteral("https://127.0.0.1:%1/api/").arg(plain.serverPort()));
    }
    SenderOptions options = FastOptions();
    options.timeoutMs = 300;
    options.maxAttempts = 1;
    SidsSender sender(settings, options);
    QStringList saidLines;
    connect(&sender, &SidsSender::Said, this, [&saidLines](const QString& t) { saidLines << t; });
    sender.Enqueue(Frame(0), 1773648570000);
    QTRY_COMPARE_WITH_TIMEOUT(sender.Counts().failed, std::uint64_t{1}, 20000);
    const QString expected =
        QStringLiteral("SiDS server %1 %2").arg(veltara::share::ServerName(settings.url), trouble);
    const QString status = sender.StatusText();
    QVERIFY2(status.startsWith(expected) && status.endsWith(QStringLiteral(" - gave up 1 frame")),
             qPrintable(status));
    QTRY_COMPARE(saidLines.size(), 1);
    QCOMPARE(saidLines.front(), status);
    QVERIFY2(!status.contains(QStringLiteral("unreachable")), qPrintable(status));
}

// However large an answer, the sender reads a little of it and ends the request.
void ShareTest::AHugeAnswerIsReadOnlyInPart() {
    SidsServer server({Reply::Endless(200), Reply::Endless(400), 200});
    QVERIFY(server.Listen());
    SidsSender sender(SettingsFor(server), FastOptions());
    for (int k = 0; k < 3; ++k) {
        sender.Enqueue(Frame(k), 1773648570000 + k);
    }
    QTRY_COMPARE_WITH_TIMEOUT(sender.Counts().pending, std::uint64_t{0}, 20000);
    QCOMPARE(sender.Counts().sent, std::uint64_t{2});
    QCOMPARE(sender.Counts().refused, std::uint64_t{1});
    QTRY_COMPARE(server.EndlessClosed(), 2);
    // Ended long before the gigabyte announced: what the test's server queued meanwhile depends
    // on how fast this machine runs (a sanitizer build queues a few hundred megabytes).
    QVERIFY2(server.EndlessWritten() < 640 * 1024 * 1024,
             qPrintable(QString::number(server.EndlessWritten())));
    const QString text = sender.State().lastRefusal;
    QCOMPARE(text, QString(200, u'x') + QStringLiteral("..."));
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

// A sender's worker starts its network loop a moment after the sender is made: a frame queued
// in that moment is sent all the same, and a sender that goes before or just after its loop
// started ends at once instead of waiting for a loop that never hears of its end.
void ShareTest::SendersThatEndAtOnceEndCleanly() {
    SidsServer server;
    QVERIFY(server.Listen());
    QElapsedTimer ending;
    ending.start();
    for (int k = 0; k < 20; ++k) {
        SidsSender sender(SettingsFor(server), FastOptions());
        if (k % 2 == 1) {
            sender.Enqueue(Frame(k), 1773648570000 + k);
        }
    }
    QVERIFY2(ending.elapsed() < 5000, qPrintable(QString::number(ending.elapsed())));
    SidsSender sender(SettingsFor(server), FastOptions());
    sender.Enqueue(Frame(0), 1773648570000);
    QTRY_COMPARE(sender.Counts().sent, std::uint64_t{1});
    QVERIFY(server.FramesSeen().contains(FrameHex(0)));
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
    // Every stamp form gives the SiDS server the time the chart and the archive give it.
    for (const veltara::testing::StampForm& form : veltara::testing::kStampForms) {
        QVERIFY2(ReceptionTimeOf(form.stamp) == form.milliseconds, form.name);
    }
    QCOMPARE(IsoTimeText(-1), QStringLiteral("1969-12-31T23:59:59.999Z"));
    // The password of a URL is never shown.
    QCOMPARE(ShownUrl(QUrl(QStringLiteral("https://op:secret@db.example.org/api/"))),
             QStringLiteral("https://db.example.org/api/"));
}

void ShareTest::ServerTextsFitOneLine() {
    using veltara::share::OneLineText;
    // Bidirectional override and isolate, zero-width space and joiner, escape, bell, tab, CR LF.
    QCOMPARE(OneLineText(QString::fromUtf8("\xE2\x80\xAE"
                                           "a\xE2\x81\xA6\xE2\x80\x8B"
                                           "b\xE2\x80\x8D\x1B[0m\x07\tc\r\n  d  ")),
             QStringLiteral("ab[0m c d"));
    // Characters beyond the first plane are kept and cut whole.
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
    QCOMPARE(OneLineText(smile + smile + smile, 2), smile + smile + QStringLiteral("..."));
    QCOMPARE(OneLineText(QStringLiteral("abc"), 3), QStringLiteral("abc"));
    QCOMPARE(OneLineText(QStringLiteral("ab   cd"), 3), QStringLiteral("ab..."));
    QCOMPARE(OneLineText(QString(300, u' ') + QStringLiteral("late")), QStringLiteral("late"));
}

void ShareTest::ShareSendsAPastPassAndSumsItUp() {
    SidsServer server({200, 400, Reply(500, "database down"), 200});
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
    for (const QString& line :
         {QStringLiteral("SiDS server %1 refused a frame: bad frame"),
          QStringLiteral("SiDS server %1 answered 500 database down - retrying in 1 s"),
          QStringLiteral("SiDS server %1 answers again")}) {
        QVERIFY2(
            run.err.contains(QStringLiteral("veltara-tlm: ") + line.arg(server.Host()) + u'\n'),
            qPrintable(run.err));
    }
    QVERIFY2(!run.err.contains(QStringLiteral("unreachable")), qPrintable(run.err));
    QVERIFY2(!run.err.contains(QStringLiteral("Shared ")), qPrintable(run.err));
    QCOMPARE(server.Requests().size(), std::size_t{4});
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
    for (const std::size_t k :
         {std::size_t{2}, std::size_t{3}}) {  // answered 500, then tried again
        QCOMPARE(server.Requests()[k].Field("frame"), Hex(Ax25(second.Raw())));
        QCOMPARE(server.Requests()[k].Field("timestamp"),
                 QStringLiteral("2026-03-16T08:09:41.005Z"));
    }

    // All taken: status 0.
    const Run again = Tlm({"share", capture}, config.Environment());
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(server.Requests().size(), std::size_t{7});
    QCOMPARE(server.Requests()[4].Field("noradID"), QStringLiteral("99999"));
}

// A capture of a time stamp and n telemetry frames.
QString CaptureOf(const QTemporaryDir& dir, int n) {
    const QString capture = dir.filePath(QStringLiteral("pass.kss"));
    fb::Bytes bytes = fb::Kiss(fb::TimeStampFrame("2026-03-16 08:09:30.250 UTC"));
    for (int k = 0; k < n; ++k) {
        fb::TelemetryFrame frame;
        frame.Put32(19, static_cast<std::uint32_t>(k));
        const fb::Bytes kissed = frame.Kissed();
        bytes.insert(bytes.end(), kissed.begin(), kissed.end());
    }
    fb::WriteFile(capture.toStdString(), bytes);
    return capture;
}

void ShareTest::ShareWritesItsProgressToALogEveryFewSeconds() {
    SidsServer server({}, 150);  // 20 frames: about 3 s
    QVERIFY(server.Listen());
    const UserConfig config(ConfFor(server));
    QTemporaryDir dir;
    const Run run = Tlm({"share", CaptureOf(dir, 20)}, config.Environment());
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains(QStringLiteral("  sent:     20\n")), qPrintable(run.out));
    static const QRegularExpression kProgress(
        QStringLiteral("^veltara-tlm: sharing: (\\d+) of 20 frames answered$"),
        QRegularExpression::MultilineOption);
    const auto match = kProgress.match(run.err);
    QVERIFY2(match.hasMatch(), qPrintable(run.err));
    QVERIFY(match.captured(1).toInt() > 0);
    QVERIFY2(!run.err.contains(QStringLiteral("Shared ")), qPrintable(run.err));
    QVERIFY2(!run.err.contains(u'\r'), qPrintable(run.err));
}

// On a terminal the progress line is redrawn in place and steps aside for a line said.
void ShareTest::ShareRedrawsItsProgressOnATerminal() {
    if (QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty()) {
        QSKIP("no script(1) to give the command a terminal");
    }
    SidsServer server({200, 200, 400, 200}, 250);
    QVERIFY(server.Listen());
    const UserConfig config(ConfFor(server));
    QTemporaryDir dir;
    QProcess process;
    process.setProcessEnvironment(config.Environment());
    process.start(
        QStringLiteral("script"),
        {QStringLiteral("-qec"),
         QStringLiteral("%1 share %2").arg(QStringLiteral(VELTARA_TLM), CaptureOf(dir, 4)),
         QStringLiteral("/dev/null")});
    QVERIFY(process.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 60000));
    QString raw = QString::fromUtf8(process.readAllStandardOutput());
    QVERIFY2(raw.contains(QStringLiteral("\rsharing: ")), qPrintable(raw));
    // What the terminal shows: of each line, what was written after its last carriage return.
    raw.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList shown;
    for (const QString& line : raw.split(u'\n')) {
        shown << line.mid(line.lastIndexOf(u'\r') + 1).trimmed();
    }
    QVERIFY2(shown.contains(QStringLiteral("veltara-tlm: SiDS server %1 refused a frame: bad frame")
                                .arg(server.Host())),
             qPrintable(shown.join(u'\n')));
    QVERIFY2(shown.contains(QStringLiteral("sharing: 4 of 4 frames answered")),
             qPrintable(shown.join(u'\n')));
    QVERIFY2(shown.contains(QStringLiteral("sent:     3")), qPrintable(shown.join(u'\n')));
    for (const QString& line : shown) {
        QVERIFY2(!line.contains(QStringLiteral("Shared ")), qPrintable(line));
    }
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
    SidsServer sids({Reply(500, "database down"), 200, 400});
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
    QVERIFY2(run.err.contains(QStringLiteral("2 sent, 1 refused, 0 failed, 0 dropped, 0 unsent")),
             qPrintable(run.err));
    for (const QString& line :
         {QStringLiteral("SiDS server %1 answered 500 database down - retrying in 1 s"),
          QStringLiteral("SiDS server %1 answers again"),
          QStringLiteral("SiDS server %1 refused a frame: bad frame")}) {
        QVERIFY2(run.err.contains(QStringLiteral("veltara-tlm: ") + line.arg(sids.Host()) + u'\n'),
                 qPrintable(run.err));
    }
    QCOMPARE(sids.FramesSeen(), (QStringList{Hex(Ax25(first.Raw())), Hex(Ax25(first.Raw())),
                                             Hex(Ax25(other.Raw())), Hex(Ax25(second.Raw()))}));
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
    SidsServer sids({503, 200, 400, 200});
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
    fb::TelemetryFrame third;
    third.Put32(19, 300);
    modem->write(Q(fb::Concat({first.Kissed(), other.Kissed(), third.Kissed()})));
    // The sharing place of the status line: short, the sender's words in its tooltip. A 503 is
    // said until the frame goes through; a refusal stays for the session.
    const auto* sharing =
        form.Elements().statusLine->findChild<veltara::ui::StatusPlace*>(QStringLiteral("SharingPlace"));
    QVERIFY(sharing != nullptr);
    QTRY_COMPARE(sharing->text(), QStringLiteral("SiDS retrying"));
    QVERIFY2(
        sharing->toolTip().contains(
            QStringLiteral("SiDS server %1 answered 503 busy - retrying in 1 s").arg(sids.Host())),
        qPrintable(sharing->toolTip()));
    QCOMPARE(sharing->CurrentLook(), veltara::ui::StatusPlace::Look::Warning);
    QTRY_COMPARE_WITH_TIMEOUT(sids.Requests().size(), std::size_t{4}, 10000);
    QCOMPARE(sids.FramesSeen(), (QStringList{Hex(Ax25(first.Raw())), Hex(Ax25(first.Raw())),
                                             Hex(Ax25(other.Raw())), Hex(Ax25(third.Raw()))}));
    QTRY_COMPARE(sharing->text(), QStringLiteral("SiDS 1 refused"));
    // The third frame's answer may be taken in after its request was counted.
    QTRY_VERIFY2(
        sharing->toolTip().startsWith(
            QStringLiteral("Shared 2 frames with %1; refused 1 frame: bad frame").arg(sids.Host())),
        qPrintable(sharing->toolTip()));
    QCOMPARE(sharing->CurrentLook(), veltara::ui::StatusPlace::Look::Warning);
    QCOMPARE(form.Store().RecordCount(), std::size_t{2});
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
    QCOMPARE(form.Elements().statusLine->text(),
             QStringLiteral("Nothing is shared with the SiDS server: NORAD_ID is missing"));
}

QTEST_MAIN(ShareTest)
#include "share_test.moc"
