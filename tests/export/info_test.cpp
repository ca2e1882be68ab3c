/*
 * Tests the about window `Info`. The first test reads its labels by object name and checks their
 * fixed texts, fonts and the look of the address labels. The second checks the window's flags, its
 * fixed size and its white background once shown. The third checks that `Present` centres the
 * window on the screen the first time and leaves it where it was moved when called again.
 */
#include "ui/info.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QScreen>
#include <QTest>

using veltara::ui::Info;

class InfoTest : public QObject {
    Q_OBJECT

  private slots:
    void ShowsTheProgramItsMakerAndVersion();
    void IsASmallWhiteModelessWindowWithoutMinimizeOrMaximize();
    void AppearsCentredAndStaysPutWhenPresentedAgain();
};

// Labels are found by object name, so renaming a label object inside `Info` fails this test even
// when its visible text is unchanged.
void InfoTest::ShowsTheProgramItsMakerAndVersion() {
    Info info;
    const struct {
        const char* name;
        const char* text;
    } texts[] = {
        {"Label1", "VeltaraSat-1 Telemetry Decoder"},
        {"Label3", "Built by the VeltaraSat-1 ground segment team"},
        {"Label8", "Tovrik"},
        {"Label2", "Version 0.2    (12 March 2014)"},
        {"Label6", "Homepage:"},
        {"Label4", "https://veltarasat.example.org"},
        {"Label7", "e-mail:"},
        {"Label5", "groundstation@veltarasat.example.org"},
    };
    for (const auto& t : texts) {
        const auto* label = info.findChild<QLabel*>(QString::fromLatin1(t.name));
        QVERIFY2(label != nullptr, t.name);
        QCOMPARE(label->text(), QString::fromUtf8(t.text));
    }
    QCOMPARE(info.findChild<QLabel*>("Label1")->font().pointSizeF(), 13.5);
    QVERIFY(info.findChild<QLabel*>("Label8")->font().bold());
    auto* frame = info.findChild<QGroupBox*>("Frame1");
    QVERIFY(frame != nullptr);
    // The version line must sit inside the group box `Frame1` and be centred horizontally in it.
    QCOMPARE(info.findChild<QLabel*>("Label2")->parentWidget(), frame);
    QVERIFY(info.findChild<QLabel*>("Label2")->alignment() & Qt::AlignHCenter);

    // The addresses look like links but do nothing when clicked.
    for (const char* name : {"Label4", "Label5"}) {
        // Both address labels look like links (underlined, pure blue) but are plain text, open no
        // external links and accept no mouse or keyboard interaction, so a click does nothing.
        const auto* address = info.findChild<QLabel*>(name);
        QVERIFY(address->font().underline());
        QCOMPARE(address->palette().color(QPalette::WindowText), QColor(0, 0, 255));
        QCOMPARE(address->textFormat(), Qt::PlainText);
        QVERIFY(!address->openExternalLinks());
        QCOMPARE(address->textInteractionFlags(), Qt::NoTextInteraction);
    }
}

void InfoTest::IsASmallWhiteModelessWindowWithoutMinimizeOrMaximize() {
    QWidget owner;
    // Even with an owner widget, `Info` must be a separate top-level window and not modal; equal
    // minimum and maximum sizes fix its size at 325 by 187.
    Info info(&owner);
    QCOMPARE(info.windowTitle(), QStringLiteral("Info"));
    QVERIFY(info.isWindow());
    QVERIFY(!info.isModal());
    QCOMPARE(info.minimumSize(), QSize(325, 187));
    QCOMPARE(info.maximumSize(), QSize(325, 187));
    QVERIFY(!(info.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(info.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(info.windowFlags() & Qt::WindowCloseButtonHint);

    // The window must be exposed before its size is read or it is grabbed; otherwise the grab may
    // not reflect the shown window.
    info.Present();
    QVERIFY(QTest::qWaitForWindowExposed(&info));
    QCOMPARE(info.size(), QSize(325, 187));
    // Pixels 2 px in from the bottom-left and top-right corners are sampled to confirm a white
    // background.
    const QImage picture = info.grab().toImage();
    QCOMPARE(picture.pixelColor(2, picture.height() - 2), QColor(Qt::white));
    QCOMPARE(picture.pixelColor(picture.width() - 2, 2), QColor(Qt::white));

    // The owner stays usable.
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

void InfoTest::AppearsCentredAndStaysPutWhenPresentedAgain() {
    QWidget owner;
    // The owner sits at the screen's top-left corner, so a window centred on the owner instead of
    // the screen would land far from the expected point.
    owner.resize(200, 100);
    owner.move(0, 0);
    owner.show();
    Info info(&owner);
    info.Present();
    QVERIFY(QTest::qWaitForWindowExposed(&info));
    const QPoint centre = owner.screen()->availableGeometry().center();
    const QPoint at = info.frameGeometry().center();
    // A tolerance of 2 allows for rounding, e.g. half of the odd width 325 is 162.5.
    QVERIFY2((at - centre).manhattanLength() <= 2,
             qPrintable(QStringLiteral("window at %1,%2, screen centre %3,%4")
                            .arg(at.x())
                            .arg(at.y())
                            .arg(centre.x())
                            .arg(centre.y())));

    // After a manual move, a second `Present` must neither re-centre the window nor hide it.
    info.move(10, 20);
    const QPoint moved = info.pos();
    info.Present();
    QCOMPARE(info.pos(), moved);
    QVERIFY(info.isVisible());
}

// `QTEST_MAIN` creates the application object and runs each private slot; the moc include is
// needed because `InfoTest` is declared with `Q_OBJECT` in this source file.
QTEST_MAIN(InfoTest)
#include "info_test.moc"
