// The window against a real modem: started before Dire Wolf is, it tries again until the modem
// serves its KISS port, then shows the pass with the health of the link, and the records shown
// are those that its capture log gives. The health's clock is the test's.
//
// VELTARA_LIVE_SHOT=FILE.png saves a picture of the window with its health line.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPixmap>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>

#include "live/live_session.h"
#include "tests/live/direwolf_peer.h"
#include "tests/support/form1_load.h"
#include "tests/support/record_texts.h"
#include "ui/form1.h"
#include "ui/live_controller.h"
#include "ui/status_line.h"

using veltara::testing::DirewolfAudio;
using veltara::testing::DirewolfModem;
using veltara::testing::DirewolfPrograms;
using veltara::testing::FreePort;
using veltara::testing::kDirewolfPackets;
using veltara::testing::LoadAndWait;
using veltara::testing::Records;
using veltara::ui::Form1;

// Runs one live pass against a Dire Wolf modem that starts after the window, checking the retrying
// status, the link health at three clock readings, and that reloading the capture log gives the
// same records as the live ones.
class ModemWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void WindowStartedBeforeTheModemShowsThePassWithItsHealth();
};

// The order matters: the window connects first so that the failure with its retry note is seen,
// then the modem starts and must attach the retrying client before any audio is written, or the
// frames would be decoded with no client to receive them.
void ModemWindowTest::WindowStartedBeforeTheModemShowsThePassWithItsHealth() {
    const DirewolfPrograms programs;
    if (!programs.Found()) {
        QSKIP("direwolf or gen_packets is not installed (Debian package direwolf)");
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray samples = DirewolfAudio(programs, QDir(dir.path()));
    QVERIFY(samples.size() > 44);
    {
        // Puts the capture log in a logs subfolder of the temporary folder, so the log goes away
        // with it.
        QFile conf(dir.filePath(QStringLiteral("conf.ini")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("LOG_PATH = logs\n");
    }
    const quint16 port = FreePort();
    QVERIFY(port != 0);
    const QString peer = QStringLiteral("127.0.0.1:%1").arg(port);

    Form1 form(dir.path());
    form.resize(900, form.height());
    form.show();
    // The session reads this variable through SetClock, so the health's ages move only when the
    // loop below adds to now, never with the wall clock.
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    auto& live = form.LivePass();
    live.SetClock([&now] { return now; });
    live.ConnectTo(QStringLiteral("127.0.0.1"), port);
    QVERIFY(live.Session() != nullptr);
    // A back-off unit of 100 ms keeps the retries close together, so the modem's port is found
    // again well within the waits below.
    live.Session()->Link().SetBackOffUnit(std::chrono::milliseconds(100));
    const QString log = live.Session()->LogPath();
    const auto& status = *form.Elements().statusLine;
    // Nothing listens on the free port yet, so the first attempt fails and the status line shows
    // the failure and the coming retry.
    QTRY_VERIFY2(status.text().startsWith(QStringLiteral("Cannot connect to %1 (").arg(peer)),
                 qPrintable(status.text()));
    QVERIFY2(status.text().contains(QStringLiteral(") - retrying in ")), qPrintable(status.text()));

    DirewolfModem modem(programs, QDir(dir.path()), port);
    QVERIFY(modem.process.waitForStarted());
    QTRY_VERIFY2_WITH_TIMEOUT(modem.Says("Attached to KISS TCP client"), modem.Output().constData(),
                              30000);
    QTRY_VERIFY2(status.text().startsWith(QStringLiteral("Connected to ") + peer),
                 qPrintable(status.text()));
    // LinkPlace is the status line's child that shows the health; before any frame it shows no age
    // and a rate of zero.
    const auto* link = status.findChild<veltara::ui::StatusPlace*>(QStringLiteral("LinkPlace"));
    QVERIFY(link != nullptr);
    QCOMPARE(link->text(), QStringLiteral("No frame yet"));
    QVERIFY2(link->toolTip().contains(QStringLiteral(" - no frame yet, 0 frames/min")),
             qPrintable(link->toolTip()));

    modem.process.write(samples);
    QTRY_COMPARE_WITH_TIMEOUT(form.Store().RecordCount(), std::size_t{kDirewolfPackets}, 60000);
    // The counter shows the last of the six records.
    QTRY_COMPARE(form.Elements().recordCounter->text(), QStringLiteral("#6 / 6"));
    const QString name = QFileInfo(log).fileName();
    struct Step {
        int afterSeconds;
        const char* health;
        const char* shortHealth;
        veltara::ui::StatusPlace::Look look;
        const char* shot;  // the picture's name after VELTARA_LIVE_SHOT's, when it is set
    };
    for (const Step& step :
         {Step{0, "last frame 0 s ago, 6 frames/min", "6/min, 0 s ago", {}, nullptr},
          Step{12, "last frame 12 s ago, 6 frames/min", "6/min, 12 s ago", {}, ""},
          Step{63, "last frame 75 s ago, 0 frames/min", "0/min, 75 s ago",
               veltara::ui::StatusPlace::Look::Warning, "-quiet"}}) {
        // Steps add up: the third step's 63 s on top of the earlier 12 s gives the 75 s in its
        // text, and its rate of 0 frames/min brings the warning look.
        now += std::chrono::seconds(step.afterSeconds);
        // Called by hand so the status is rebuilt from the moved clock at once.
        live.ShowSessionStatus();
        QCOMPARE(status.text(),
                 QStringLiteral("Connected to %1 - 6 frames, 6 records, 0 rejected - %2")
                     .arg(peer, name));
        QCOMPARE(link->text(), QString::fromLatin1(step.shortHealth));
        QCOMPARE(link->ShownText(), link->text());  // whole at 900 px
        QVERIFY(link->toolTip().contains(QString::fromLatin1(step.health)));
        QCOMPARE(link->CurrentLook(), step.look);
        QVERIFY(status.toolTip().contains(QDir::toNativeSeparators(log)));
        QVERIFY(link->toolTip().contains(QDir::toNativeSeparators(log)));
        if (step.shot != nullptr && qEnvironmentVariableIsSet("VELTARA_LIVE_SHOT")) {
            QTest::qWait(300);  // the chart's rate-limited redraw
            QString path = qEnvironmentVariable("VELTARA_LIVE_SHOT");
            // The suffix goes before the extension, so FILE.png becomes FILE-quiet.png; the 0 s
            // step takes no picture and the 12 s step one with an empty suffix.
            path.insert(path.lastIndexOf(u'.'), QString::fromLatin1(step.shot));
            QVERIFY(form.grab().save(path));
        }
    }

    // The live records are taken before disconnecting, then the log is loaded into the same window
    // and must give equal records.
    const auto shown = Records(form.Store());
    live.Disconnect();
    QVERIFY(LoadAndWait(form, {log}));
    QVERIFY(Records(form.Store()) == shown);
}

QTEST_MAIN(ModemWindowTest)
#include "modem_window_test.moc"
