// The window during a live pass and while it follows a growing capture: records shown as they
// arrive, the view that follows the newest record only from the last one, the status texts,
// reconnection, the capture log that gives the same records when opened, CSV during the pass.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#if defined(Q_OS_LINUX)
#include <sys/mount.h>
#endif

#include "live/archive_writer.h"
#include "live/live_session.h"
#include "tests/support/form1_load.h"
#include "tests/support/frame_builder.h"
#include "tests/support/record_texts.h"
#include "ui/export_actions.h"
#include "ui/form1.h"
#include "ui/hex_log_model.h"
#include "ui/live_controller.h"
#include "ui/status_line.h"

using veltara::testing::LoadAndWait;
using veltara::testing::Records;
using veltara::testing::WaitForCsv;
using veltara::testing::WaitForLoad;
using veltara::testing::WaitForDialogToClose;
using veltara::ui::Form1;
namespace fb = veltara::testing;

namespace {

QByteArray Telemetry(std::uint16_t solarV3) {
    const fb::Bytes bytes = fb::TelemetryFrame().Put16(28, solarV3).Put8(30, 0xC0).Kissed();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

QByteArray NotTelemetry() {
    const fb::Bytes bytes = fb::TelemetryFrame().Put8(18, 0x11).Kissed();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

// The health's "now", put forward by the test.
struct FakeClock {
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    veltara::ui::LiveController::Clock Get() {
        return [this] { return now; };
    }
};

// The status line of a connected pass; the link's health has a place of its own.
QString ConnectedText(const QString& peer, int frames, int records, int rejected,
                      const QString& log) {
    return QStringLiteral("Connected to %1 - %2 frames, %3 records, %4 rejected - %5")
        .arg(peer)
        .arg(frames)
        .arg(records)
        .arg(rejected)
        .arg(QFileInfo(log).fileName());
}

// A place of the status line: "LinkPlace", "ArchivePlace", "SharingPlace", "LimitsPlace".
const veltara::ui::StatusPlace& Place(const Form1& form, const char* name) {
    const auto* place =
        form.Elements().statusLine->findChild<veltara::ui::StatusPlace*>(QString::fromLatin1(name));
    if (place == nullptr) {
        qFatal("no status place %s", name);
    }
    return *place;
}

// A program folder whose conf.ini puts the live logs into "logs".
class Program {
  public:
    Program() {
        QFile conf(dir.filePath(QStringLiteral("conf.ini")));
        if (conf.open(QIODevice::WriteOnly)) {
            conf.write("LOG_PATH = logs\n");
        }
    }
    QString Logs() const { return dir.filePath(QStringLiteral("logs")); }
    QTemporaryDir dir;
};

// Answers the next message box with button.
// The box's title goes to title, when given.
void AnswerNextMessageBox(QMessageBox::StandardButton button, QString* title = nullptr) {
    QTimer::singleShot(0, [button, title] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            if (title != nullptr) {
                *title = box->windowTitle();
            }
            box->button(button)->click();
        }
    });
}

}  // namespace

class Form1LiveTest : public QObject {
    Q_OBJECT

  private slots:
    void StatusLineHoldsAMessageBeforeAStandingText_data();
    void StatusLineHoldsAMessageBeforeAStandingText();
    void LivePassIsShownLoggedAndReconnected();
    void OpenWhileConnectedAsksFirst();
    void AFirstConnectionThatFailsIsRetried_data();
    void AFirstConnectionThatFailsIsRetried();
    void HealthLineSaysWhenTheLastFrameCame();
    void QuittingDuringAPassAsksFirst();
    void ConnectDialogRemembersHostAndPort();
    void FollowLastFileDecodesWhatIsAppended();
    void AFollowedFileReplacedDuringAnExportIsLoadedAgainAfterIt();
    void AnExportKeepsItsRecordsWhenAPassStartsUnderIt();
    void AFullLogStaysSaidUntilDisconnect();
    void EveryLiveStateKeepsItsPlaceWhole_data();
    void EveryLiveStateKeepsItsPlaceWhole();
    void AnArchiveThatStopsAnsweringIsSaidInItsPlace();
    void APassInAFreshWindowChartsSolarV3_data();
    void APassInAFreshWindowChartsSolarV3();
    void AConnectionThatBringsNothingLeavesNoLog_data();
    void AConnectionThatBringsNothingLeavesNoLog();
};

void Form1LiveTest::StatusLineHoldsAMessageBeforeAStandingText_data() {
    QTest::addColumn<bool>("hold");
    QTest::newRow("a message during a pass") << true;
    QTest::newRow("a message with nothing live") << false;
}

// A pass redraws its status every second: a message shown during it stays readable a moment;
// one shown with nothing live is replaced at once.
void Form1LiveTest::StatusLineHoldsAMessageBeforeAStandingText() {
    QFETCH(bool, hold);
    veltara::ui::StatusLine line;
    QVERIFY(line.ShowStanding(QStringLiteral("Connected"), veltara::ui::StatusLine::Look::Plain, {},
                              Qt::ElideRight));
    line.ShowMessage(QStringLiteral("The archive could not be written"), hold);
    const bool shown =
        line.ShowStanding(QStringLiteral("Connected, 12 frames"),
                          veltara::ui::StatusLine::Look::Warning, {}, Qt::ElideRight);
    QCOMPARE(shown, !hold);
    QCOMPARE(line.text(), hold ? QStringLiteral("The archive could not be written")
                               : QStringLiteral("Connected, 12 frames"));
    QCOMPARE(line.CurrentLook(),
             hold ? veltara::ui::StatusLine::Look::Plain : veltara::ui::StatusLine::Look::Warning);
}

void Form1LiveTest::LivePassIsShownLoggedAndReconnected() {
    Program program;
    Form1 form(program.dir.path());
    QVERIFY(form.Elements().connectAction->text() == QStringLiteral("Connect to TNC..."));
    QVERIFY(!form.Elements().disconnectAction->isEnabled());
    // The frame log lists the stamps that the session puts before frames too.
    form.Elements().showAllFrames->setChecked(true);

    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    const QString peer = QStringLiteral("127.0.0.1:%1").arg(server.serverPort());
    FakeClock clock;
    form.LivePass().SetClock(clock.Get());
    form.LivePass().ConnectTo(QStringLiteral("127.0.0.1"), server.serverPort());
    QVERIFY(form.LivePass().Session() != nullptr);
    QVERIFY(form.Elements().disconnectAction->isEnabled());
    const QString log = form.LivePass().Session()->LogPath();
    QTRY_VERIFY(server.hasPendingConnections());
    QTcpSocket* modem = server.nextPendingConnection();

    const auto& e = form.Elements();
    modem->write(Telemetry(1) + Telemetry(2) + Telemetry(3));
    QTRY_COMPARE(e.recordCounter->text(), QStringLiteral("#3 / 3"));
    QCOMPARE(form.Store().RecordCount(), std::size_t{3});
    QCOMPARE(e.statusLine->text(), ConnectedText(peer, 3, 3, 0, log));
    const auto& link = Place(form, "LinkPlace");
    QVERIFY(!link.isHidden());
    QCOMPARE(link.text(), QStringLiteral("3/min, 0 s ago"));
    QVERIFY2(link.toolTip().startsWith(QStringLiteral("Connected to %1 - last frame 0 s ago, 3 "
                                                      "frames/min\nCapture log: ")
                                           .arg(peer)),
             qPrintable(link.toolTip()));
    QCOMPARE(e.recordScroll->value(), 3);
    QCOMPARE(form.HexLog()->rowCount(), 6);

    // Scrolled back, the view stays and only the counter grows.
    e.recordScroll->setValue(1);
    modem->write(Telemetry(4) + Telemetry(5));
    QTRY_COMPARE(e.recordCounter->text(), QStringLiteral("#1 / 5"));
    QCOMPARE(e.recordScroll->value(), 1);
    // Back at the last record, it follows again.
    e.recordScroll->setValue(5);
    modem->write(Telemetry(6));
    QTRY_COMPARE(e.recordCounter->text(), QStringLiteral("#6 / 6"));
    QCOMPARE(e.recordScroll->value(), 6);

    // A drop mid-frame: the records so far stay, the link retries.
    modem->write(Telemetry(7).left(40));
    modem->flush();
    modem->disconnectFromHost();
    const QString lost =
        QStringLiteral("Connection lost (the peer closed the connection) - retrying in 1 s");
    QTRY_COMPARE(e.statusLine->text(), lost);
    // The link's place says it until the link is up again, whatever the line says meanwhile.
    QCOMPARE(link.text(), QStringLiteral("Link lost"));
    QCOMPARE(link.toolTip(), lost);
    QCOMPARE(link.CurrentLook(), veltara::ui::StatusPlace::Look::Warning);
    QCOMPARE(form.Store().RecordCount(), std::size_t{6});
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), 10000);
    modem = server.nextPendingConnection();
    modem->write(Telemetry(8));
    QTRY_COMPARE(e.statusLine->text(), ConnectedText(peer, 7, 7, 0, log));
    QCOMPARE(link.text(), QStringLiteral("7/min, 0 s ago"));
    QCOMPARE(link.CurrentLook(), veltara::ui::StatusPlace::Look::Plain);
    QCOMPARE(form.Store().RecordCount(), std::size_t{7});

    // Write CSV File covers the records so far, beside the log.
    QVERIFY(log.startsWith(program.Logs() + u'/'));
    QVERIFY(QFileInfo(log).fileName().startsWith(QStringLiteral("veltara_live_")));
    form.Exports().WriteCsv();
    QVERIFY(WaitForCsv(form));
    QFile csv(log.left(log.size() - 3) + QStringLiteral("csv"));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QCOMPARE(csv.readAll().count('\n'), 8);  // header and 7 records

    const auto live = Records(form.Store());
    form.LivePass().Disconnect();
    QVERIFY(form.LivePass().Session() == nullptr);
    QCOMPARE(e.statusLine->text(),
             QStringLiteral("Disconnected from %1 - 7 frames, 7 records").arg(peer));
    QVERIFY(link.text().isEmpty() && link.isHidden());
    // Opening the log gives the records of the pass, time stamps included.
    QVERIFY(LoadAndWait(form, {log}));
    QCOMPARE(form.Store().RecordCount(), std::size_t{7});
    QVERIFY(Records(form.Store()) == live);
    QVERIFY(!live.front().starts_with("|"));  // every record has its reception time
}

void Form1LiveTest::OpenWhileConnectedAsksFirst() {
    Program program;
    QTemporaryDir captures;
    const QString capture = captures.filePath(QStringLiteral("c.kss"));
    QFile file(capture);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(Telemetry(1));
    file.close();

    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    Form1 form(program.dir.path());
    form.LivePass().ConnectTo(QStringLiteral("127.0.0.1"), server.serverPort());
    QTRY_VERIFY(server.hasPendingConnections());

    // The question is asked without waiting for it: the command returns with the session
    // still there, and the answer is taken up when the box closes.
    QString asked;
    AnswerNextMessageBox(QMessageBox::No, &asked);
    form.LoadCaptureFiles({capture});
    QVERIFY(form.LivePass().Session() != nullptr);
    QVERIFY(!form.IsLoading());
    QVERIFY(WaitForDialogToClose());
    QVERIFY(WaitForLoad(form));
    QCOMPARE(asked, QStringLiteral("Open"));
    QVERIFY(form.LivePass().Session() != nullptr);
    QCOMPARE(form.Store().RecordCount(), std::size_t{0});

    // Reload asks too: it would empty the store that the session decodes into.
    QTRY_VERIFY(!form.Elements().showAllFrames->isEnabled());
    AnswerNextMessageBox(QMessageBox::No, &asked);
    form.Elements().reload->trigger();
    QVERIFY(WaitForDialogToClose());
    QVERIFY(WaitForLoad(form));
    QCOMPARE(asked, QStringLiteral("Reload"));
    QVERIFY(form.LivePass().Session() != nullptr);

    // Yes ends the session, then the load asked for runs.
    asked.clear();
    AnswerNextMessageBox(QMessageBox::Yes, &asked);
    form.LoadCaptureFiles({capture});
    QVERIFY(form.LivePass().Session() != nullptr);
    QVERIFY(WaitForDialogToClose());
    QCOMPARE(asked, QStringLiteral("Open"));
    QVERIFY(WaitForLoad(form));
    QVERIFY(form.LivePass().Session() == nullptr);
    QCOMPARE(form.Store().RecordCount(), std::size_t{1});
    QVERIFY(form.Elements().showAllFrames->isEnabled());
}

// A window started before its modem: the first connection that fails is tried again every 2 s
// (not with the growing back-off of a lost one, which would miss the start of a pass), and the
// status says so. The modem that comes up later is connected
// by itself; Disconnect stops the tries, and no empty log is left behind.
void Form1LiveTest::AFirstConnectionThatFailsIsRetried_data() {
    QTest::addColumn<bool>("modemComesUp");
    QTest::newRow("the modem comes up") << true;
    QTest::newRow("Disconnect while retrying") << false;
}

void Form1LiveTest::AFirstConnectionThatFailsIsRetried() {
    QFETCH(bool, modemComesUp);
    Program program;
    quint16 port = 0;
    {
        QTcpServer closed;  // a local port that nothing listens on once it is closed
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        port = closed.serverPort();
    }
    Form1 form(program.dir.path());
    form.LivePass().ConnectTo(QStringLiteral("127.0.0.1"), port);
    QVERIFY(form.LivePass().Session() != nullptr);
    form.LivePass().Session()->Link().SetBackOffUnit(std::chrono::milliseconds(50));
    const QString log = form.LivePass().Session()->LogPath();
    const auto& status = *form.Elements().statusLine;
    const QString prefix = QStringLiteral("Cannot connect to 127.0.0.1:%1 (").arg(port);
    QTRY_VERIFY2(status.text().startsWith(prefix), qPrintable(status.text()));
    QVERIFY2(status.text().endsWith(QStringLiteral(") - retrying in 2 s")),
             qPrintable(status.text()));
    QCOMPARE(Place(form, "LinkPlace").text(), QStringLiteral("No link"));
    QCOMPARE(Place(form, "LinkPlace").CurrentLook(), veltara::ui::StatusPlace::Look::Warning);
    // However many tries fail, the next one is 2 s away.
    QSignalSpy tries(form.LivePass().Session(), &veltara::live::LiveSession::ConnectionLost);
    QTRY_VERIFY(tries.size() >= 5);
    for (const auto& next : tries) {
        QCOMPARE(next.at(0).toInt(), 2);
    }
    QVERIFY2(status.text().endsWith(QStringLiteral(") - retrying in 2 s")),
             qPrintable(status.text()));
    QVERIFY(form.LivePass().Session() != nullptr);
    QVERIFY(form.Elements().disconnectAction->isEnabled());

    if (!modemComesUp) {
        form.Elements().disconnectAction->trigger();
        QVERIFY(form.LivePass().Session() == nullptr);
        QCOMPARE(status.text(),
                 QStringLiteral("Disconnected from 127.0.0.1:%1 - 0 frames, 0 records; the "
                                "capture log %2 held nothing and was removed")
                     .arg(port)
                     .arg(QFileInfo(log).fileName()));
        QVERIFY(!QFileInfo::exists(log));
        QTest::qWait(300);  // no try after Disconnect brings anything back
        QVERIFY(form.LivePass().Session() == nullptr);
        return;
    }
    QTcpServer modem;
    QVERIFY(modem.listen(QHostAddress::LocalHost, port));
    QTRY_VERIFY_WITH_TIMEOUT(modem.hasPendingConnections(), 10000);
    QTcpSocket* socket = modem.nextPendingConnection();
    socket->write(Telemetry(1) + Telemetry(2));
    QTRY_COMPARE(form.Elements().recordCounter->text(), QStringLiteral("#2 / 2"));
    QVERIFY2(status.text().startsWith(QStringLiteral("Connected to 127.0.0.1:%1 - ").arg(port)) &&
                 status.text().contains(QStringLiteral(" - 2 frames, 2 records, 0 rejected - ")),
             qPrintable(status.text()));
    QCOMPARE(form.CurrentInputPath(), log);
    form.LivePass().Disconnect();
    QVERIFY(LoadAndWait(form, {log}));
    QCOMPARE(form.Store().RecordCount(), std::size_t{2});
}

// The health line of a pass: how long ago the last frame came (a warning look after a minute
// of silence), the frames of the last minute, the rejected frames, the log's name with its
// full path in the tooltip. The clock is the test's.
void Form1LiveTest::HealthLineSaysWhenTheLastFrameCame() {
    using std::chrono::seconds;
    using Look = veltara::ui::StatusPlace::Look;
    Program program;
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    const QString peer = QStringLiteral("127.0.0.1:%1").arg(server.serverPort());
    Form1 form(program.dir.path());
    FakeClock clock;
    auto& live = form.LivePass();
    live.SetClock(clock.Get());
    live.ConnectTo(QStringLiteral("127.0.0.1"), server.serverPort());
    const QString log = live.Session()->LogPath();
    QTRY_VERIFY(server.hasPendingConnections());
    QTcpSocket* modem = server.nextPendingConnection();
    const auto& status = *form.Elements().statusLine;
    const auto& link = Place(form, "LinkPlace");
    const auto health = [&](const QString& words) {
        return QStringLiteral("Connected to %1 - %2\nCapture log: %3")
            .arg(peer, words, QDir::toNativeSeparators(log));
    };
    QTRY_COMPARE(status.text(), ConnectedText(peer, 0, 0, 0, log));
    QVERIFY(
        status.toolTip().contains(QStringLiteral("Capture log: ") + QDir::toNativeSeparators(log)));
    QCOMPARE(link.text(), QStringLiteral("No frame yet"));
    QCOMPARE(link.toolTip(), health(QStringLiteral("no frame yet, 0 frames/min")));
    QCOMPARE(link.CurrentLook(), Look::Plain);
    // A connection that brings nothing for a minute looks like one that went quiet.
    clock.now += seconds(61);
    live.ShowSessionStatus();
    QCOMPARE(status.text(), ConnectedText(peer, 0, 0, 0, log));
    QCOMPARE(link.text(), QStringLiteral("No frame yet"));
    QCOMPARE(link.CurrentLook(), Look::Warning);
    QCOMPARE(status.CurrentLook(), veltara::ui::StatusLine::Look::Plain);

    struct Step {
        int afterSeconds;  // the clock put forward before the step
        QByteArray frames;
        int received;
        int records;
        int rejected;
        const char* health;
        const char* shortHealth;  // the place's own text
        Look look;
    };
    const std::vector<Step> steps{
        {0, Telemetry(1) + Telemetry(2) + NotTelemetry(), 3, 2, 1,
         "last frame 0 s ago, 3 frames/min", "3/min, 0 s ago", Look::Plain},
        {12, {}, 3, 2, 1, "last frame 12 s ago, 3 frames/min", "3/min, 12 s ago", Look::Plain},
        {18, Telemetry(3), 4, 3, 1, "last frame 0 s ago, 4 frames/min", "4/min, 0 s ago",
         Look::Plain},
        // The first three frames are a minute old or more now; a minute of silence is not yet
        // a warning, a second more is.
        {45, {}, 4, 3, 1, "last frame 45 s ago, 1 frames/min", "1/min, 45 s ago", Look::Plain},
        {15, {}, 4, 3, 1, "last frame 60 s ago, 0 frames/min", "0/min, 60 s ago", Look::Plain},
        {1, {}, 4, 3, 1, "last frame 61 s ago, 0 frames/min", "0/min, 61 s ago", Look::Warning},
        {600, {}, 4, 3, 1, "last frame 661 s ago, 0 frames/min", "0/min, 661 s ago", Look::Warning},
        {0, Telemetry(4), 5, 4, 1, "last frame 0 s ago, 1 frames/min", "1/min, 0 s ago",
         Look::Plain},
    };
    for (const Step& step : steps) {
        clock.now += seconds(step.afterSeconds);
        if (!step.frames.isEmpty()) {
            const int before = form.Elements().recordScroll->maximum();
            modem->write(step.frames);
            QTRY_VERIFY(live.Session()->ReceivedFrames() == static_cast<quint64>(step.received));
            QTRY_VERIFY(form.Elements().recordScroll->maximum() > before);
        }
        live.ShowSessionStatus();
        const QString expected =
            ConnectedText(peer, step.received, step.records, step.rejected, log);
        QVERIFY2(status.text() == expected, qPrintable(status.text() + u'|' + expected));
        QCOMPARE(link.text(), QString::fromLatin1(step.shortHealth));
        QCOMPARE(link.toolTip(), health(QString::fromLatin1(step.health)));
        QVERIFY2(link.CurrentLook() == step.look, step.health);
    }
    live.Disconnect();
    QCOMPARE(status.CurrentLook(), veltara::ui::StatusLine::Look::Plain);
    QVERIFY(link.isHidden());
}

// Ctrl+Q or closing the window during a pass asks first; No keeps the pass, Yes ends it with
// its log complete.
void Form1LiveTest::QuittingDuringAPassAsksFirst() {
    Program program;
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    Form1 form(program.dir.path());
    form.show();
    form.LivePass().ConnectTo(QStringLiteral("127.0.0.1"), server.serverPort());
    QTRY_VERIFY(server.hasPendingConnections());
    QTcpSocket* modem = server.nextPendingConnection();
    modem->write(Telemetry(1) + Telemetry(2));
    QTRY_COMPARE(form.Store().RecordCount(), std::size_t{2});
    const QString log = form.LivePass().Session()->LogPath();

    QString asked;
    AnswerNextMessageBox(QMessageBox::No, &asked);
    QVERIFY(!form.close());
    QVERIFY(WaitForDialogToClose());
    QCOMPARE(asked, QStringLiteral("Exit"));
    QVERIFY(form.isVisible());
    QVERIFY(form.LivePass().Session() != nullptr);

    modem->write(Telemetry(3));
    QTRY_COMPARE(form.Store().RecordCount(), std::size_t{3});
    const auto live = Records(form.Store());
    asked.clear();
    AnswerNextMessageBox(QMessageBox::Yes, &asked);
    form.Elements().exitAction->trigger();  // Ctrl+Q
    QVERIFY(form.isVisible());
    QVERIFY(WaitForDialogToClose());
    QCOMPARE(asked, QStringLiteral("Exit"));
    QVERIFY(!form.isVisible());
    QVERIFY(form.LivePass().Session() == nullptr);
    // What the pass showed is what its log gives.
    Form1 next(program.dir.path());
    QVERIFY(LoadAndWait(next, {log}));
    QVERIFY(Records(next.Store()) == live);
}

// Fills in the open "Connect to TNC" dialog (when host is not empty) or reads what it offers,
// then accepts it. False when no such dialog opened.
bool AnswerConnectDialog(const QString& host, int port, QString* shownHost, int* shownPort) {
    QDialog* dialog = nullptr;
    const bool opened = QTest::qWaitFor([&dialog] {
        dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        return dialog != nullptr && dialog->objectName() == QStringLiteral("ConnectToTnc");
    });
    if (!opened) {
        return false;
    }
    auto* hostBox = dialog->findChild<QLineEdit*>(QStringLiteral("TncHost"));
    auto* portBox = dialog->findChild<QSpinBox*>(QStringLiteral("TncPort"));
    if (hostBox == nullptr || portBox == nullptr) {
        dialog->reject();
        return false;
    }
    *shownHost = hostBox->text();
    *shownPort = portBox->value();
    if (!host.isEmpty()) {
        hostBox->setText(host);
        portBox->setValue(port);
    }
    dialog->accept();
    return true;
}

void Form1LiveTest::ConnectDialogRemembersHostAndPort() {
    QStandardPaths::setTestModeEnabled(true);  // settings go to a test folder
    QSettings().clear();
    Program program;
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QString shownHost;
    int shownPort = 0;
    {
        Form1 form(program.dir.path());
        // The menu entry returns with the dialog open: no second event loop waits in it.
        form.Elements().connectAction->trigger();
        QVERIFY(form.LivePass().Session() == nullptr);
        QVERIFY(AnswerConnectDialog(QStringLiteral("localhost"), server.serverPort(), &shownHost,
                                    &shownPort));
        QCOMPARE(shownHost, QStringLiteral("127.0.0.1"));
        QCOMPARE(shownPort, 8001);
        QVERIFY(form.LivePass().Session() != nullptr);
        QCOMPARE(form.LivePass().Session()->Peer(),
                 QStringLiteral("localhost:%1").arg(server.serverPort()));
        QTRY_VERIFY(server.hasPendingConnections());
        form.Elements().disconnectAction->trigger();
        QVERIFY(form.LivePass().Session() == nullptr);
    }
    Form1 next(program.dir.path());
    next.Elements().connectAction->trigger();
    QVERIFY(AnswerConnectDialog(QString(), 0, &shownHost, &shownPort));
    QCOMPARE(shownHost, QStringLiteral("localhost"));
    QCOMPARE(shownPort, static_cast<int>(server.serverPort()));
    next.LivePass().Disconnect();
    QSettings().clear();
}

void Form1LiveTest::FollowLastFileDecodesWhatIsAppended() {
    Program program;
    QTemporaryDir captures;
    const QString path = captures.filePath(QStringLiteral("growing.kss"));
    const QByteArray stream = Telemetry(1) + Telemetry(2) + Telemetry(3) + Telemetry(4);
    const qsizetype frame = Telemetry(1).size();
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(stream.left(frame + 10));  // the second frame cut off by the end
    file.flush();

    Form1 form(program.dir.path());
    QVERIFY(!form.Elements().followAction->isChecked());
    QVERIFY(LoadAndWait(form, {path}));
    QCOMPARE(form.Store().RecordCount(), std::size_t{1});
    form.Elements().followAction->trigger();
    QVERIFY(form.LivePass().IsFollowing());
    const auto& status = *form.Elements().statusLine;
    const QString native = QDir::toNativeSeparators(path);
    QCOMPARE(status.text(), QStringLiteral("Following %1 - 1 records").arg(native));

    file.write(stream.mid(frame + 10, frame));  // completes it, cuts the third
    file.flush();
    QTRY_COMPARE(form.Elements().recordCounter->text(), QStringLiteral("#2 / 2"));
    QCOMPARE(form.Elements().recordScroll->value(), 2);
    file.write(stream.mid(2 * frame + 10));
    file.flush();
    QTRY_COMPARE(form.Elements().recordCounter->text(), QStringLiteral("#4 / 4"));
    QTRY_COMPARE(status.text(), QStringLiteral("Following %1 - 4 records").arg(native));

    // Shrunk: loaded again from its start, and followed on.
    file.resize(0);
    file.seek(0);
    file.write(Telemetry(9));
    file.flush();
    QTRY_COMPARE(form.Store().RecordCount(), std::size_t{1});
    QTRY_VERIFY(form.LivePass().IsFollowing());
    file.write(Telemetry(10));
    file.flush();
    QTRY_COMPARE(form.Store().RecordCount(), std::size_t{2});

    form.Elements().followAction->trigger();
    QVERIFY(!form.LivePass().IsFollowing());
    QCOMPARE(status.text(), QStringLiteral("Stopped following %1").arg(native));
}

// The followed file is replaced while a CSV export reads the records: the load that follows it
// on is not dropped. It waits for the export (no load starts while one runs), says so, then
// loads the file again and follows on.
void Form1LiveTest::AFollowedFileReplacedDuringAnExportIsLoadedAgainAfterIt() {
    Program program;
    QTemporaryDir captures;
    const QString path = captures.filePath(QStringLiteral("growing.kss"));
    const QString native = QDir::toNativeSeparators(path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(Telemetry(1) + Telemetry(2) + Telemetry(3));
    file.flush();

    Form1 form(program.dir.path());
    QVERIFY(LoadAndWait(form, {path}));
    form.Elements().followAction->trigger();
    QVERIFY(form.LivePass().IsFollowing());

    // An export held open until the test lets it end.
    auto release = std::make_shared<std::atomic<bool>>(false);
    const QString csv = captures.filePath(QStringLiteral("held.csv"));
    form.Exports().WriteWith(csv, [release, csv](const veltara::decoding::RecordStore&,
                                                 const veltara::exports::CsvProgress& progress) {
        while (!release->load() && progress(0, 1)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return veltara::exports::ExportResult{true, csv, {}};
    });
    QVERIFY(form.Exports().Running());

    file.resize(0);
    file.seek(0);
    file.write(Telemetry(9));
    file.flush();
    const auto& status = *form.Elements().statusLine;
    // Said also while the export's progress comes in.
    const QString waits = native + QStringLiteral(
                                       " was replaced: it is loaded again and followed "
                                       "on when the CSV file has been written");
    QTRY_VERIFY2(status.text().endsWith(waits), qPrintable(status.text()));
    QVERIFY(!form.IsLoading());
    QCOMPARE(form.Store().RecordCount(), std::size_t{3});  // the export's records stay

    release->store(true);
    QVERIFY(WaitForCsv(form));
    QTRY_COMPARE(form.Store().RecordCount(), std::size_t{1});
    QVERIFY(WaitForLoad(form));
    QTRY_VERIFY(form.LivePass().IsFollowing());
    file.write(Telemetry(10));
    file.flush();
    QTRY_COMPARE(form.Store().RecordCount(), std::size_t{2});
    QVERIFY(form.Elements().followAction->isChecked());
}

// Write CSV File of a large load runs while Connect tries a modem that is not up yet; the modem
// comes up and the pass begins a load of its own. The export still writes every record of the
// load it was started on and says so, and the window takes every command afterwards.
void Form1LiveTest::AnExportKeepsItsRecordsWhenAPassStartsUnderIt() {
    constexpr int kRecords = 300000;
    Program program;
    QTemporaryDir captures;
    const QString capture = captures.filePath(QStringLiteral("large.kss"));
    {
        QFile file(capture);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(Telemetry(7).repeated(kRecords)) > 0);
    }
    quint16 port = 0;
    {
        QTcpServer closed;  // a local port that nothing listens on once it is closed
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        port = closed.serverPort();
    }
    // A failure's message box must not hold the test up.
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            box->reject();
        }
    });
    answerer.start(20);

    Form1 form(program.dir.path());
    QVERIFY(LoadAndWait(form, {capture}));
    QCOMPARE(form.RecordsShown(), std::size_t{kRecords});
    form.LivePass().ConnectTo(QStringLiteral("127.0.0.1"), port);
    QVERIFY(form.LivePass().Session() != nullptr);
    form.LivePass().Session()->Link().SetBackOffUnit(std::chrono::milliseconds(20));
    const auto& status = *form.Elements().statusLine;
    QTRY_VERIFY2(status.text().startsWith(QStringLiteral("Cannot connect to ")),
                 qPrintable(status.text()));

    // The export holds after its first rows until the pass has begun.
    auto gate = std::make_shared<std::atomic<bool>>(false);
    const QString csv = captures.filePath(QStringLiteral("large.csv"));
    form.Exports().WriteWith(csv, [gate, csv](const veltara::decoding::RecordStore& store,
                                              const veltara::exports::CsvProgress& progress) {
        return veltara::exports::WriteCsvFile(
            store, csv, '.', [gate, progress](std::size_t written, std::size_t total) {
                while (written > 0 && !gate->load()) {
                    if (!progress(written, total)) {
                        return false;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                return progress(written, total);
            });
    });
    QVERIFY(form.Exports().Running());

    QTcpServer modem;
    QVERIFY(modem.listen(QHostAddress::LocalHost, port));
    QTRY_VERIFY_WITH_TIMEOUT(modem.hasPendingConnections(), 10000);
    QTcpSocket* socket = modem.nextPendingConnection();
    socket->write(Telemetry(1) + Telemetry(2));
    QTRY_COMPARE(form.Elements().recordCounter->text(), QStringLiteral("#2 / 2"));
    QCOMPARE(form.Store().RecordCount(), std::size_t{2});

    gate->store(true);
    QVERIFY(WaitForCsv(form));
    QTRY_COMPARE(status.text(), csv + QStringLiteral(" has been written"));
    {
        QFile written(csv);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray text = written.readAll();
        QCOMPARE(text.count('\n'), kRecords + 1);  // the header and every record of the load
        // The last row is a record of the load as the first one is.
        const qsizetype afterHeader = text.indexOf('\n') + 1;
        const QByteArray firstRow =
            text.mid(afterHeader, text.indexOf('\n', afterHeader) + 1 - afterHeader);
        QVERIFY(firstRow.size() > 1);
        QVERIFY(text.endsWith(firstRow));
    }

    // Nothing stays refused: Write CSV File, Open and Reload.
    QVERIFY(form.Elements().writeCsvAction->isEnabled());
    form.LivePass().Disconnect();
    const QString log = form.CurrentInputPath();
    form.Exports().WriteCsv();
    QVERIFY(WaitForCsv(form));
    QCOMPARE(status.text(),
             veltara::exports::CsvFileFor(log) + QStringLiteral(" has been written"));
    QVERIFY(form.Elements().openAction->isEnabled());
    QVERIFY(LoadAndWait(form, {log}));
    QCOMPARE(form.Store().RecordCount(), std::size_t{2});
    QVERIFY(form.Elements().reload->isEnabled());
    form.Elements().reload->trigger();
    QVERIFY(form.IsLoading());
    QVERIFY(WaitForLoad(form));
    QCOMPARE(form.Store().RecordCount(), std::size_t{2});
    QCOMPARE(status.text(), log);
}

// The log folder fills up during a pass: the failure and its reason stay in the status line
// (not only for a moment), nothing is shown that the log lacks, and Disconnect says it again.
void Form1LiveTest::AFullLogStaysSaidUntilDisconnect() {
#if defined(Q_OS_LINUX)
    Program program;
    QVERIFY(QDir(program.dir.path()).mkdir(QStringLiteral("logs")));
    const QByteArray logs = QFile::encodeName(program.Logs());
    if (::mount("tmpfs", logs.constData(), "tmpfs", 0, "size=64k") != 0) {
        QSKIP("mounting a small tmpfs needs root");
    }
    struct Unmount {
        QByteArray path;
        ~Unmount() { ::umount(path.constData()); }
    } unmount{logs};
    {
        // Full but for two pages.
        QFile filler(program.Logs() + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        while (filler.write(QByteArray(4096, 'f')) == 4096) {
        }
        QVERIFY(filler.resize(filler.size() - 8192));
    }
    Form1 form(program.dir.path());
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QTimer pace;
    connect(&server, &QTcpServer::newConnection, this, [&] {
        QTcpSocket* modem = server.nextPendingConnection();
        connect(&pace, &QTimer::timeout, modem, [modem] {
            modem->write(Telemetry(1) + Telemetry(2) + Telemetry(3) + Telemetry(4));
        });
        pace.start(10);
    });
    form.LivePass().ConnectTo(QStringLiteral("127.0.0.1"), server.serverPort());
    QVERIFY(form.LivePass().Session() != nullptr);
    const QString log = form.LivePass().Session()->LogPath();
    const auto& status = *form.Elements().statusLine;
    const QString reason = QStringLiteral("No space left on device");
    QTRY_VERIFY_WITH_TIMEOUT(status.text().contains(reason), 10000);
    const std::size_t shown = form.Store().RecordCount();
    QVERIFY(shown > 0);
    QTest::qWait(4000);  // past the time that a passing message stays
    QVERIFY2(status.text().contains(QStringLiteral("could not be written: %1").arg(reason)),
             qPrintable(status.text()));
    QCOMPARE(form.Store().RecordCount(), shown);
    const auto live = Records(form.Store());
    pace.stop();
    form.LivePass().Disconnect();
    QVERIFY2(status.text().endsWith(QStringLiteral("; the capture log failed: %1").arg(reason)),
             qPrintable(status.text()));
    QVERIFY(LoadAndWait(form, {log}));
    QVERIFY(Records(form.Store()) == live);
#else
    QSKIP("needs a tmpfs");
#endif
}

// A SiDS server that refuses every frame: 400 "bad frame".
class RefusingServer : public QObject {
  public:
    RefusingServer() {
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, buffer] {
                    *buffer += socket->readAll();
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0) {
                        return;
                    }
                    const qsizetype at = buffer->toLower().indexOf("content-length:");
                    const qsizetype line = buffer->indexOf("\r\n", at);
                    const qsizetype length =
                        at < 0 ? 0 : buffer->mid(at + 15, line - at - 15).trimmed().toLongLong();
                    if (buffer->size() < end + 4 + length) {
                        return;
                    }
                    buffer->clear();
                    socket->write(
                        "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\n"
                        "Content-Length: 9\r\nConnection: close\r\n\r\nbad frame");
                    socket->disconnectFromHost();
                });
            }
        });
    }
    bool Listen() { return server_.listen(QHostAddress::LocalHost, 0); }
    quint16 Port() const { return server_.serverPort(); }

  private:
    QTcpServer server_;
};

// During a pass whose archive fails, whose frames the SiDS server refuses and whose Solar V3 is
// beyond its red limit, at the window's smallest width and at 1000 px: the link, the archive,
// sharing and the limit event each keep a place of the status line, their short texts whole and
// the long ones in their tooltips; a message in the line covers none of them.
void Form1LiveTest::EveryLiveStateKeepsItsPlaceWhole_data() {
    QTest::addColumn<int>("width");  // 0: the smallest
    QTest::newRow("smallest") << 0;
    QTest::newRow("1000 px") << 1000;
}

void Form1LiveTest::EveryLiveStateKeepsItsPlaceWhole() {
    using Look = veltara::ui::StatusPlace::Look;
    QFETCH(int, width);
    RefusingServer sids;
    QVERIFY(sids.Listen());
    Program program;
    {
        QFile conf(program.dir.filePath(QStringLiteral("conf.ini")));
        QVERIFY(conf.open(QIODevice::Append));
        conf.write(QStringLiteral("SIDS_URL = http://127.0.0.1:%1/api/telemetry/\n"
                                  "CALLSIGN = DL0VLT\nLATITUDE = 49.7\nLONGITUDE = 8.9\n"
                                  "NORAD_ID = 99999\nARCHIVE = archives/a.sqlite\n")
                       .arg(sids.Port())
                       .toUtf8());
        // A file where the archive's folder should be: the archive cannot be written.
        QFile blocker(program.dir.filePath(QStringLiteral("archives")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        QFile limits(program.dir.filePath(QStringLiteral("limits.ini")));
        QVERIFY(limits.open(QIODevice::WriteOnly));
        limits.write("Solar V3 = 0, 0, 100, 200\n");
    }
    QTcpServer modem;
    QVERIFY(modem.listen(QHostAddress::LocalHost, 0));
    Form1 form(program.dir.path());
    form.resize(width > 0 ? width : form.minimumSizeHint().width(), form.height());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    FakeClock clock;
    form.LivePass().SetClock(clock.Get());
    form.LivePass().ConnectTo(QStringLiteral("127.0.0.1"), modem.serverPort());
    QTRY_VERIFY(modem.hasPendingConnections());
    modem.nextPendingConnection()->write(Telemetry(50) + Telemetry(500) + Telemetry(600));
    const auto& e = form.Elements();
    QTRY_COMPARE(e.recordCounter->text(), QStringLiteral("#3 / 3"));

    const auto& link = Place(form, "LinkPlace");
    const auto& archive = Place(form, "ArchivePlace");
    const auto& sharing = Place(form, "SharingPlace");
    const auto& limits = Place(form, "LimitsPlace");
    QTRY_COMPARE(archive.text(), QStringLiteral("Archive failed"));
    QTRY_COMPARE_WITH_TIMEOUT(sharing.text(), QStringLiteral("SiDS 3 refused"), 10000);
    form.LivePass().ShowSessionStatus();
    QCOMPARE(link.text(), QStringLiteral("3/min, 0 s ago"));
    QCOMPARE(limits.text(), QStringLiteral("Solar V3 red-high"));
    QVERIFY2(archive.toolTip().startsWith(QStringLiteral("The archive could not be written: ")),
             qPrintable(archive.toolTip()));
    QVERIFY2(sharing.toolTip().contains(QStringLiteral("bad frame")),
             qPrintable(sharing.toolTip()));
    QVERIFY2(limits.toolTip().startsWith(QStringLiteral("Solar V3 red-high since ")),
             qPrintable(limits.toolTip()));
    QCOMPARE(link.CurrentLook(), Look::Plain);
    for (const auto* place : {&archive, &sharing, &limits}) {
        QCOMPARE(place->CurrentLook(), Look::Warning);
    }

    // At 1000 px every short text fits; at the smallest width the compact ones do.
    const bool wide = width > 0;
    QCOMPARE(archive.CompactText(), QStringLiteral("Archive!"));
    QCOMPARE(sharing.CompactText(), QStringLiteral("SiDS!"));
    QCOMPARE(limits.CompactText(), QStringLiteral("Limit!"));
    QCOMPARE(link.CompactText(), QStringLiteral("0 s ago"));
    const auto checkPlaces = [&] {
        const QRect line(e.statusLine->mapTo(&form, QPoint(0, 0)), e.statusLine->size());
        QVERIFY2(line.right() < form.width(), qPrintable(QString::number(line.right())));
        int left = line.right() + 1;
        for (const auto* place : {&limits, &sharing, &archive, &link}) {
            QVERIFY2(place->isVisible(), qPrintable(place->objectName()));
            // Whole: its short text, or its compact one where the line is too narrow for all.
            QCOMPARE(place->ShownText(), wide ? place->text() : place->CompactText());
            // Right to left, none over another, all within the line.
            const QRect at(place->mapTo(&form, QPoint(0, 0)), place->size());
            QVERIFY2(at.right() < left && at.left() >= line.left(),
                     qPrintable(place->objectName()));
            left = at.left();
        }
        QVERIFY2(left - line.left() >= 60, qPrintable(QString::number(left - line.left())));
    };
    checkPlaces();
    if (qEnvironmentVariableIsSet("VELTARA_LIVE_SHOT")) {
        QString path = qEnvironmentVariable("VELTARA_LIVE_SHOT");
        path.insert(path.lastIndexOf(u'.'), QStringLiteral("-places-%1").arg(form.width()));
        QVERIFY(form.grab().save(path));
    }
    // A message takes the line; the states stay in their places.
    form.Exports().WriteCsv();
    QVERIFY(WaitForCsv(form));
    QVERIFY2(e.statusLine->text().endsWith(QStringLiteral(" has been written")),
             qPrintable(e.statusLine->text()));
    checkPlaces();
    QCOMPARE(archive.text(), QStringLiteral("Archive failed"));
    QCOMPARE(sharing.text(), QStringLiteral("SiDS 3 refused"));
    form.LivePass().Disconnect();
    for (const auto* place : {&link, &archive, &sharing, &limits}) {
        QVERIFY(place->isHidden());
    }
}

// A PostgreSQL "server" that takes the connection and never answers: once the write has waited
// past the writer's limit (shortened here), the archive's place says it failed, with how long
// and how many frames wait in its tooltip.
void Form1LiveTest::AnArchiveThatStopsAnsweringIsSaidInItsPlace() {
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    Program program;
    {
        QFile conf(program.dir.filePath(QStringLiteral("conf.ini")));
        QVERIFY(conf.open(QIODevice::Append));
        conf.write(QStringLiteral("ARCHIVE = host=127.0.0.1 port=%1 dbname=mission user=op\n")
                       .arg(silent.serverPort())
                       .toUtf8());
    }
    QTcpServer modem;
    QVERIFY(modem.listen(QHostAddress::LocalHost, 0));
    Form1 form(program.dir.path());
    form.LivePass().ConnectTo(QStringLiteral("127.0.0.1"), modem.serverPort());
    auto* writer = form.LivePass().Session()->findChild<veltara::live::ArchiveWriter*>();
    QVERIFY(writer != nullptr);
    writer->SetStallLimit(std::chrono::milliseconds(300));
    QTRY_VERIFY(modem.hasPendingConnections());
    modem.nextPendingConnection()->write(Telemetry(1) + Telemetry(2));
    QTRY_COMPARE(form.Elements().recordCounter->text(), QStringLiteral("#2 / 2"));
    const auto& archive = Place(form, "ArchivePlace");
    QTRY_COMPARE_WITH_TIMEOUT(archive.text(), QStringLiteral("Archive failed"), 5000);
    QCOMPARE(archive.CurrentLook(), veltara::ui::StatusPlace::Look::Warning);
    QVERIFY2(archive.toolTip().startsWith(QStringLiteral("The archive has not answered for ")) &&
                 archive.toolTip().contains(QStringLiteral("; 2 frames of this pass wait")),
             qPrintable(archive.toolTip()));
    form.LivePass().Disconnect();
    silent.close();  // the writer's thread, left waiting, ends
}

// Connect in a window that has charted nothing yet charts field 5 as a load does, with its
// title and its selector marked; a quantity the operator chose before stays charted.
void Form1LiveTest::APassInAFreshWindowChartsSolarV3_data() {
    QTest::addColumn<int>("chosen");  // clicked before connecting; -1: none
    QTest::addColumn<int>("charted");
    QTest::newRow("nothing chosen") << -1 << 5;
    QTest::newRow("Batt Volt chosen") << 7 << 7;
}

void Form1LiveTest::APassInAFreshWindowChartsSolarV3() {
    QFETCH(int, chosen);
    QFETCH(int, charted);
    Program program;
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    Form1 form(program.dir.path());
    const auto& e = form.Elements();
    if (chosen >= 0) {
        e.fieldButtons[static_cast<std::size_t>(chosen)]->click();
    }
    form.LivePass().ConnectTo(QStringLiteral("127.0.0.1"), server.serverPort());
    QTRY_VERIFY(server.hasPendingConnections());
    server.nextPendingConnection()->write(Telemetry(1) + Telemetry(2));
    QTRY_COMPARE(e.recordCounter->text(), QStringLiteral("#2 / 2"));
    const auto index = static_cast<std::size_t>(charted);
    QCOMPARE(form.SelectedField(), charted);
    QVERIFY(e.fieldButtons[index]->isChecked());
    QTRY_VERIFY2(e.chartGroup->title().startsWith(e.fieldButtons[index]->text()),
                 qPrintable(e.chartGroup->title()));
    form.LivePass().Disconnect();
}

// A modem that is reached but sends nothing (a wrong port of the modem program, a pass that
// never came): the log that holds nothing goes when the session ends, and the status says so;
// a log with a frame in it stays.
void Form1LiveTest::AConnectionThatBringsNothingLeavesNoLog_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("nothing received") << QByteArray();
    QTest::newRow("a frame received") << Telemetry(1);
}

void Form1LiveTest::AConnectionThatBringsNothingLeavesNoLog() {
    QFETCH(QByteArray, sent);
    Program program;
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    const QString peer = QStringLiteral("127.0.0.1:%1").arg(server.serverPort());
    Form1 form(program.dir.path());
    form.LivePass().ConnectTo(QStringLiteral("127.0.0.1"), server.serverPort());
    const QString log = form.LivePass().Session()->LogPath();
    QTRY_VERIFY(server.hasPendingConnections());
    QTcpSocket* modem = server.nextPendingConnection();
    QTRY_VERIFY(form.LivePass().Session()->Link().IsConnected());
    if (!sent.isEmpty()) {
        modem->write(sent);
        QTRY_COMPARE(form.Store().RecordCount(), std::size_t{1});
    }
    form.LivePass().Disconnect();
    const auto& status = *form.Elements().statusLine;
    if (sent.isEmpty()) {
        QCOMPARE(status.text(),
                 QStringLiteral("Disconnected from %1 - 0 frames, 0 records; the capture log %2 "
                                "held nothing and was removed")
                     .arg(peer, QFileInfo(log).fileName()));
        QVERIFY(status.toolTip().contains(QDir::toNativeSeparators(log)));
        QVERIFY(!QFileInfo::exists(log));
        QVERIFY(QDir(program.Logs()).entryList(QDir::Files).isEmpty());
    } else {
        QCOMPARE(status.text(),
                 QStringLiteral("Disconnected from %1 - 1 frames, 1 records").arg(peer));
        QVERIFY(QFileInfo(log).size() > 0);
    }
}

QTEST_MAIN(Form1LiveTest)
#include "form1_live_test.moc"
