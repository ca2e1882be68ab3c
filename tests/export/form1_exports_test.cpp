#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "frame_builder.h"
#include "ui/form1.h"
#include "ui/info.h"

using veltara::ui::Form1;
using veltara::ui::Info;
namespace fixture = veltara::testing;

namespace {

// A capture of three telemetry frames; "Time" is 125.5 s in the first one.
QString WriteCapture(const QString& dir, const QString& name) {
    const QString path = QDir(dir).filePath(name);
    fixture::WriteFile(
        path.toStdString(),
        fixture::Concat({fixture::Kiss(fixture::TimeStampFrame("2026-03-14 08:15:02.250 UTC")),
                         fixture::TelemetryFrame().Put32(19, 12550).Kissed(),
                         fixture::TelemetryFrame().Put32(19, 12650).Kissed(),
                         fixture::TelemetryFrame().Put32(19, 12750).Kissed()}));
    return QDir::toNativeSeparators(path);
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs action, which is expected to open one message box; the box is read and closed.
QString MessageBoxTextDuring(const std::function<void()>& action) {
    QString text;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            text = box->text();
            box->accept();
        }
    });
    poll.start();
    action();
    return text;
}

}  // namespace

class Form1ExportsTest : public QObject {
    Q_OBJECT

  private slots:
    void WriteCsvWithoutALoadSaysNoInputFile();
    void WriteCsvWritesEveryRecordBesideTheCapture();
    void WriteCsvThatFailsSaysSoAndClaimsNothing();
    void SnapshotSavesTheClientAreaAsATransparentPng();
    void SnapshotThatCannotBeSavedSaysSoAndRestoresTheButtons();
    void ASecondInfoBringsBackTheSameWindow();
};

void Form1ExportsTest::WriteCsvWithoutALoadSaysNoInputFile() {
    QTemporaryDir program;
    Form1 form(program.path());
    form.WriteCsv();
    QCOMPARE(form.Elements().Text4->text(), QStringLiteral("no input file"));
    QCOMPARE(QDir(program.path()).entryList(QDir::Files), QStringList());
}

void Form1ExportsTest::WriteCsvWritesEveryRecordBesideTheCapture() {
    QTemporaryDir program;
    QTemporaryDir data;
    const QString capture = WriteCapture(data.path(), QStringLiteral("pass1.kss"));
    Form1 form(program.path());
    form.LoadCaptureFiles({capture});
    QCOMPARE(form.Store().RecordCount(), std::size_t{3});

    form.Elements().WriteCSVFile->trigger();
    const QString csv = QDir::toNativeSeparators(QDir(data.path()).filePath("pass1.csv"));
    QCOMPARE(form.Elements().Text4->text(), csv + QStringLiteral(" has been written"));
    const QList<QByteArray> lines = ReadAll(csv).split('\n');
    QCOMPARE(lines.size(), 5);  // four lines, each ended by CR LF
    QVERIFY(lines[0].startsWith("Time;Power Mode;"));
    const char point = QLocale::system().decimalPoint().at(0).toLatin1();
    QVERIFY2(lines[1].startsWith(QByteArray("125") + point + "50;"), lines[1].constData());
    QCOMPARE(lines[3].count(';'), 34);
    QVERIFY(lines[3].endsWith(";\r"));
}

void Form1ExportsTest::WriteCsvThatFailsSaysSoAndClaimsNothing() {
    QTemporaryDir program;
    QTemporaryDir data;
    const QString capture = WriteCapture(data.path(), QStringLiteral("pass1.kss"));
    // A directory where the file should go: nobody, root included, can replace it by a file.
    QVERIFY(QDir(data.path()).mkdir("pass1.csv"));
    Form1 form(program.path());
    form.LoadCaptureFiles({capture});

    const QString message = MessageBoxTextDuring([&] { form.WriteCsv(); });
    const QString csv = QDir::toNativeSeparators(QDir(data.path()).filePath("pass1.csv"));
    QVERIFY2(message.contains(csv), qPrintable(message));
    QCOMPARE(form.Elements().Text4->text(), csv + QStringLiteral(" could not be written"));
    QVERIFY(QFileInfo(csv).isDir());
}

void Form1ExportsTest::SnapshotSavesTheClientAreaAsATransparentPng() {
    QTemporaryDir program;
    QTemporaryDir data;
    Form1 form(program.path());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // Before anything was decoded the picture has no capture name.
    form.SaveSnapshot();
    const QString first = QDir(program.path()).filePath("veltara_.png");
    QCOMPARE(form.Elements().Text4->text(), first + QStringLiteral(" converted and saved"));
    QVERIFY(QFile::exists(first));
    QVERIFY(!QFile::exists(QDir(program.path()).filePath("veltara_.bmp")));

    form.LoadCaptureFiles({WriteCapture(data.path(), QStringLiteral("pass1.kss"))});
    QTest::mouseClick(form.Elements().Command1, Qt::LeftButton);
    const QString png = QDir(program.path()).filePath("veltara_pass1.png");
    QCOMPARE(form.Elements().Text4->text(), png + QStringLiteral(" converted and saved"));
    QVERIFY(!QFile::exists(QDir(program.path()).filePath("veltara_pass1.bmp")));
    QVERIFY(form.Elements().Check1->isVisible());
    QVERIFY(form.Elements().Command1->isVisible());

    const QImage picture(png);
    QVERIFY(!picture.isNull());
    const qreal ratio = form.ClientArea()->devicePixelRatioF();
    QCOMPARE(picture.size(), form.ClientArea()->size() * ratio);
    QVERIFY(picture.colorCount() <= 256);

    // The window's background is see-through, "S" was not in the picture, the rest was.
    QCOMPARE(qAlpha(picture.pixel(picture.width() - 1, picture.height() - 1)), 0);
    const QRect button = form.Elements().Command1->geometry();
    for (int y = button.top(); y <= button.bottom(); ++y) {
        for (int x = button.left(); x <= button.right(); ++x) {
            const QPoint at = (QPointF(x, y) * ratio).toPoint();
            QVERIFY2(qAlpha(picture.pixel(at)) == 0, "the snapshot button is in the picture");
        }
    }
    int opaque = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            opaque += qAlpha(picture.pixel(x, y)) == 255 ? 1 : 0;
        }
    }
    QVERIFY(opaque > picture.width() * picture.height() / 4);
}

void Form1ExportsTest::SnapshotThatCannotBeSavedSaysSoAndRestoresTheButtons() {
    QTemporaryDir program;
    const QString missing = QDir(program.path()).filePath("missing") + QDir::separator();
    {
        QFile conf(QDir(program.path()).filePath("conf.ini"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("IMAGE_PATH = " + missing.toUtf8() + "\r\n");
    }
    Form1 form(program.path());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    const QString message = MessageBoxTextDuring([&] { form.SaveSnapshot(); });
    const QString bitmap = missing + QStringLiteral("veltara_.bmp");
    QVERIFY2(message.contains(bitmap), qPrintable(message));
    QCOMPARE(form.Elements().Text4->text(), bitmap + QStringLiteral(" could not be saved"));
    QVERIFY(form.Elements().Check1->isVisible());
    QVERIFY(form.Elements().Command1->isVisible());
}

void Form1ExportsTest::ASecondInfoBringsBackTheSameWindow() {
    QTemporaryDir program;
    Form1 form(program.path());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    form.Elements().MnuInfo->trigger();
    const QList<Info*> opened = form.findChildren<Info*>();
    QCOMPARE(opened.size(), 1);
    Info* info = opened.front();
    QVERIFY(info->isVisible());
    QVERIFY(info->isWindow());
    QVERIFY(QApplication::activeModalWidget() == nullptr);

    form.ShowInfo();
    QCOMPARE(form.findChildren<Info*>(), QList<Info*>{info});

    info->close();
    QVERIFY(!info->isVisible());
    form.ShowInfo();
    QCOMPARE(form.findChildren<Info*>(), QList<Info*>{info});
    QVERIFY(info->isVisible());
}

QTEST_MAIN(Form1ExportsTest)
#include "form1_exports_test.moc"
