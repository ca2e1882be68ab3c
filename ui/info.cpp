/*
 * Builds the Info dialog as a fixed-size, white, modeless window. It holds title, credit and maker
 * lines, the version in a framed box between two stretches, then two caption-and-address rows.
 * Every label goes through AddLabel, so each one has its object name and the plain-text format.
 * Present brings the window forward if it is already showing; otherwise it shows the window and
 * centres it on its owner's screen.
 */
#include "ui/info.h"

#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QScreen>
#include <QVBoxLayout>

#include "veltara_version.h"

namespace veltara::ui {

namespace {

// 4875 x 2805 twips at 15 twips per pixel.
constexpr QSize kWindowSize(325, 187);

// Plain-text format keeps characters in the text from being read as markup. The object name lets
// the label be found by name.
QLabel* AddLabel(QWidget* parent, const char* name, const QString& text,
                 Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(alignment);
    return label;
}

// The addresses look like links but are only there to be read and copied by hand.
QLabel* AddAddress(QWidget* parent, const char* name, const QString& text) {
    // Underlined and blue like a link, but with no text interaction the label neither opens nor
    // selects anything.
    QLabel* label = AddLabel(parent, name, text);
    QFont font = label->font();
    font.setUnderline(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    label->setPalette(palette);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

void AddAddressRow(QVBoxLayout* layout, QLabel* caption, QLabel* address) {
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(caption);
    // The address takes the row's stretch, so the caption keeps only its own width and the address
    // gets the rest.
    row->addWidget(address, 1);
    layout->addLayout(row);
}

}  // namespace

// CustomizeWindowHint with only the title and close hints leaves no minimise or maximise button.
// The fixed-size hint removes resizing on Windows.
Info::Info(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("Info"));
    setWindowTitle(QStringLiteral("Info"));
    setModal(false);
    setFixedSize(kWindowSize);
    setSizeGripEnabled(false);

    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    // Without auto-fill, the white Window colour set above would not be painted behind the labels.
    setAutoFillBackground(true);

    const Qt::Alignment centred = Qt::AlignHCenter | Qt::AlignVCenter;
    QLabel* title =
        AddLabel(this, "Label1", QStringLiteral("VeltaraSat-1 Telemetry Decoder"), centred);
    // The font the window was drawn with; where it is missing, Qt picks a sans-serif one.
    QFont titleFont(QStringLiteral("MS Sans Serif"));
    titleFont.setStyleHint(QFont::SansSerif);
    titleFont.setPointSizeF(13.5);
    title->setFont(titleFont);
    title->setWordWrap(true);

    QLabel* credit = AddLabel(
        this, "Label3", QStringLiteral("Built by the VeltaraSat-1 ground segment team"), centred);
    credit->setWordWrap(true);

    QLabel* maker = AddLabel(this, "Label8", QStringLiteral("Tovrik"), centred);
    QFont bold = maker->font();
    bold.setBold(true);
    maker->setFont(bold);

    auto* frame = new QGroupBox(this);
    frame->setObjectName(QStringLiteral("Frame1"));
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(6, 4, 6, 4);
    frameLayout->addWidget(AddLabel(frame, "Label2", VersionText(), centred));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 10, 8, 10);
    layout->setSpacing(4);
    layout->addWidget(title);
    layout->addWidget(credit);
    layout->addWidget(maker);
    // Equal stretches above and below keep the version box midway through any spare height.
    layout->addStretch(1);
    layout->addWidget(frame);
    layout->addStretch(1);
    // Each address right after its caption: the long mail address needs the room.
    AddAddressRow(layout, AddLabel(this, "Label6", QStringLiteral("Homepage:")),
                  AddAddress(this, "Label4", QStringLiteral("https://veltarasat.example.org")));
    AddAddressRow(
        layout, AddLabel(this, "Label7", QStringLiteral("e-mail:")),
        AddAddress(this, "Label5", QStringLiteral("groundstation@veltarasat.example.org")));
}

QString Info::VersionText() {
    // Adjacent literals join at compile time, so both macros must expand to string literals.
    return QStringLiteral("Version " VELTARA_VERSION_TEXT "    (" VELTARA_RELEASE_DATE ")");
}

void Info::Present() {
    // A window already open is only raised and activated, so it stays where the user moved it.
    if (isVisible()) {
        raise();
        activateWindow();
        return;
    }
    show();
    // Centred with its frame, which is known once the window is shown.
    const QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : this;
    // Centring uses the screen's available area, so taskbars are left out. Without a screen, the
    // window stays where show placed it.
    if (const QScreen* screen = owner->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    raise();
    activateWindow();
}

}  // namespace veltara::ui
