// The window and the mission archive: File -> "Open archive..." loads a range whose records are
// those of the original capture, record for record; the dialog's presets and the ranges they
// stand for; the last pass; an archive that is not there; live sessions writing into the
// archive named in conf.ini, and saying when it cannot be written. SQLite in a temporary
// folder, and PostgreSQL in a private cluster where its programs are installed.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/importer.h"
#include "decoding/kiss_encoder.h"
#include "live/archive_writer.h"
#include "live/live_session.h"
#include "loading/archive_source.h"
#include "tests/archive/pg_cluster.h"
#include "tests/support/silent_port.h"
#include "tests/support/form1_load.h"
#include "tests/support/frame_builder.h"
#include "ui/archive_loads.h"
#include "ui/export_actions.h"
#include "ui/form1.h"
#include "ui/live_controller.h"
#include "ui/open_archive_dialog.h"
#include "ui/status_line.h"

using veltara::loading::ArchiveChoice;
using veltara::loading::ArchivePreset;
using veltara::testing::LoadAndWait;
using veltara::testing::PgCluster;
using veltara::testing::WaitForDialogToClose;
using veltara::testing::WaitForLoad;
using veltara::ui::Form1;
namespace archive = veltara::archive;
namespace loading = veltara::loading;
namespace fb = veltara::testing;

Q_DECLARE_METATYPE(ArchivePreset)

namespace {

constexpr std::int64_t kMinute = 60 * 1000;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

std::int64_t Utc(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate)
        .toUTC()
        .toMSecsSinceEpoch();
}

// Every record the window holds: its time stamp, its hex log bytes and its 34 values.
struct Shown {
    std::string stamp;
    std::vector<std::uint8_t> bytes;
    std::array<double, veltara::decoding::kFieldCount> values{};
    bool operator==(const Shown&) const = default;
};

std::vector<Shown> RecordsOf(const Form1& form) {
    std::vector<Shown> out;
    const auto& store = form.Store();
    for (std::size_t i = 1; i <= store.RecordCount(); ++i) {
        const auto bytes = store.LogBytes(i);
        out.push_back(
            {std::string(store.TimeStamp(i)), {bytes.begin(), bytes.end()}, store.Values(i)});
    }
    return out;
}

void WriteText(const QString& path, const QByteArray& text) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(text), text.size());
}

void Import(const std::string& where, const std::string& station, const std::string& path) {
    const auto store = archive::OpenArchive(where);
    archive::ImportOptions options;
    options.station = station;
    archive::Importer importer(*store, options);
    const archive::FileImport result = importer.ImportFile(path);
    QVERIFY2(result.outcome == archive::FileOutcome::Imported, result.error.c_str());
}

// A capture of telemetry frames at the given times (one time stamp before each).
void WriteCapture(const std::string& path, const std::vector<std::int64_t>& times) {
    fb::Bytes out;
    std::uint16_t value = 0;
    for (const std::int64_t ms : times) {
        const QString stamp = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc())
                                  .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz 'UTC'"));
        const QByteArray text = stamp.toLatin1();
        veltara::decoding::AppendKissFrame(
            out, veltara::decoding::kTimeStampCommand,
            std::span(reinterpret_cast<const std::uint8_t*>(text.constData()),
                      static_cast<std::size_t>(text.size())));
        const fb::Bytes telemetry = fb::TelemetryFrame().Put16(19, ++value).Kissed();
        out.insert(out.end(), telemetry.begin(), telemetry.end());
    }
    fb::WriteFile(path, out);
}

std::vector<std::int64_t> Every(std::int64_t from, std::int64_t step, int count) {
    std::vector<std::int64_t> times;
    for (int k = 0; k < count; ++k) {
        times.push_back(from + k * step);
    }
    return times;
}

// The threads and the sockets this process holds now.
struct Held {
    int threads = 0;
    int sockets = 0;
    // Nothing more than before (a thread of Qt's may come and go meanwhile).
    bool AtMost(const Held& before) const {
        return threads <= before.threads && sockets <= before.sockets;
    }
};

// As the operator cancels a progress dialog: its Cancel button.
void ClickCancel(QProgressDialog* dialog) {
    for (auto* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Cancel")) {
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
    }
    QFAIL("the dialog has no Cancel button");
}

Held HeldNow() {
    Held held;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        // Qt's own pool threads come with its first queued lookups and end on their own after
        // 30 s idle: they are not threads that this program started or left behind.
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != "Thread (pooled)") {
            ++held.threads;
        }
    }
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code link;
        if (std::filesystem::read_symlink(fd.path(), link).string().starts_with("socket:")) {
            ++held.sockets;
        }
    }
    return held;
}

const char* HeldText(const Held& held) {
    static std::string text;
    text = std::to_string(held.threads) + " threads, " + std::to_string(held.sockets) + " sockets";
    return text.c_str();
}

// Where the dialog and the window are photographed, when the environment names a folder.
void Photograph(QWidget& widget, const char* name) {
    const QByteArray folder = qgetenv("VELTARA_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        widget.grab().save(QDir(QString::fromLocal8Bit(folder)).filePath(QLatin1String(name)));
    }
}

}  // namespace

class ArchiveWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void ArchiveRangeLoadEqualsFileLoad_data();
    void ArchiveRangeLoadEqualsFileLoad();
    void PresetsMapToRanges_data();
    void PresetsMapToRanges();
    void LastPassEndsAtTheFirstGap_data();
    void LastPassEndsAtTheFirstGap();
    void DialogGivesTheChosenRange();
    void MenuEntryAsksAndLoads();
    void ServerThatNeverAnswersCanBeLeft();
    void StopAndExitNeverWaitForAServerThatNeverAnswers();
    void APasswordIsNeverShown_data();
    void APasswordIsNeverShown();
    void MissingArchiveIsSaidAndNotCreated();
    void ExportsOfARangeGoBesideTheLastCapture();
    void LiveSessionWritesIntoTheNamedArchiveOnly();
    void LiveSessionSaysAFailingArchiveAndGoesOn();
};

void ArchiveWindowTest::initTestCase() {
    // Settings of this test's own, not the user's.
    QCoreApplication::setOrganizationName(QStringLiteral("veltara-archive-window-test"));
}

void ArchiveWindowTest::ArchiveRangeLoadEqualsFileLoad_data() {
    QTest::addColumn<bool>("postgres");
    QTest::newRow("sqlite") << false;
    QTest::newRow("postgresql") << true;
}

void ArchiveWindowTest::ArchiveRangeLoadEqualsFileLoad() {
    QFETCH(bool, postgres);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    std::string where = dir.filePath(QStringLiteral("archive.sqlite")).toStdString();
    // conf.ini names the archive: a relative path is taken from its folder.
    QByteArray archiveLine = "ARCHIVE = archive.sqlite\n";
    if (postgres) {
        PgCluster& cluster = PgCluster::Get();
        if (!cluster.Available()) {
            QSKIP(("PostgreSQL tests skipped: " + cluster.Why()).c_str());
        }
        where = cluster.NewDatabase();
        archiveLine = "ARCHIVE = " + QByteArray::fromStdString(where) + "\n";
    }
    WriteText(dir.filePath(QStringLiteral("conf.ini")), archiveLine);
    // Two stations heard the same pass: each frame is in the archive once.
    Import(where, "Graz-1", VELTARA_SAMPLE);
    Import(where, "Wien-2", VELTARA_SAMPLE);

    Form1 form(dir.path());
    form.show();
    QCOMPARE(form.Archive().ArchiveText(), where);
    QVERIFY(LoadAndWait(form, {QStringLiteral(VELTARA_SAMPLE)}));
    const std::vector<Shown> file = RecordsOf(form);
    QVERIFY(file.size() > 100);
    const std::int64_t first = Utc("2000-01-01T00:00:00Z");

    struct Case {
        const char* name;
        ArchiveChoice choice;
        bool none;  // no record at all, else those of the file
    };
    const Case cases[] = {
        {"everything", {ArchivePreset::Everything, {}, {}, {}}, false},
        {"last pass", {ArchivePreset::LastPass, {}, {}, {}}, false},
        {"one station", {ArchivePreset::Everything, {}, {}, QStringLiteral("Wien-2")}, false},
        {"from/to", {ArchivePreset::Between, first, Utc("2100-01-01T00:00:00Z"), {}}, false},
        {"a station that heard nothing",
         {ArchivePreset::Everything, {}, {}, QStringLiteral("Linz-3")},
         true},
    };
    for (const Case& c : cases) {
        QVERIFY2(form.Archive().Load(c.choice), c.name);
        QVERIFY(WaitForLoad(form));
        const std::vector<Shown> read = RecordsOf(form);
        if (!postgres && c.choice.preset == ArchivePreset::LastPass) {
            Photograph(form, "archive-window.png");
        }
        QVERIFY2(c.none ? read.empty() : read == file, c.name);
    }

    // The status names the archive, the range and the counts; Reload repeats the range.
    QVERIFY(form.Archive().Load({ArchivePreset::Everything, {}, {}, {}}));
    QVERIFY(WaitForLoad(form));
    const QString status = form.Elements().statusLine->text();
    // The sample has 8 frames that are no records.
    const QString counts = QStringLiteral("Everything: %1 frames, %2 records - archive ")
                               .arg(file.size() + 8)
                               .arg(file.size());
    const QString shown = postgres ? QString::fromStdString(where)
                                   : QDir::toNativeSeparators(QString::fromStdString(where));
    QCOMPARE(status, counts + shown);
    // A connection string is shown without its password.
    for (const char* text : {"postgresql://op:s3cret@db.example/mission",
                             "host=db.example dbname=mission password=s3cret"}) {
        const QString name = loading::ShownArchiveName(text);
        QVERIFY2(
            !name.contains(QStringLiteral("s3cret")) && name.contains(QStringLiteral("db.example")),
            qPrintable(name));
    }
    form.Elements().reload->trigger();
    QVERIFY(form.IsLoading());
    QVERIFY(WaitForLoad(form));
    QVERIFY(RecordsOf(form) == file);
    QCOMPARE(form.Elements().statusLine->text(), status);
    // Exports go to a file named after the range, not into the archive's folder.
    QVERIFY2(form.CurrentInputPath().endsWith(QStringLiteral("archive_start_end.kss")),
             qPrintable(form.CurrentInputPath()));
    // A load of files ends the archive's turn: Reload reads the files again.
    QVERIFY(LoadAndWait(form, {QStringLiteral(VELTARA_SAMPLE)}));
    form.Elements().reload->trigger();
    QVERIFY(WaitForLoad(form));
    QCOMPARE(form.CurrentInputPath(), QDir::toNativeSeparators(QStringLiteral(VELTARA_SAMPLE)));
}

void ArchiveWindowTest::PresetsMapToRanges_data() {
    QTest::addColumn<ArchivePreset>("preset");
    QTest::addColumn<qint64>("from");  // -1: none
    QTest::addColumn<qint64>("to");
    QTest::addColumn<QString>("text");
    const std::int64_t now = Utc("2026-12-13T08:30:15Z");
    QTest::newRow("last 24 hours") << ArchivePreset::Last24Hours << qint64{now - kDay} << qint64{-1}
                                   << QStringLiteral("last 24 hours");
    QTest::newRow("last 7 days") << ArchivePreset::Last7Days << qint64{now - 7 * kDay} << qint64{-1}
                                 << QStringLiteral("last 7 days");
    QTest::newRow("everything") << ArchivePreset::Everything << qint64{-1} << qint64{-1}
                                << QStringLiteral("everything");
    // Worked out against the archive when it is read.
    QTest::newRow("last pass") << ArchivePreset::LastPass << qint64{-1} << qint64{-1}
                               << QStringLiteral("last pass");
    QTest::newRow("from/to") << ArchivePreset::Between << qint64{Utc("2026-12-01T00:00:00Z")}
                             << qint64{Utc("2026-12-02T06:30:00Z")}
                             << QStringLiteral("from 2026-12-01 00:00 to 2026-12-02 06:30 UTC");
}

void ArchiveWindowTest::PresetsMapToRanges() {
    QFETCH(ArchivePreset, preset);
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QFETCH(QString, text);
    const std::int64_t now = Utc("2026-12-13T08:30:15Z");
    ArchiveChoice choice;
    choice.preset = preset;
    choice.station = QStringLiteral("Graz-1");
    if (preset == ArchivePreset::Between) {
        choice.fromMs = from;
        choice.toMs = to;
    }
    const archive::Range range = loading::RangeOf(choice, now);
    QCOMPARE(range.fromMs.value_or(-1), from);
    QCOMPARE(range.toMs.value_or(-1), to);
    QCOMPARE(range.station, std::string("Graz-1"));
    QCOMPARE(loading::ChoiceText(choice), text);
}

void ArchiveWindowTest::LastPassEndsAtTheFirstGap_data() {
    QTest::addColumn<QString>("station");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    const std::int64_t t0 = Utc("2026-12-01T10:00:00Z");
    // Graz-1: a pass of 10 minutes, another three hours later (with a gap of 29 minutes
    // within it); Wien-2: only the first; Linz-3: a frame every 20 minutes for 10 hours,
    // longer than one look back.
    QTest::newRow("every station")
        << QString() << qint64{t0 + 3 * kHour} << qint64{t0 + 3 * kHour + 36 * kMinute + 1};
    QTest::newRow("Graz-1") << QStringLiteral("Graz-1") << qint64{t0 + 3 * kHour}
                            << qint64{t0 + 3 * kHour + 36 * kMinute + 1};
    QTest::newRow("Wien-2") << QStringLiteral("Wien-2") << qint64{t0}
                            << qint64{t0 + 9 * kMinute + 1};
    QTest::newRow("Linz-3") << QStringLiteral("Linz-3") << qint64{t0 - kDay}
                            << qint64{t0 - kDay + 10 * kHour + 1};
}

void ArchiveWindowTest::LastPassEndsAtTheFirstGap() {
    QFETCH(QString, station);
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string where = dir.filePath(QStringLiteral("archive.sqlite")).toStdString();
    const std::int64_t t0 = Utc("2026-12-01T10:00:00Z");
    const std::string graz = dir.filePath(QStringLiteral("graz.kss")).toStdString();
    std::vector<std::int64_t> times = Every(t0, kMinute, 10);
    for (const std::int64_t t : Every(t0 + 3 * kHour, kMinute, 8)) {
        times.push_back(t);
    }
    times.push_back(t0 + 3 * kHour + 36 * kMinute);
    WriteCapture(graz, times);
    Import(where, "Graz-1", graz);
    const std::string wien = dir.filePath(QStringLiteral("wien.kss")).toStdString();
    WriteCapture(wien, Every(t0, kMinute, 10));
    Import(where, "Wien-2", wien);
    const std::string linz = dir.filePath(QStringLiteral("linz.kss")).toStdString();
    WriteCapture(linz, Every(t0 - kDay, 20 * kMinute, 31));
    Import(where, "Linz-3", linz);

    const auto store = archive::OpenArchive(where);
    const auto pass = loading::LastPass(*store, station.toStdString());
    QVERIFY(pass.has_value());
    QCOMPARE(pass->fromMs.value_or(-1), from);
    QCOMPARE(pass->toMs.value_or(-1), to);

    QTemporaryDir empty;
    const auto none =
        archive::OpenArchive(empty.filePath(QStringLiteral("a.sqlite")).toStdString());
    QVERIFY(!loading::LastPass(*none, station.toStdString()).has_value());
}

void ArchiveWindowTest::DialogGivesTheChosenRange() {
    const std::int64_t now = Utc("2026-12-13T08:30:15Z");
    ArchiveChoice initial;
    initial.preset = ArchivePreset::Last7Days;
    initial.station = QStringLiteral("Wien-2");
    veltara::ui::OpenArchiveDialog dialog(QStringLiteral("/data/archive.sqlite"),
                                          {QStringLiteral("Graz-1"), QStringLiteral("Wien-2")},
                                          initial, now);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.Choice().preset, ArchivePreset::Last7Days);
    QCOMPARE(dialog.Choice().station, QStringLiteral("Wien-2"));
    Photograph(dialog, "archive-dialog.png");
    auto* from = dialog.findChild<QDateTimeEdit*>(QStringLiteral("From"));
    auto* to = dialog.findChild<QDateTimeEdit*>(QStringLiteral("To"));
    QVERIFY(from && to);
    QVERIFY(!from->isEnabled());
    // From/To start at the 24 hours before now, in whole minutes.
    QCOMPARE(to->dateTime().toMSecsSinceEpoch(), Utc("2026-12-13T08:30:00Z"));
    QCOMPARE(from->dateTime().toMSecsSinceEpoch(), Utc("2026-12-12T08:30:00Z"));

    const struct {
        const char* button;
        ArchivePreset preset;
    } presets[] = {{"LastPass", ArchivePreset::LastPass},
                   {"Last24Hours", ArchivePreset::Last24Hours},
                   {"Everything", ArchivePreset::Everything},
                   {"Between", ArchivePreset::Between}};
    for (const auto& p : presets) {
        auto* button = dialog.findChild<QRadioButton*>(QLatin1String(p.button));
        QVERIFY2(button, p.button);
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, button->height() / 2));
        QCOMPARE(dialog.Choice().preset, p.preset);
        QCOMPARE(from->isEnabled(), p.preset == ArchivePreset::Between);
    }
    // From/To are UTC whatever the machine's zone.
    from->setDateTime(
        QDateTime::fromMSecsSinceEpoch(Utc("2026-12-01T00:00:00Z"), QTimeZone::utc()));
    to->setDateTime(QDateTime::fromMSecsSinceEpoch(Utc("2026-12-02T06:30:00Z"), QTimeZone::utc()));
    QCOMPARE(from->text(), QStringLiteral("2026-12-01 00:00"));
    auto* station = dialog.findChild<QComboBox*>(QStringLiteral("Station"));
    QVERIFY(station);
    QCOMPARE(station->count(), 3);
    station->setCurrentIndex(0);
    const ArchiveChoice chosen = dialog.Choice();
    QCOMPARE(chosen.fromMs.value_or(0), Utc("2026-12-01T00:00:00Z"));
    QCOMPARE(chosen.toMs.value_or(0), Utc("2026-12-02T06:30:00Z"));
    QCOMPARE(chosen.station, QString());
    station->setCurrentIndex(1);
    QCOMPARE(dialog.Choice().station, QStringLiteral("Graz-1"));
    // An empty From/To cannot be opened.
    auto* open = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    QVERIFY(open->isEnabled());
    to->setDateTime(from->dateTime());
    QVERIFY(!open->isEnabled());
    dialog.findChild<QRadioButton*>(QStringLiteral("Everything"))->setChecked(true);
    QVERIFY(open->isEnabled());
}

// File -> "Open archive..." as the operator uses it: the dialog lists the archive's stations,
// and Open loads the choice.
void ArchiveWindowTest::MenuEntryAsksAndLoads() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string where = dir.filePath(QStringLiteral("archive.sqlite")).toStdString();
    Import(where, "Wien-2", VELTARA_SAMPLE);
    Import(where, "Graz-1", VELTARA_SAMPLE);
    Form1 form(dir.path());
    form.Archive().SetArchive(QString::fromStdString(where));  // as --archive does
    QVERIFY(form.Archive().Configured());
    QVERIFY(LoadAndWait(form, {QStringLiteral(VELTARA_SAMPLE)}));
    const std::vector<Shown> file = RecordsOf(form);
    QAction* entry = form.findChild<QAction*>(QStringLiteral("MenuFileOpenArchive"));
    QVERIFY(entry);
    QCOMPARE(entry->text(), QStringLiteral("Open archive..."));
    // Right below Open.
    const QList<QAction*> menu = form.Elements().fileMenu->actions();
    QCOMPARE(menu.indexOf(entry), menu.indexOf(form.Elements().openAction) + 1);
    if (!qgetenv("VELTARA_SCREENSHOT_DIR").isEmpty()) {
        // The menu as it opens on the screen.
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.Elements().fileMenu->popup(form.mapToGlobal(QPoint(0, form.menuBar()->height())));
        QVERIFY(QTest::qWaitForWindowExposed(form.Elements().fileMenu));
        QTest::qWait(200);
        const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
        screen.copy(form.frameGeometry().adjusted(0, 0, 0, -400))
            .save(QDir(QString::fromLocal8Bit(qgetenv("VELTARA_SCREENSHOT_DIR")))
                      .filePath(QStringLiteral("archive-menu.png")));
        form.Elements().fileMenu->hide();
    }

    // The menu entry returns at once; the dialog opens when the archive has answered.
    entry->trigger();
    QVERIFY(form.Archive().Asking());
    QTRY_VERIFY(qobject_cast<veltara::ui::OpenArchiveDialog*>(QApplication::activeModalWidget()));
    auto* dialog = qobject_cast<veltara::ui::OpenArchiveDialog*>(QApplication::activeModalWidget());
    QVERIFY(!form.Archive().Asking());
    QStringList listed;
    auto* station = dialog->findChild<QComboBox*>(QStringLiteral("Station"));
    for (int k = 0; k < station->count(); ++k) {
        listed << station->itemText(k);
    }
    station->setCurrentIndex(station->findText(QStringLiteral("Graz-1")));
    dialog->findChild<QRadioButton*>(QStringLiteral("Everything"))->setChecked(true);
    dialog->accept();
    QCOMPARE(listed, (QStringList{QStringLiteral("All stations"), QStringLiteral("Graz-1"),
                                  QStringLiteral("Wien-2")}));
    QVERIFY(WaitForLoad(form));
    QVERIFY(RecordsOf(form) == file);
    QVERIFY2(form.Elements().statusLine->text().startsWith(
                 QStringLiteral("Everything, station Graz-1: 208 frames, 200 records")),
             qPrintable(form.Elements().statusLine->text()));
}

// A PostgreSQL "server" that takes the connection and never answers: the window waits in a
// dialog that Cancel ends, and stays usable.
void ArchiveWindowTest::ServerThatNeverAnswersCanBeLeft() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    Form1 form(dir.path());
    form.Archive().SetArchive(
        QStringLiteral("host=127.0.0.1 port=%1 dbname=mission user=op").arg(silent.serverPort()));
    form.Archive().Action()->trigger();
    // Nothing waits on the window's thread: the window answers while the question waits.
    QVERIFY(form.Archive().Asking());
    QTRY_VERIFY(qobject_cast<QProgressDialog*>(QApplication::activeModalWidget()));
    ClickCancel(qobject_cast<QProgressDialog*>(QApplication::activeModalWidget()));
    QVERIFY(!form.Archive().Asking());
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QVERIFY(!form.IsLoading());
    QVERIFY(form.Archive().Action()->isEnabled());
    QVERIFY(LoadAndWait(form, {QStringLiteral(VELTARA_SAMPLE)}));
    QCOMPARE(form.Store().RecordCount(), std::size_t{200});
    // The server goes; the question, cancelled, no longer waits for it.
    silent.close();
    QTest::qWait(500);
}

// The same server during Open archive's question, its load and the window's end: Cancel, Stop
// and Exit end the wait at once, and leave no thread and no connection behind.
void ArchiveWindowTest::StopAndExitNeverWaitForAServerThatNeverAnswers() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const fb::SilentPort silent;
    QVERIFY(silent.Port() > 0);
    const QString where =
        QStringLiteral("host=127.0.0.1 port=%1 dbname=mission user=op").arg(silent.Port());
    auto form = std::make_unique<Form1>(dir.path());
    form->Archive().SetArchive(where);
    // The load's worker thread starts with the first load.
    QVERIFY(LoadAndWait(*form, {QStringLiteral(VELTARA_SAMPLE)}));
    QTest::qWait(200);
    const Held before = HeldNow();

    form->Archive().Action()->trigger();
    QTRY_VERIFY(qobject_cast<QProgressDialog*>(QApplication::activeModalWidget()));
    ClickCancel(qobject_cast<QProgressDialog*>(QApplication::activeModalWidget()));
    // The cancelled question ends within a poll of its socket; its worker's one thread stays,
    // idle, for the next question.
    QTRY_VERIFY2_WITH_TIMEOUT(HeldNow().sockets <= before.sockets, HeldText(HeldNow()), 2000);
    QVERIFY2(HeldNow().threads <= before.threads + 1, HeldText(HeldNow()));
    const Held afterQuestion = HeldNow();
    QVERIFY(form->Archive().Load({ArchivePreset::Everything, {}, {}, {}}));
    QVERIFY(form->IsLoading());
    QTest::qWait(300);
    QElapsedTimer sinceStop;
    sinceStop.start();
    form->Stop();
    QVERIFY(WaitForLoad(*form, 5000));
    QVERIFY2(sinceStop.elapsed() < 2000, qPrintable(QString::number(sinceStop.elapsed())));
    QVERIFY(form->Archive().Action()->isEnabled());
    QVERIFY2(form->Elements().statusLine->text().contains(QStringLiteral("loading stopped")),
             qPrintable(form->Elements().statusLine->text()));
    QVERIFY2(HeldNow().AtMost(afterQuestion), HeldText(HeldNow()));

    QVERIFY(form->Archive().Load({ArchivePreset::LastPass, {}, {}, {}}));
    QTest::qWait(300);
    QElapsedTimer sinceExit;
    sinceExit.start();
    form.reset();
    QVERIFY2(sinceExit.elapsed() < 2000, qPrintable(QString::number(sinceExit.elapsed())));
    QVERIFY2(HeldNow().sockets == before.sockets, HeldText(HeldNow()));

    // Exit while the question still waits: it is ended and joined, not left inside libpq.
    auto asking = std::make_unique<Form1>(dir.path());
    asking->Archive().SetArchive(where);
    asking->Archive().Action()->trigger();
    QVERIFY(asking->Archive().Asking());
    QTest::qWait(100);
    sinceExit.restart();
    asking.reset();
    QVERIFY2(sinceExit.elapsed() < 2000, qPrintable(QString::number(sinceExit.elapsed())));
    QVERIFY2(HeldNow().sockets == before.sockets, HeldText(HeldNow()));
}

// A connection string with a password, however it is spelt, from conf.ini or the command
// line: refused, and neither the status line nor the message box shows the password.
void ArchiveWindowTest::APasswordIsNeverShown_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("inConfIni");
    QTest::newRow("percent-encoded key")
        << QByteArray("postgresql://op@db/m?%70assword=hunter2") << false;
    QTest::newRow("words split by a tab") << QByteArray("host=db\tpassword=hunter2") << true;
    QTest::newRow("quoted value") << QByteArray(
                                         "host=db application_name='password=' "
                                         "password=hunter2")
                                  << true;
    QTest::newRow("scheme in capitals") << QByteArray("Postgresql://op:hunter2@db/m") << false;
}

void ArchiveWindowTest::APasswordIsNeverShown() {
    QFETCH(QByteArray, text);
    QFETCH(bool, inConfIni);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (inConfIni) {
        WriteText(dir.filePath(QStringLiteral("conf.ini")), "ARCHIVE = " + text + "\n");
    }
    Form1 form(dir.path());
    if (!inConfIni) {
        form.Archive().SetArchive(QString::fromUtf8(text));
    }
    QVERIFY(form.Archive().Configured());
    form.Archive().Action()->trigger();
    QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
    auto* message = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    const QString box = message->text();
    message->accept();
    QVERIFY2(box.contains(QStringLiteral(".pgpass")), qPrintable(box));
    QVERIFY2(!box.contains(QStringLiteral("hunter2")), qPrintable(box));
    QVERIFY2(!form.Elements().statusLine->text().contains(QStringLiteral("hunter2")),
             qPrintable(form.Elements().statusLine->text()));
    QVERIFY(form.Archive().Load({ArchivePreset::Everything, {}, {}, {}}));
    QVERIFY(WaitForLoad(form));
    QVERIFY2(form.Elements().statusLine->text().contains(QStringLiteral(".pgpass")),
             qPrintable(form.Elements().statusLine->text()));
    QVERIFY2(!form.Elements().statusLine->text().contains(QStringLiteral("hunter2")),
             qPrintable(form.Elements().statusLine->text()));
    QVERIFY(!loading::ShownArchiveName(text.toStdString()).contains(QStringLiteral("hunter2")));
}

void ArchiveWindowTest::MissingArchiveIsSaidAndNotCreated() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    WriteText(dir.filePath(QStringLiteral("conf.ini")), "ARCHIVE = sqlite:none.sqlite\n");
    Form1 form(dir.path());
    QVERIFY(form.Archive().Load({ArchivePreset::LastPass, {}, {}, {}}));
    QVERIFY(WaitForLoad(form));
    const QString status = form.Elements().statusLine->text();
    QVERIFY2(
        status.contains(QStringLiteral("There is no archive at ")) &&
            status.contains(QDir::toNativeSeparators(dir.filePath(QStringLiteral("none.sqlite")))),
        qPrintable(status));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("none.sqlite"))));
    QCOMPARE(form.Store().RecordCount(), std::size_t{0});
    // Write CSV File would name its file after the range, not after the status text.
    QVERIFY2(form.CurrentInputPath().endsWith(QStringLiteral("archive_start_end.kss")),
             qPrintable(form.CurrentInputPath()));
}

// Write CSV File after Open archive: archive_<from>_<to>[_<station>].csv in the folder of the
// last capture, else in the home folder; the dialog of "Write CSV File with times..." starts
// there too.
void ArchiveWindowTest::ExportsOfARangeGoBesideTheLastCapture() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string where = dir.filePath(QStringLiteral("archive.sqlite")).toStdString();
    Import(where, "Graz-1", VELTARA_SAMPLE);
    const QString captures = dir.filePath(QStringLiteral("captures"));
    QVERIFY(QDir().mkpath(captures));
    const QString capture = QDir(captures).filePath(QStringLiteral("pass.kss"));
    QVERIFY(QFile::copy(QStringLiteral(VELTARA_SAMPLE), capture));
    {
        Form1 form(dir.path());
        form.Archive().SetArchive(QString::fromStdString(where));
        QVERIFY(LoadAndWait(form, {capture}));
        QVERIFY(form.Archive().Load({ArchivePreset::Everything, {}, {}, QStringLiteral("Graz-1")}));
        QVERIFY(WaitForLoad(form));
        const QString csv = QDir(captures).filePath(QStringLiteral("archive_start_end_Graz-1.csv"));
        form.Elements().writeCsvAction->trigger();
        QVERIFY(form.Exports().Running());
        QTRY_VERIFY_WITH_TIMEOUT(!form.Exports().Running(), 30000);
        QCOMPARE(form.Elements().statusLine->text(),
                 QDir::toNativeSeparators(csv) + QStringLiteral(" has been written"));
        QVERIFY(QFile::exists(csv));

        QString startedIn;
        QTimer::singleShot(0, &form, [&] {
            QTRY_VERIFY(qobject_cast<QFileDialog*>(QApplication::activeModalWidget()));
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            startedIn = dialog->directory().absolutePath();
            dialog->reject();
        });
        form.Elements().writeCsvWithTimes->trigger();
        QVERIFY(WaitForDialogToClose());
        QCOMPARE(startedIn, QDir(captures).absolutePath());
    }
    // No capture in this run or an earlier one: the home folder.
    QSettings().remove(QStringLiteral("captureFolder"));
    Form1 form(dir.path());
    form.Archive().SetArchive(QString::fromStdString(where));
    QVERIFY(form.Archive().Load({ArchivePreset::Everything, {}, {}, {}}));
    QVERIFY(WaitForLoad(form));
    QCOMPARE(
        form.CurrentInputPath(),
        QDir::toNativeSeparators(QDir::home().filePath(QStringLiteral("archive_start_end.kss"))));
}

void ArchiveWindowTest::LiveSessionWritesIntoTheNamedArchiveOnly() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QTcpServer quiet;
    QVERIFY(quiet.listen(QHostAddress::LocalHost, 0));
    {
        // No ARCHIVE: Open archive reads the default one, live sessions write nowhere.
        WriteText(dir.filePath(QStringLiteral("conf.ini")), "LOG_PATH = logs\n");
        Form1 form(dir.path());
        QVERIFY(!form.Archive().Configured());
        form.LivePass().ConnectTo(QStringLiteral("127.0.0.1"), quiet.serverPort());
        QVERIFY(form.LivePass().Session());
        QVERIFY(!form.LivePass().Session()->findChild<veltara::live::ArchiveWriter*>());
        form.LivePass().Disconnect();
    }
    WriteText(dir.filePath(QStringLiteral("conf.ini")),
              "LOG_PATH = logs\nARCHIVE = live.sqlite\nSTATION = Graz-1\n");
    Form1 form(dir.path());
    form.LivePass().ConnectTo(QStringLiteral("127.0.0.1"), quiet.serverPort());
    QVERIFY(form.LivePass().Session());
    const fb::Bytes frame = fb::TelemetryFrame().Put16(19, 7).Kissed();
    form.LivePass().Session()->Receive(QByteArray(reinterpret_cast<const char*>(frame.data()),
                                                  static_cast<qsizetype>(frame.size())));
    const std::string where = dir.filePath(QStringLiteral("live.sqlite")).toStdString();
    const auto frames = [&]() -> std::uint64_t {
        try {
            return archive::OpenArchive(where)->Counts(archive::Range{}).frames;
        } catch (const archive::ArchiveError&) {
            return 0;
        }
    };
    QTRY_COMPARE_WITH_TIMEOUT(frames(), std::uint64_t{1}, 1000);
    const auto counts = archive::OpenArchive(where)->Counts(archive::Range{});
    QCOMPARE(counts.stations.size(), std::size_t{1});
    QCOMPARE(counts.stations[0].name, std::string("Graz-1"));
    form.LivePass().Disconnect();
}

void ArchiveWindowTest::LiveSessionSaysAFailingArchiveAndGoesOn() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The archive's folder is a file: nothing can be written there.
    WriteText(dir.filePath(QStringLiteral("blocked")), "not a folder");
    WriteText(dir.filePath(QStringLiteral("conf.ini")),
              "LOG_PATH = logs\nARCHIVE = blocked/archive.sqlite\n");
    Form1 form(dir.path());
    QTcpServer quiet;
    QVERIFY(quiet.listen(QHostAddress::LocalHost, 0));
    form.LivePass().ConnectTo(QStringLiteral("127.0.0.1"), quiet.serverPort());
    QVERIFY(form.LivePass().Session());
    // The session's load begins with the connection.
    QTRY_VERIFY(form.Elements().statusLine->text().startsWith(QStringLiteral("Connected to")));
    const QString log = form.LivePass().Session()->LogPath();
    QVERIFY(!log.isEmpty());
    for (std::uint16_t v = 1; v <= 3; ++v) {
        const fb::Bytes frame = fb::TelemetryFrame().Put16(19, v).Kissed();
        form.LivePass().Session()->Receive(QByteArray(reinterpret_cast<const char*>(frame.data()),
                                                      static_cast<qsizetype>(frame.size())));
    }
    QTRY_VERIFY2(
        form.Elements().statusLine->text().contains(QStringLiteral("The archive could not be written")),
        qPrintable(form.Elements().statusLine->text()));
    QVERIFY(form.LivePass().Session()->IsRunning());
    QCOMPARE(form.LivePass().Session()->Records(), std::uint64_t{3});
    QCOMPARE(form.LivePass().Session()->LogError(), QString());
    QTRY_COMPARE(form.RecordsShown(), std::size_t{3});
    // The archive's place of the status line keeps saying it once the message has had its
    // time (3 s) and the line shows the session's counts again.
    const auto* place =
        form.Elements().statusLine->findChild<veltara::ui::StatusPlace*>(QStringLiteral("ArchivePlace"));
    QVERIFY(place != nullptr);
    QTest::qWait(3200);
    const fb::Bytes frame = fb::TelemetryFrame().Put16(19, 4).Kissed();
    form.LivePass().Session()->Receive(QByteArray(reinterpret_cast<const char*>(frame.data()),
                                                  static_cast<qsizetype>(frame.size())));
    QTRY_VERIFY_WITH_TIMEOUT(
        form.Elements().statusLine->text().startsWith(QStringLiteral("Connected to")), 5000);
    QCOMPARE(place->text(), QStringLiteral("Archive failed"));
    QCOMPARE(place->CurrentLook(), veltara::ui::StatusPlace::Look::Warning);
    QVERIFY2(place->toolTip().startsWith(QStringLiteral("The archive could not be written")),
             qPrintable(place->toolTip()));
    form.LivePass().Disconnect();
    QVERIFY(QFileInfo(log).size() > 0);
}

QTEST_MAIN(ArchiveWindowTest)
#include "archive_window_test.moc"
