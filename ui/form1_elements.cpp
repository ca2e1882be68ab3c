/*
 * Builds every widget of the main window by hand at fixed rectangles taken from the layout
 * constants: the Status, Power and Payload groups with one row per decoded field, the trend chart
 * with its "B" box, the bottom bar, the hidden frame log and the menus. BuildForm1Elements returns
 * the pointers in a Form1Elements, all parented to the window, so Qt owns them. PlaceForm1Elements
 * runs again on each resize: it keeps the default layout and gives the room gained to the chart
 * and the bottom bar. The group rectangles must exist before the rows, which are placed inside
 * them.
 */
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

// The grey of the three group captions and of the status line's text.
const QColor kCaptionGrey(128, 128, 128);

// Qt takes the first family of the list that is installed. The SansSerif style hint covers a
// system that has none of them.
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

// Fixed pitch keeps the hex columns of the frame log aligned from line to line.
QFont FixedFont(double points) {
    QFont font;
    font.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"),
                      QStringLiteral("Nimbus Mono PS"), QStringLiteral("DejaVu Sans Mono")});
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPointSizeF(points);
    return font;
}

// Base is the role a line edit paints its background with. Setting it to the window colour makes
// the read-only boxes look like part of the window.
void SetBase(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, colour);
    widget->setPalette(palette);
}

// A group's caption font and colour must not reach the rows inside it.
void UseOwnLook(QWidget* widget, const QFont& font) {
    // A font set on the widget itself is no longer inherited from its parent, so the group's
    // caption font stops here.
    widget->setFont(font);
    QPalette palette = widget->palette();
    // Only WindowText and Text are reset, to the application's colours. All other roles stay as
    // the widget inherited them.
    palette.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::WindowText));
    palette.setColor(QPalette::Text, QApplication::palette().color(QPalette::Text));
    widget->setPalette(palette);
}

// The title may be empty, as for the chart group. The margin-top of half the caption's font height
// lowers the frame so that its top line runs through the middle of the caption. The title's
// background is painted in the window colour, so the line does not show behind the text.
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
    // Any point in the widget's rectangle counts as a hit, including the empty space right of the
    // caption.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// The record scroll bar steps through records from the keyboard as a document does: Page Down
// and Right go forward, Page Up and Left back, Home and End to the first and the last record.
class RecordScrollBar final : public QScrollBar {
  public:
    using QScrollBar::QScrollBar;

  protected:
    // Up and Down act like Left and Right. Any other key goes to QScrollBar unchanged. The listed
    // keys move by the bar's own single and page steps through triggerAction, just as its arrows
    // and trough do.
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
        // The key is consumed here, so the window does not also act on it.
        event->accept();
    }
};

// Every field n gets three widgets in its group: a selector, a value box and a unit label. All
// rows share the object names "Option1", "Text1" and "Label2". Each widget carries n in its
// "Index" property, and the selector is also registered under id n. The geometry comes from
// layout::FieldRowGeometry(n), relative to the row's group.
void BuildFieldRows(Form1Elements& e) {
    const QFont rowFont = RowFont();
    e.fieldSelectors = new QButtonGroup(e.clientArea);
    // Exclusive: checking one field's selector unchecks the one checked before.
    e.fieldSelectors->setExclusive(true);
    for (int n = 0; n < decoding::kFieldCount; ++n) {
        const auto index = static_cast<std::size_t>(n);
        const layout::FieldRow row = layout::kFieldRows[index];
        const layout::RowGeometry g = layout::FieldRowGeometry(n);
        // The Power group is the default, so rows of Group::Hidden are also created there before
        // they are hidden.
        QWidget* group = e.powerGroup;
        if (row.group == layout::Group::Status) {
            group = e.statusGroup;
        } else if (row.group == layout::Group::Payload) {
            group = e.payloadGroup;
        }

        auto* option = new FieldSelector(group);
        option->setObjectName(QStringLiteral("Option1"));
        option->setProperty("Index", n);
        option->setGeometry(g.selector);
        option->setToolTip(FieldToolTip(n));
        UseOwnLook(option, rowFont);
        // With id n, the button group reports the field number itself for a click, with no lookup
        // by pointer.
        e.fieldSelectors->addButton(option, n);
        e.fieldButtons[index] = option;

        auto* value = new QLineEdit(group);
        value->setObjectName(QStringLiteral("Text1"));
        value->setProperty("Index", n);
        value->setGeometry(g.value);
        value->setReadOnly(true);
        // The box only shows a value: Tab and clicks do not move the focus to it.
        value->setFocusPolicy(Qt::NoFocus);
        if (g.valueRightAligned) {
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        UseOwnLook(value, rowFont);
        SetBase(value, WindowBackground());
        e.valueBoxes[index] = value;

        auto* unit = new QLabel(group);
        unit->setObjectName(QStringLiteral("Label2"));
        unit->setProperty("Index", n);
        unit->setGeometry(g.unit);
        UseOwnLook(unit, rowFont);
        // A row without a unit keeps its label, only invisible, so valueBoxes and unitLabels hold
        // an entry for every field.
        unit->setVisible(g.unitShown);
        e.unitLabels[index] = unit;

        if (row.group == layout::Group::Hidden) {
            // "Power Mode" is decoded and exported, but has no place in the window.
            option->hide();
            value->hide();
            unit->hide();
        }
    }
    // Rows are closer together than the boxes are tall. Each box lies over the one below it,
    // so a box loses the top of its frame to the row above, never the bottom of its digits.
    std::vector<QLineEdit*> boxes(e.valueBoxes.begin(), e.valueBoxes.end());
    // The boxes are sorted lowest first and raised in that order, so each upper box ends up
    // stacked over the box below it. Example: boxes at y 20, 40 and 60 are raised as 60, 40, 20,
    // and the box at 20 is the topmost. The stable sort keeps boxes of equal y in field order.
    // raise() only orders siblings, so this stacking works within each group.
    std::stable_sort(boxes.begin(), boxes.end(),
                     [](const QLineEdit* a, const QLineEdit* b) { return a->y() > b->y(); });
    for (QLineEdit* box : boxes) {
        box->raise();
    }
}

// The chart group has no title here, and its caption font is 9.75 pt bold in the normal text
// colour. The plot's outer area takes the window colour, and only the axis rectangle is white.
void BuildChart(Form1Elements& e) {
    e.chartGroup = MakeGroup(e.clientArea, QStringLiteral("Frame1"), QString(), layout::kChartGroup,
                         SansFont(9.75, true), QApplication::palette().color(QPalette::WindowText));
    e.chartPlot = new QCustomPlot(e.chartGroup);
    e.chartPlot->setObjectName(QStringLiteral("MSChart1"));
    e.chartPlot->setGeometry(layout::kChart);
    UseOwnLook(e.chartPlot, RowFont());
    e.chartPlot->setBackground(WindowBackground());
    e.chartPlot->axisRect()->setBackground(Qt::white);
    // Keep the right end of the axis clear of the "B" box in the corner.
    e.chartPlot->axisRect()->setAutoMargins(QCP::msLeft | QCP::msTop | QCP::msBottom);
    e.chartPlot->axisRect()->setMargins(QMargins(0, 0, 44, 0));

    e.barsBox = new QCheckBox(QStringLiteral("B"), e.chartGroup);
    e.barsBox->setObjectName(QStringLiteral("Check1"));
    e.barsBox->setGeometry(layout::kBarBox);
    // Bars are the default drawing of the trend.
    e.barsBox->setChecked(true);
    e.barsBox->setToolTip(QStringLiteral("Bars instead of a line"));
    UseOwnLook(e.barsBox, RowFont());
    // The box fills its own background and is raised, so it covers the plot under it rather than
    // letting the axis show through.
    e.barsBox->setAutoFillBackground(true);
    // The box is only 25 pixels wide: keep "B" next to the tick mark.
    e.barsBox->setStyleSheet(QStringLiteral("QCheckBox { spacing: 2px; }"));
    e.barsBox->raise();
}

// The snapshot button, status line, record counter and scroll bar get their default rectangles
// here. recordTime gets none: PlaceForm1Elements gives it its place next to the counter.
void BuildBottomBar(Form1Elements& e) {
    e.snapshotButton = new QPushButton(QStringLiteral("S"), e.clientArea);
    e.snapshotButton->setObjectName(QStringLiteral("Command1"));
    e.snapshotButton->setGeometry(layout::kSnapshotButton);
    e.snapshotButton->setToolTip(QStringLiteral("Save a picture of the window"));

    e.statusLine = new StatusLine(e.clientArea);
    e.statusLine->setObjectName(QStringLiteral("Text4"));
    e.statusLine->setGeometry(layout::kStatusLine);
    {
        // Only the status line's text colour changes. The rest of its palette stays as it was
        // inherited.
        QPalette palette = e.statusLine->palette();
        palette.setColor(QPalette::WindowText, kCaptionGrey);
        e.statusLine->setPalette(palette);
    }

    e.recordCounter = new QLineEdit(e.clientArea);
    e.recordCounter->setObjectName(QStringLiteral("Text2"));
    e.recordCounter->setGeometry(layout::kRecordCounter);
    e.recordCounter->setReadOnly(true);
    // No frame and no focus: the counter reads as plain text in the bar.
    e.recordCounter->setFrame(false);
    e.recordCounter->setFocusPolicy(Qt::NoFocus);
    e.recordCounter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    e.recordCounter->setToolTip(QStringLiteral("Record shown / records loaded"));
    SetBase(e.recordCounter, WindowBackground());

    e.recordTime = new QLabel(e.clientArea);
    e.recordTime->setObjectName(QStringLiteral("RecordTime"));
    e.recordTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    e.recordScroll = new RecordScrollBar(Qt::Horizontal, e.clientArea);
    e.recordScroll->setObjectName(QStringLiteral("HScroll1"));
    e.recordScroll->setGeometry(layout::kRecordScrollBar);
    e.recordScroll->setRange(1, 32767);
    e.recordScroll->setValue(1);
    // The record is shown when the thumb is let go, not for every record it passes.
    e.recordScroll->setTracking(false);
    // The bar starts disabled, at value 1.
    e.recordScroll->setEnabled(false);
    // StrongFocus lets Tab and a click give the bar the keyboard focus, so the keys of
    // RecordScrollBar reach it.
    e.recordScroll->setFocusPolicy(Qt::StrongFocus);
    e.recordScroll->setToolTip(
        QStringLiteral("Records: arrow keys step, Page Up/Page Down a page, Home/End the first "
                       "and the last; Ctrl+G goes to a record by number"));
}

// The frame log is a child of the body, not of the client area. It starts directly below the
// client area, at the full default width, and stays hidden until it is switched on. A snapshot of
// the client area therefore never includes it.
void BuildFrameLog(Form1Elements& e) {
    e.frameLog = new QWidget(e.body);
    e.frameLog->setObjectName(QStringLiteral("FrameLog"));
    e.frameLog->setGeometry(0, layout::kClientArea.height(), layout::kClientArea.width(),
                            layout::kFrameLogHeight);
    e.frameLog->setAutoFillBackground(true);
    e.frameLog->hide();

    e.logRecordTime = new QLabel(e.frameLog);
    e.logRecordTime->setObjectName(QStringLiteral("Label5"));
    e.logRecordTime->setGeometry(layout::kTimeStampLabel);
    e.logRecordTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    e.logRecordTime->setFont(SansFont(9.75, true));

    e.showAllFrames = new QCheckBox(QStringLiteral("Show all frames"), e.frameLog);
    e.showAllFrames->setObjectName(QStringLiteral("ShowAllFrames"));
    e.showAllFrames->setToolTip(
        QStringLiteral("List every frame of the load; frames that were not stored are greyed, "
                       "with the reason"));
    // The check box takes the width of its own text, then sits at the hex log's left edge, level
    // with the time label.
    e.showAllFrames->adjustSize();
    e.showAllFrames->move(layout::kHexLog.left(), layout::kTimeStampLabel.top());

    // A list of one line per row. A table of one column and rows of one height, because a list
    // view lays out every row again whenever rows are added: some 60 ms at a million records,
    // several times a second while a load runs. The table finds a row by its number.
    e.hexLog = new QTableView(e.frameLog);
    e.hexLog->setObjectName(QStringLiteral("Text3"));
    e.hexLog->setGeometry(layout::kHexLog);
    e.hexLog->setFont(FixedFont(8.25));
    e.hexLog->setShowGrid(false);
    e.hexLog->setWordWrap(false);
    e.hexLog->setTabKeyNavigation(false);
    e.hexLog->setCornerButtonEnabled(false);
    e.hexLog->setSelectionMode(QAbstractItemView::SingleSelection);
    e.hexLog->setSelectionBehavior(QAbstractItemView::SelectRows);
    e.hexLog->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Each row is one font line plus 2 pixels, and rows can't be resized. The minimum section size
    // of 1 stops the style's minimum from overriding that height.
    QHeaderView* rows = e.hexLog->verticalHeader();
    rows->hide();
    rows->setMinimumSectionSize(1);
    rows->setDefaultSectionSize(QFontMetrics(e.hexLog->font()).height() + 2);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    // The line as wide as the longest of those in view (the rows in view are all it reads).
    QHeaderView* line = e.hexLog->horizontalHeader();
    line->hide();
    line->setResizeContentsPrecision(0);
    line->setSectionResizeMode(QHeaderView::ResizeToContents);
    e.hexLog->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Both scroll bars always show, so the room for the rows stays the same whether the lines fit
    // or not.
    e.hexLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    e.hexLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

// There are three menus, File, TLM File and View, plus Info as an action on the bar itself.
// Disconnect and Go to record start disabled. Frame Log and Follow last file are check items that
// start unchecked.
void BuildMenus(QMainWindow& window, Form1Elements& e) {
    QMenuBar* bar = window.menuBar();
    e.fileMenu = bar->addMenu(QStringLiteral("&File"));
    e.fileMenu->setObjectName(QStringLiteral("MnuFile"));
    e.openAction = e.fileMenu->addAction(QStringLiteral("&Open"));
    e.openAction->setObjectName(QStringLiteral("MenuFileOpen"));
    e.openAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    e.reload = e.fileMenu->addAction(QStringLiteral("Reload"));
    e.reload->setObjectName(QStringLiteral("Reload"));
    e.reload->setShortcut(QKeySequence(Qt::Key_F5));
    e.connectAction = e.fileMenu->addAction(QStringLiteral("Connect to TNC..."));
    e.connectAction->setObjectName(QStringLiteral("MenuFileConnect"));
    e.disconnectAction = e.fileMenu->addAction(QStringLiteral("Disconnect"));
    e.disconnectAction->setObjectName(QStringLiteral("MenuFileDisconnect"));
    e.disconnectAction->setEnabled(false);
    e.followAction = e.fileMenu->addAction(QStringLiteral("Follow last file"));
    e.followAction->setObjectName(QStringLiteral("MenuFileFollow"));
    e.followAction->setCheckable(true);
    e.followAction->setChecked(false);
    e.fileMenu->addSeparator();
    e.exitAction = e.fileMenu->addAction(QStringLiteral("E&xit"));
    e.exitAction->setObjectName(QStringLiteral("MenuFileExit"));
    e.exitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    e.tlmFileMenu = bar->addMenu(QStringLiteral("&TLM File"));
    e.tlmFileMenu->setObjectName(QStringLiteral("MnuSettings"));
    e.writeCsvAction = e.tlmFileMenu->addAction(QStringLiteral("Write CSV File"));
    e.writeCsvAction->setObjectName(QStringLiteral("WriteCSVFile"));
    e.writeCsvAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    e.writeCsvWithTimes = e.tlmFileMenu->addAction(QStringLiteral("Write CSV File with times..."));
    e.writeCsvWithTimes->setObjectName(QStringLiteral("WriteCSVFileWithTimes"));
    e.writeCsvWithTimes->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));

    e.viewMenu = bar->addMenu(QStringLiteral("&View"));
    e.viewMenu->setObjectName(QStringLiteral("MnuView"));
    e.frameLogAction = e.viewMenu->addAction(QStringLiteral("Frame Log"));
    e.frameLogAction->setObjectName(QStringLiteral("MenuViewFrameLog"));
    e.frameLogAction->setCheckable(true);
    e.frameLogAction->setChecked(false);
    e.goToRecord = e.viewMenu->addAction(QStringLiteral("Go to record..."));
    e.goToRecord->setObjectName(QStringLiteral("GoToRecord"));
    e.goToRecord->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    e.goToRecord->setEnabled(false);

    // Info has no menu: clicking it on the bar, or pressing F1, triggers it directly.
    e.infoAction = bar->addAction(QStringLiteral("Info"));
    e.infoAction->setObjectName(QStringLiteral("MnuInfo"));
    e.infoAction->setShortcut(QKeySequence(Qt::Key_F1));
}

}  // namespace

// The window colour comes from the same constant the snapshot code defines, so the window and its
// pictures share one background.
QColor WindowBackground() {
    return QColor::fromRgba(exports::kWindowBackground);
}

// The 8.25 pt regular face is used for the window as a whole, the field rows, the chart and the
// "B" box.
QFont RowFont() {
    return SansFont(8.25, false);
}

QSize DefaultClientSize() {
    return layout::kClientArea.size();
}

// The window's palette and font are set first, so every widget created afterwards inherits them.
// The body is the central widget, and its minimum size keeps the window from becoming smaller than
// the default client area. The client area sits inside the body at its default rectangle.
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
    // The client area paints its own window-coloured background over the body.
    e.clientArea->setAutoFillBackground(true);

    const QFont groupFont = SansFont(8.25, true);
    e.statusGroup = MakeGroup(e.clientArea, QStringLiteral("Frame2"), QStringLiteral("Status"),
                         layout::kStatusGroup, groupFont, kCaptionGrey);
    e.powerGroup =
        MakeGroup(e.clientArea, QStringLiteral("Label2Label2"), QStringLiteral("Power"),
                  layout::kPowerGroup, groupFont, kCaptionGrey);
    e.payloadGroup = MakeGroup(e.clientArea, QStringLiteral("Frame4"), QStringLiteral("Payload"),
                         layout::kPayloadGroup, groupFont, kCaptionGrey);
    BuildFieldRows(e);
    BuildChart(e);
    BuildBottomBar(e);
    BuildFrameLog(e);
    BuildMenus(window, e);
    return e;
}

// The client area is the body minus the frame log's height. The growth dw and dh are clamped at
// zero, so a smaller client keeps the default layout, clipped. The chart group and the plot grow
// by dw and dh. The "B" box moves with their bottom-right corner, and the snapshot button only
// moves down.
void PlaceForm1Elements(const Form1Elements& e, QSize body, int frameLogHeight) {
    const QSize client(body.width(), body.height() - frameLogHeight);
    // The room gained over the default size.
    const int dw = std::max(client.width() - layout::kClientArea.width(), 0);
    const int dh = std::max(client.height() - layout::kClientArea.height(), 0);
    e.clientArea->setGeometry(QRect(QPoint(0, 0), client));

    e.chartGroup->setGeometry(layout::kChartGroup.adjusted(0, 0, dw, dh));
    e.chartPlot->setGeometry(layout::kChart.adjusted(0, 0, dw, dh));
    e.barsBox->setGeometry(layout::kBarBox.translated(dw, dh));

    e.snapshotButton->setGeometry(layout::kSnapshotButton.translated(0, dh));
    // The record scroll bar takes a quarter of the width gained: a long load is stepped through
    // with a thumb that can be placed; the status line (whose live places need the room), the
    // time and the counter keep the rest.
    const int scrollGrowth = dw / 4;
    e.recordScroll->setGeometry(
        layout::kRecordScrollBar.translated(dw, dh).adjusted(-scrollGrowth, 0, 0, 0));
    // The counter keeps its right edge and grows to the left for the widest count it shows.
    constexpr int kCounterPadding = 8;
    const QRect counterPlace = layout::kRecordCounter.translated(dw - scrollGrowth, dh);
    // The counter is made wide enough for "#N / N" with kCounterDigits nines in each N, plus
    // padding. It is never narrower than its layout width. Its left edge is then moved so that its
    // right edge stays where the layout put it.
    const QString nines(kCounterDigits, u'9');
    const int counterWidth =
        std::max(counterPlace.width(),
                 e.recordCounter->fontMetrics().horizontalAdvance(QStringLiteral("#%1 / %1").arg(nines)) +
                     kCounterPadding);
    QRect counter = counterPlace;
    counter.setLeft(counterPlace.right() + 1 - counterWidth);
    e.recordCounter->setGeometry(counter);
    // The reception time of the record stands left of the counter, as wide as any time of day.
    const int timeWidth =
        e.recordTime->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00 UTC")) +
        kCounterPadding;
    const QRect time(counter.left() - timeWidth, counter.top(), timeWidth, counter.height());
    e.recordTime->setGeometry(time);
    QRect status = layout::kStatusLine.translated(0, dh);
    // The status line grows by the width the scroll bar did not take, but it never runs past the
    // time label's left edge.
    status.setRight(std::min(status.right() + dw - scrollGrowth, time.left()));
    e.statusLine->setGeometry(status);

    // The frame log lies below the client area at the full body width. The hex log gains the extra
    // width, and whatever height the log has beyond its default.
    e.frameLog->setGeometry(0, client.height(), body.width(), frameLogHeight);
    const int logGrowth = body.width() - layout::kClientArea.width();
    e.logRecordTime->setGeometry(layout::kTimeStampLabel.adjusted(0, 0, logGrowth, 0));
    e.hexLog->setGeometry(
        layout::kHexLog.adjusted(0, 0, logGrowth, frameLogHeight - layout::kFrameLogHeight));
}

}  // namespace veltara::ui
