// The main window's elements. Their C++ names say what each is (statusLine, hexLog,
// powerGroup...); the names the operators' documentation uses (Text4, Text3, Label2Label2,
// Option1, HScroll1, MSChart1...) are their objectName()s, by which tests and the layout table
// find them. Built from the layout table: only the widgets and their looks are made here; what
// they do is wired up by Form1. The per-field elements are arrays indexed by field number.
#pragma once

#include <QColor>
#include <QFont>
#include <QSize>
#include <array>

#include "decoding/field_table.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QCustomPlot;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTableView;
class QMainWindow;
class QMenu;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QWidget;

namespace veltara::ui {

class StatusLine;

// The window's background, which a snapshot turns transparent.
QColor WindowBackground();
// The face of the field rows, the bottom bar and the chart's axes.
QFont RowFont();

struct Form1Elements {
    // Field rows, indexed by field number.
    std::array<QRadioButton*, decoding::kFieldCount> fieldButtons{};
    std::array<QLineEdit*, decoding::kFieldCount> valueBoxes{};
    std::array<QLabel*, decoding::kFieldCount> unitLabels{};
    QButtonGroup* fieldSelectors = nullptr;  // makes the field buttons exclusive

    QGroupBox* statusGroup = nullptr;   // "Status"
    QGroupBox* powerGroup = nullptr;    // "Power"
    QGroupBox* payloadGroup = nullptr;  // "Payload"
    QGroupBox* chartGroup = nullptr;    // the chart group, titled with the selected quantity
    QCustomPlot* chartPlot = nullptr;
    QCheckBox* barsBox = nullptr;  // "B": bars instead of a line

    QPushButton* snapshotButton = nullptr;  // "S": snapshot
    StatusLine* statusLine = nullptr;       // status line
    QLineEdit* recordCounter = nullptr;     // record counter
    QLabel* recordTime = nullptr;        // reception time of the record shown, beside the counter
    QScrollBar* recordScroll = nullptr;  // record scroll bar

    // Shown by View -> "Frame Log".
    QLabel* logRecordTime = nullptr;     // reception time of the record shown
    QTableView* hexLog = nullptr;        // hex log
    QCheckBox* showAllFrames = nullptr;  // the log lists every frame, not only the records

    QMenu* fileMenu = nullptr;
    QAction* openAction = nullptr;
    QAction* reload = nullptr;            // decodes the current choice again
    QAction* connectAction = nullptr;     // "Connect to TNC..."
    QAction* disconnectAction = nullptr;  // "Disconnect"
    QAction* followAction = nullptr;      // "Follow last file", a check item
    QAction* exitAction = nullptr;
    QMenu* tlmFileMenu = nullptr;
    QAction* writeCsvAction = nullptr;
    // "Write CSV File with times...": asks where, writes the reception time in front.
    QAction* writeCsvWithTimes = nullptr;
    QMenu* viewMenu = nullptr;
    QAction* frameLogAction = nullptr;
    QAction* goToRecord = nullptr;
    QAction* infoAction = nullptr;

    // The central widget: the client area, and the frame log below it when shown.
    QWidget* body = nullptr;
    // The client area below the menu bar, 711 x 613: what a snapshot shows.
    QWidget* clientArea = nullptr;
    QWidget* frameLog = nullptr;
};

// The client area at its smallest and default size, 711 x 613.
QSize DefaultClientSize();

// Makes every element of the main window, places it as the layout table says and sets the
// window's palette, font and menu bar. Captions of the field rows are left to the caller.
Form1Elements BuildForm1Elements(QMainWindow& window);

// Places the elements for a central widget of `body`: the client area takes its width and all
// its height but frameLogHeight, the frame log the rest. The groups of field rows keep their
// places; the chart takes the room gained and the bottom bar stays at the bottom. The record
// counter is wide enough for counts of kCounterDigits digits; the status line gives way.
void PlaceForm1Elements(const Form1Elements& e, QSize body, int frameLogHeight);

}  // namespace veltara::ui
