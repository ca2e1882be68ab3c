// SatNOGS DB frame exports where captures are taken: the window opens one whatever its name
// and lists its bad lines by number in the frame log; veltara-tlm frames and summary say the
// same.
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "frame_builder.h"
#include "ui/form1.h"
#include "ui/form1_elements.h"
#include "ui/hex_log_model.h"
#include "ui/status_line.h"

namespace fb = veltara::testing;

namespace {

QByteArray HexOf(const fb::TelemetryFrame& frame) {
    const fb::Bytes& raw = frame.Raw();
    return QByteArray(reinterpret_cast<const char*>(raw.data()) + 1,
                      static_cast<qsizetype>(raw.size() - 1))
        .toHex();
}

// Three good lines around two bad ones, in a file named like anything but an export.
QString WriteExport(const QTemporaryDir& dir) {
    fb::TelemetryFrame first;
    first.Put32(19, 100);
    fb::TelemetryFrame second;
    second.Put32(19, 200);
    const QString path = dir.filePath(QStringLiteral("downloaded.dat"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write("2026-03-16 08:09:30|" + HexOf(first) + "\r\n" + "2026-03-16 08:09:31|86A\r\n" +
                   "2026-03-16 08:09:40|" + HexOf(second).toUpper() + "\r\n" +
                   "2026-02-30 08:09:41|86A2\r\n" + "2026-03-16 08:09:50|" + HexOf(first) + "\r\n");
    }
    return path;
}

}  // namespace

class ExportInputsTest : public QObject {
    Q_OBJECT

  private slots:
    void TheWindowOpensAnExportAndListsItsBadLines();
    void FramesAndSummaryNameTheBadLines();
};

void ExportInputsTest::TheWindowOpensAnExportAndListsItsBadLines() {
    QTemporaryDir program;
    QTemporaryDir dir;
    const QString path = WriteExport(dir);
    veltara::ui::Form1 form(program.path());
    form.SetAllFramesShown(true);
    form.LoadCaptureFiles({path});
    QTRY_VERIFY(!form.IsLoading());
    QCOMPARE(form.Store().RecordCount(), std::size_t{3});
    QCOMPARE(form.Store().TimeStamp(2), std::string_view("2026-03-16 08:09:40.000 UTC"));
    QCOMPARE(form.Elements().recordCounter->text(), QStringLiteral("#1 / 3"));
    const auto row = [&form](int n) {
        return form.HexLog()->data(form.HexLog()->index(n), Qt::DisplayRole).toString();
    };
    QCOMPARE(form.HexLog()->rowCount(), 5);
    QCOMPARE(row(1), QStringLiteral("bad line: line 2"));
    QCOMPARE(row(3), QStringLiteral("bad line: line 4"));
    QVERIFY(row(2).startsWith(QStringLiteral("E4 C8 00 00 00")));
}

void ExportInputsTest::FramesAndSummaryNameTheBadLines() {
    QTemporaryDir dir;
    const QString path = WriteExport(dir);
    QProcess frames;
    frames.start(QStringLiteral(VELTARA_TLM), {QStringLiteral("frames"), path});
    QVERIFY(frames.waitForFinished());
    QCOMPARE(frames.exitCode(), 0);
    const QList<QByteArray> lines = frames.readAllStandardOutput().trimmed().split('\n');
    QCOMPARE(lines.size(), 5);
    QVERIFY2(lines[1].contains("\"line\": 2, \"offset\": 316,") &&
                 lines[1].contains("\"reason\": \"bad line\""),
             lines[1].constData());
    QVERIFY(lines[2].contains("\"line\": 3,") && lines[2].contains("\"accepted\": true"));

    QProcess summary;
    summary.start(QStringLiteral(VELTARA_TLM), {QStringLiteral("summary"), path});
    QVERIFY(summary.waitForFinished());
    const QByteArray text = summary.readAllStandardOutput();
    QVERIFY2(text.contains("  records:           3\n  rejected frames:   2\n"
                           "    bad line:        2\n"),
             text.constData());
    QVERIFY(
        text.contains("  first time stamp: 2026-03-16 08:09:30.000 UTC\n"
                      "  last time stamp:  2026-03-16 08:09:50.000 UTC\n"));
}

QTEST_MAIN(ExportInputsTest)
#include "export_inputs_test.moc"
