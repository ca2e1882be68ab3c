#include "ui/form1_elements.h"

#include <qcustomplot.h>

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableView>
#include <algorithm>
#include <vector>

#include "export/snapshot.h"
#include "ui/form1_layout.h"
#include "ui/record_view.h"
#include "ui/status_line.h"

namespace veltara::ui {

namespace {

const QColor kCaptionGrey(128, 128, 128);

QFont SansFont(double points, bool bold) {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Nimbus Sans"), QStringLiteral("Helvetica")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

QFont FixedFont(double points) {
    QFont font;
    font.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"),
                      QStringLiteral("Nimbus Mono PS"), QStringLiteral("DejaVu Sans Mono")});
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPointSizeF(points);
    return font;
}

void SetBase(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, colour);
    widget->setPalette(palette);
}

// A group's caption font and colour must not reach the rows inside it.
void UseOwnLook(QWidget* widget, const QFont& font) {
    widget->setFont(font);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::WindowText));
    palette.setColor(QPalette::Text, QApplication::palette().color(QPalette::Text));
    widget->setPalette(palette);
}

QGroupBox* MakeGroup(QWidget* parent, const QString& name, const QString& title, const QRect& place,
                     const QFont& captionFont, const QColor& captionColour) {
    auto* group = new QGroupBox(title, parent);
    group->setObjectName(name);
    group->setGeometry(place);
    group->setFont(captionFont);
    // The caption sits on the frame's top line, as operators know these groups.
    group->setStyleSheet(
        QStringLiteral("QGroupBox { border: 1px solid rgb(160, 160, 160); margin-top: %1px; }"
                       "QGroupBox::title { subcontrol-origin: margin; left: 6px; "
                       "padding: 0px 2px; color: %2; background-color: %3; }")
            .arg(QFontMetrics(captionFont).height() / 2)
            .arg(captionColour.name(), WindowBackground().name()));
    return group;
}

// A click anywhere on the row's selector picks the field, not only on its mark and caption.
class FieldSelector final : public QRadioButton {
  public:
    using QRadioButton::QRadioButton;

  protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// The record scroll bar steps through records from the keyboard as a document does: Page Down
// and Right go forward, Page Up and Left back, Home and End to the first and the last record.
class RecordScrollBar final : public QScrollBar {
  public:
    using QScrollBar::QScrollBar;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        SliderAction action = SliderNoAction;
        switch (event->key()) {
            case Qt::Key_Left:
            case Qt::Key_Up:
                action = SliderSingleStepSub;
                break;
            case Qt::Key_Right:
            case Qt::Key_Down:
                action = SliderSingleStepAdd;
                break;
            case Qt::Key_PageUp:
                action = SliderPageStepSub;
                break;
            case Qt::Key_PageDown:
                action = SliderPageStepAdd;
                break;
            case Qt::Key_Home:
                action = SliderToMinimum;
                break;
            case Qt::Key_End:
                action = SliderToMaximum;
                break;
            default:
                QScrollBar::keyPressEvent(event);
                return;
        }
        triggerAction(action);
        event->accept();
    }
};

void BuildFieldRows(Form1Elements& e) {
    const QFont rowFont = RowFont();
    e.fieldSelectors = new QButtonGroup(e.clientArea);
    e.fieldSelectors->setExclusive(true);
    for (int n = 0; n < decoding::kFieldCount; ++n) {
        const auto index = static_cast<std::size_t>(n);
        const layout::FieldRow row = layout::kFieldRows[index];
        const layout::RowGeometry g = layout::FieldRowGeometry(n);
        QWidget* group = e.Label2Label2;
        if (row.group == layout::Group::Status) {
            group = e.Frame2;
        } else if (row.group == layout::Group::Payload) {
            group = e.Frame4;
        }

        auto* option = new FieldSelector(group);
        option->setObjectName(QStringLiteral("Option1"));
        option->setProperty("Index", n);
        option->setGeometry(g.selector);
        option->setToolTip(FieldToolTip(n));
        UseOwnLook(option, rowFont);
        e.fieldSelectors->addButton(option, n);
        e.Option1[index] = option;

        auto* value = new QLineEdit(group);
        value->setObjectName(QStringLiteral("Text1"));
        value->setProperty("Index", n);
        value->setGeometry(g.value);
        value->setReadOnly(true);
        value->setFocusPolicy(Qt::NoFocus);
        if (g.valueRightAligned) {
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        UseOwnLook(value, rowFont);
        SetBase(value, WindowBackground());
        e.Text1[index] = value;

        auto* unit = new QLabel(group);
        unit->setObjectName(QStringLiteral("Label2"));
        unit->setProperty("Index", n);
        unit->setGeometry(g.unit);
        UseOwnLook(unit, rowFont);
        unit->setVisible(g.unitShown);
        e.Label2[index] = unit;

        if (row.group == layout::Group::Hidden) {
            // "Power Mode" is decoded and exported, but has no place in the window.
            option->hide();
            value->hide();
            unit->hide();
        }
    }
    // Rows are closer together than the boxes are tall. Each box lies over the one below it,
    // so a box loses the top of its frame to the row above, never the bottom of its digits.
    std::vector<QLineEdit*> boxes(e.Text1.begin(), e.Text1.end());
    std::stable_sort(boxes.begin(), boxes.end(),
                     [](const QLineEdit* a, const QLineEdit* b) { return a->y() > b->y(); });
    for (QLineEdit* box : boxes) {
        box->raise();
    }
}

void BuildChart(Form1Elements& e) {
    e.Frame1 = MakeGroup(e.clientArea, QStringLiteral("Frame1"), QString(), layout::kChartGroup,
                         SansFont(9.75, true), QApplication::palette().color(QPalette::WindowText));
    e.MSChart1 = new QCustomPlot(e.Frame1);
    e.MSChart1->setObjectName(QStringLiteral("MSChart1"));
    e.MSChart1->setGeometry(layout::kChart);
    UseOwnLook(e.MSChart1, RowFont());
    e.MSChart1->setBackground(WindowBackground());
    e.MSChart1->axisRect()->setBackground(Qt::white);
    // Keep the right end of the axis clear of the "B" box in the corner.
    e.MSChart1->axisRect()->setAutoMargins(QCP::msLeft | QCP::msTop | QCP::msBottom);
    e.MSChart1->axisRect()->setMargins(QMargins(0, 0, 44, 0));

    e.Check1 = new QCheckBox(QStringLiteral("B"), e.Frame1);
    e.Check1->setObjectName(QStringLiteral("Check1"));
    e.Check1->setGeometry(layout::kBarBox);
    e.Check1->setChecked(true);
    e.Check1->setToolTip(QStringLiteral("Bars instead of a line"));
    UseOwnLook(e.Check1, RowFont());
    e.Check1->setAutoFillBackground(true);
    // The box is only 25 pixels wide: keep "B" next to the tick mark.
    e.Check1->setStyleSheet(QStringLiteral("QCheckBox { spacing: 2px; }"));
    e.Check1->raise();
}

void BuildBottomBar(Form1Elements& e) {
    e.Command1 = new QPushButton(QStringLiteral("S"), e.clientArea);
    e.Command1->setObjectName(QStringLiteral("Command1"));
    e.Command1->setGeometry(layout::kSnapshotButton);
    e.Command1->setToolTip(QStringLiteral("Save a picture of the window"));

    e.Text4 = new StatusLine(e.clientArea);
    e.Text4->setObjectName(QStringLiteral("Text4"));
    e.Text4->setGeometry(layout::kStatusLine);
    {
        QPalette palette = e.Text4->palette();
        palette.setColor(QPalette::WindowText, kCaptionGrey);
        e.Text4->setPalette(palette);
    }

    e.Text2 = new QLineEdit(e.clientArea);
    e.Text2->setObjectName(QStringLiteral("Text2"));
    e.Text2->setGeometry(layout::kRecordCounter);
    e.Text2->setReadOnly(true);
    e.Text2->setFrame(false);
    e.Text2->setFocusPolicy(Qt::NoFocus);
    e.Text2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    e.Text2->setToolTip(QStringLiteral("Record shown / records loaded"));
    SetBase(e.Text2, WindowBackground());

    e.recordTime = new QLabel(e.clientArea);
    e.recordTime->setObjectName(QStringLiteral("RecordTime"));
    e.recordTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    e.HScroll1 = new RecordScrollBar(Qt::Horizontal, e.clientArea);
    e.HScroll1->setObjectName(QStringLiteral("HScroll1"));
    e.HScroll1->setGeometry(layout::kRecordScrollBar);
    e.HScroll1->setRange(1, 32767);
    e.HScroll1->setValue(1);
    // The record is shown when the thumb is let go, not for every record it passes.
    e.HScroll1->setTracking(false);
    e.HScroll1->setEnabled(false);
    e.HScroll1->setFocusPolicy(Qt::StrongFocus);
    e.HScroll1->setToolTip(
        QStringLiteral("Records: arrow keys step, Page Up/Page Down a page, Home/End the first "
                       "and the last; Ctrl+G goes to a record by number"));
}

void BuildFrameLog(Form1Elements& e) {
    e.frameLog = new QWidget(e.body);
    e.frameLog->setObjectName(QStringLiteral("FrameLog"));
    e.frameLog->setGeometry(0, layout::kClientArea.height(), layout::kClientArea.width(),
                            layout::kFrameLogHeight);
    e.frameLog->setAutoFillBackground(true);
    e.frameLog->hide();

    e.Label5 = new QLabel(e.frameLog);
    e.Label5->setObjectName(QStringLiteral("Label5"));
    e.Label5->setGeometry(layout::kTimeStampLabel);
    e.Label5->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    e.Label5->setFont(SansFont(9.75, true));

    e.showAllFrames = new QCheckBox(QStringLiteral("Show all frames"), e.frameLog);
    e.showAllFrames->setObjectName(QStringLiteral("ShowAllFrames"));
    e.showAllFrames->setToolTip(
        QStringLiteral("List every frame of the load; frames that were not stored are greyed, "
                       "with the reason"));
    e.showAllFrames->adjustSize();
    e.showAllFrames->move(layout::kHexLog.left(), layout::kTimeStampLabel.top());

    // A list of one line per row. A table of one column and rows of one height, because a list
    // view lays out every row again whenever rows are added: some 60 ms at a million records,
    // several times a second while a load runs. The table finds a row by its number.
    e.Text3 = new QTableView(e.frameLog);
    e.Text3->setObjectName(QStringLiteral("Text3"));
    e.Text3->setGeometry(layout::kHexLog);
    e.Text3->setFont(FixedFont(8.25));
    e.Text3->setShowGrid(false);
    e.Text3->setWordWrap(false);
    e.Text3->setTabKeyNavigation(false);
    e.Text3->setCornerButtonEnabled(false);
    e.Text3->setSelectionMode(QAbstractItemView::SingleSelection);
    e.Text3->setSelectionBehavior(QAbstractItemView::SelectRows);
    e.Text3->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    QHeaderView* rows = e.Text3->verticalHeader();
    rows->hide();
    rows->setMinimumSectionSize(1);
    rows->setDefaultSectionSize(QFontMetrics(e.Text3->font()).height() + 2);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    // The line as wide as the longest of those in view (the rows in view are all it reads).
    QHeaderView* line = e.Text3->horizontalHeader();
    line->hide();
    line->setResizeContentsPrecision(0);
    line->setSectionResizeMode(QHeaderView::ResizeToContents);
    e.Text3->setEditTriggers(QAbstractItemView::NoEditTriggers);
    e.Text3->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    e.Text3->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void BuildMenus(QMainWindow& window, Form1Elements& e) {
    QMenuBar* bar = window.menuBar();
    e.MnuFile = bar->addMenu(QStringLiteral("&File"));
    e.MnuFile->setObjectName(QStringLiteral("MnuFile"));
    e.MenuFileOpen = e.MnuFile->addAction(QStringLiteral("&Open"));
    e.MenuFileOpen->setObjectName(QStringLiteral("MenuFileOpen"));
    e.MenuFileOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    e.reload = e.MnuFile->addAction(QStringLiteral("Reload"));
    e.reload->setObjectName(QStringLiteral("Reload"));
    e.reload->setShortcut(QKeySequence(Qt::Key_F5));
    e.MenuFileConnect = e.MnuFile->addAction(QStringLiteral("Connect to TNC..."));
    e.MenuFileConnect->setObjectName(QStringLiteral("MenuFileConnect"));
    e.MenuFileDisconnect = e.MnuFile->addAction(QStringLiteral("Disconnect"));
    e.MenuFileDisconnect->setObjectName(QStringLiteral("MenuFileDisconnect"));
    e.MenuFileDisconnect->setEnabled(false);
    e.MenuFileFollow = e.MnuFile->addAction(QStringLiteral("Follow last file"));
    e.MenuFileFollow->setObjectName(QStringLiteral("MenuFileFollow"));
    e.MenuFileFollow->setCheckable(true);
    e.MenuFileFollow->setChecked(false);
    e.MnuFile->addSeparator();
    e.MenuFileExit = e.MnuFile->addAction(QStringLiteral("E&xit"));
    e.MenuFileExit->setObjectName(QStringLiteral("MenuFileExit"));
    e.MenuFileExit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    e.MnuSettings = bar->addMenu(QStringLiteral("&TLM File"));
    e.MnuSettings->setObjectName(QStringLiteral("MnuSettings"));
    e.WriteCSVFile = e.MnuSettings->addAction(QStringLiteral("Write CSV File"));
    e.WriteCSVFile->setObjectName(QStringLiteral("WriteCSVFile"));
    e.WriteCSVFile->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    e.writeCsvWithTimes = e.MnuSettings->addAction(QStringLiteral("Write CSV File with times..."));
    e.writeCsvWithTimes->setObjectName(QStringLiteral("WriteCSVFileWithTimes"));
    e.writeCsvWithTimes->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));

    e.MnuView = bar->addMenu(QStringLiteral("&View"));
    e.MnuView->setObjectName(QStringLiteral("MnuView"));
    e.MenuViewFrameLog = e.MnuView->addAction(QStringLiteral("Frame Log"));
    e.MenuViewFrameLog->setObjectName(QStringLiteral("MenuViewFrameLog"));
    e.MenuViewFrameLog->setCheckable(true);
    e.MenuViewFrameLog->setChecked(false);
    e.goToRecord = e.MnuView->addAction(QStringLiteral("Go to record..."));
    e.goToRecord->setObjectName(QStringLiteral("GoToRecord"));
    e.goToRecord->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    e.goToRecord->setEnabled(false);

    e.MnuInfo = bar->addAction(QStringLiteral("Info"));
    e.MnuInfo->setObjectName(QStringLiteral("MnuInfo"));
    e.MnuInfo->setShortcut(QKeySequence(Qt::Key_F1));
}

}  // namespace

QColor WindowBackground() {
    return QColor::fromRgba(exports::kWindowBackground);
}

QFont RowFont() {
    return SansFont(8.25, false);
}

QSize DefaultClientSize() {
    return layout::kClientArea.size();
}

Form1Elements BuildForm1Elements(QMainWindow& window) {
    QPalette windowPalette = window.palette();
    windowPalette.setColor(QPalette::Window, WindowBackground());
    window.setPalette(windowPalette);
    window.setFont(RowFont());

    Form1Elements e;
    e.body = new QWidget(&window);
    e.body->setObjectName(QStringLiteral("Body"));
    e.body->setMinimumSize(layout::kClientArea.size());
    window.setCentralWidget(e.body);

    e.clientArea = new QWidget(e.body);
    e.clientArea->setObjectName(QStringLiteral("ClientArea"));
    e.clientArea->setGeometry(layout::kClientArea);
    e.clientArea->setAutoFillBackground(true);

    const QFont groupFont = SansFont(8.25, true);
    e.Frame2 = MakeGroup(e.clientArea, QStringLiteral("Frame2"), QStringLiteral("Status"),
                         layout::kStatusGroup, groupFont, kCaptionGrey);
    e.Label2Label2 =
        MakeGroup(e.clientArea, QStringLiteral("Label2Label2"), QStringLiteral("Power"),
                  layout::kPowerGroup, groupFont, kCaptionGrey);
    e.Frame4 = MakeGroup(e.clientArea, QStringLiteral("Frame4"), QStringLiteral("Payload"),
                         layout::kPayloadGroup, groupFont, kCaptionGrey);
    BuildFieldRows(e);
    BuildChart(e);
    BuildBottomBar(e);
    BuildFrameLog(e);
    BuildMenus(window, e);
    return e;
}

void PlaceForm1Elements(const Form1Elements& e, QSize body, int frameLogHeight) {
    const QSize client(body.width(), body.height() - frameLogHeight);
    // The room gained over the default size.
    const int dw = std::max(client.width() - layout::kClientArea.width(), 0);
    const int dh = std::max(client.height() - layout::kClientArea.height(), 0);
    e.clientArea->setGeometry(QRect(QPoint(0, 0), client));

    e.Frame1->setGeometry(layout::kChartGroup.adjusted(0, 0, dw, dh));
    e.MSChart1->setGeometry(layout::kChart.adjusted(0, 0, dw, dh));
    e.Check1->setGeometry(layout::kBarBox.translated(dw, dh));

    e.Command1->setGeometry(layout::kSnapshotButton.translated(0, dh));
    // The record scroll bar takes a quarter of the width gained: a long load is stepped through
    // with a thumb that can be placed; the status line (whose live places need the room), the
    // time and the counter keep the rest.
    const int scrollGrowth = dw / 4;
    e.HScroll1->setGeometry(
        layout::kRecordScrollBar.translated(dw, dh).adjusted(-scrollGrowth, 0, 0, 0));
    // The counter keeps its right edge and grows to the left for the widest count it shows.
    constexpr int kCounterPadding = 8;
    const QRect counterPlace = layout::kRecordCounter.translated(dw - scrollGrowth, dh);
    const QString nines(kCounterDigits, u'9');
    const int counterWidth =
        std::max(counterPlace.width(),
                 e.Text2->fontMetrics().horizontalAdvance(QStringLiteral("#%1 / %1").arg(nines)) +
                     kCounterPadding);
    QRect counter = counterPlace;
    counter.setLeft(counterPlace.right() + 1 - counterWidth);
    e.Text2->setGeometry(counter);
    // The reception time of the record stands left of the counter, as wide as any time of day.
    const int timeWidth =
        e.recordTime->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00 UTC")) +
        kCounterPadding;
    const QRect time(counter.left() - timeWidth, counter.top(), timeWidth, counter.height());
    e.recordTime->setGeometry(time);
    QRect status = layout::kStatusLine.translated(0, dh);
    status.setRight(std::min(status.right() + dw - scrollGrowth, time.left()));
    e.Text4->setGeometry(status);

    e.frameLog->setGeometry(0, client.height(), body.width(), frameLogHeight);
    const int logGrowth = body.width() - layout::kClientArea.width();
    e.Label5->setGeometry(layout::kTimeStampLabel.adjusted(0, 0, logGrowth, 0));
    e.Text3->setGeometry(
        layout::kHexLog.adjusted(0, 0, logGrowth, frameLogHeight - layout::kFrameLogHeight));
}

}  // namespace veltara::ui
