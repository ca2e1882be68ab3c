#include "ui/form1.h"

#include <qcustomplot.h>

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <climits>

#include "ui/form1_layout.h"
#include "ui/hex_log_model.h"
#include "ui/record_view.h"
#include "ui/trend_labels.h"
#include "ui/wait_cursor.h"

namespace veltara::ui {

namespace {

const QColor kBackground(240, 240, 240);
const QColor kCaptionGrey(128, 128, 128);
const QColor kSelectedBox(255, 255, 192);
const QColor kPlainBox(255, 255, 255);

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
            .arg(captionColour.name(), kBackground.name()));
    return group;
}

// A click anywhere on the row's selector picks the field, not only on its mark and caption.
class FieldSelector final : public QRadioButton {
  public:
    using QRadioButton::QRadioButton;

  protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

int ScrollMaximum(std::size_t recordCount) {
    return static_cast<int>(std::clamp<std::size_t>(recordCount, 1, INT_MAX));
}

}  // namespace

Form1::Form1(QWidget* parent) : Form1(QCoreApplication::applicationDirPath(), parent) {}

Form1::Form1(const QString& programDirectory, QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("VeltaraSat-1 Telemetry Decoder (Tovrik)"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    decimalSeparator_ = LocaleDecimalSeparator();

    CreateElements();
    CreateMenus();

    // Start-up: captions and units, the picture directory and conf.ini, an empty view.
    SetFieldLabels();
    ApplyStartupConfig(loading::ReadStartupConfig(programDirectory));

    setAcceptDrops(true);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
}

Form1::~Form1() = default;

void Form1::CreateElements() {
    QPalette windowPalette = palette();
    windowPalette.setColor(QPalette::Window, kBackground);
    setPalette(windowPalette);
    rowFont_ = SansFont(8.25, false);
    setFont(rowFont_);

    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("Body"));
    body_->setFixedSize(layout::kClientArea.size());
    setCentralWidget(body_);

    clientArea_ = new QWidget(body_);
    clientArea_->setObjectName(QStringLiteral("ClientArea"));
    clientArea_->setGeometry(layout::kClientArea);
    clientArea_->setAutoFillBackground(true);

    const QFont& rowFont = rowFont_;
    const QFont groupFont = SansFont(8.25, true);
    Frame2 = MakeGroup(clientArea_, QStringLiteral("Frame2"), QStringLiteral("Status"),
                       layout::kStatusGroup, groupFont, kCaptionGrey);
    Label2Label2 = MakeGroup(clientArea_, QStringLiteral("Label2Label2"), QStringLiteral("Power"),
                             layout::kPowerGroup, groupFont, kCaptionGrey);
    Frame4 = MakeGroup(clientArea_, QStringLiteral("Frame4"), QStringLiteral("Payload"),
                       layout::kPayloadGroup, groupFont, kCaptionGrey);
    CreateFieldRows();

    Frame1 = MakeGroup(clientArea_, QStringLiteral("Frame1"), QString(), layout::kChartGroup,
                       SansFont(9.75, true), QApplication::palette().color(QPalette::WindowText));
    MSChart1 = new QCustomPlot(Frame1);
    MSChart1->setObjectName(QStringLiteral("MSChart1"));
    MSChart1->setGeometry(layout::kChart);
    UseOwnLook(MSChart1, rowFont);
    MSChart1->setBackground(kBackground);
    MSChart1->axisRect()->setBackground(Qt::white);
    // Keep the right end of the axis clear of the "B" box in the corner.
    MSChart1->axisRect()->setAutoMargins(QCP::msLeft | QCP::msTop | QCP::msBottom);
    MSChart1->axisRect()->setMargins(QMargins(0, 0, 44, 0));
    trend_ = std::make_unique<TrendChart>(MSChart1);

    Check1 = new QCheckBox(QStringLiteral("B"), Frame1);
    Check1->setObjectName(QStringLiteral("Check1"));
    Check1->setGeometry(layout::kBarBox);
    Check1->setChecked(true);
    UseOwnLook(Check1, rowFont);
    Check1->setAutoFillBackground(true);
    // The box is only 25 pixels wide: keep "B" next to the tick mark.
    Check1->setStyleSheet(QStringLiteral("QCheckBox { spacing: 2px; }"));
    Check1->raise();
    connect(Check1, &QCheckBox::toggled, this, [this] { DrawTrend(SelectedField); });

    Command1 = new QPushButton(QStringLiteral("S"), clientArea_);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(layout::kSnapshotButton);
    connect(Command1, &QPushButton::clicked, this, &Form1::SaveSnapshot);

    Text4 = new QLineEdit(clientArea_);
    Text4->setObjectName(QStringLiteral("Text4"));
    Text4->setGeometry(layout::kStatusLine);
    Text4->setReadOnly(true);
    Text4->setFrame(false);
    Text4->setFocusPolicy(Qt::NoFocus);
    {
        QPalette palette = Text4->palette();
        palette.setColor(QPalette::Text, kCaptionGrey);
        palette.setColor(QPalette::Base, kBackground);
        Text4->setPalette(palette);
    }

    Text2 = new QLineEdit(clientArea_);
    Text2->setObjectName(QStringLiteral("Text2"));
    Text2->setGeometry(layout::kRecordCounter);
    Text2->setReadOnly(true);
    Text2->setFrame(false);
    Text2->setFocusPolicy(Qt::NoFocus);
    Text2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    SetBase(Text2, kBackground);

    HScroll1 = new QScrollBar(Qt::Horizontal, clientArea_);
    HScroll1->setObjectName(QStringLiteral("HScroll1"));
    HScroll1->setGeometry(layout::kRecordScrollBar);
    HScroll1->setRange(1, 32767);
    HScroll1->setValue(1);
    // The record is shown when the thumb is let go, not for every record it passes.
    HScroll1->setTracking(false);
    HScroll1->setEnabled(false);
    connect(HScroll1, &QScrollBar::valueChanged, this, &Form1::ShowRecordAtScrollPosition);

    frameLog_ = new QWidget(body_);
    frameLog_->setObjectName(QStringLiteral("FrameLog"));
    frameLog_->setGeometry(0, layout::kClientArea.height(), layout::kClientArea.width(),
                           layout::kFrameLogHeight);
    frameLog_->setAutoFillBackground(true);
    frameLog_->hide();

    Label5 = new QLabel(frameLog_);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label5->setGeometry(layout::kTimeStampLabel);
    Label5->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label5->setFont(SansFont(9.75, true));

    hexLog_ = new HexLogModel(store_, this);
    Text3 = new QListView(frameLog_);
    Text3->setObjectName(QStringLiteral("Text3"));
    Text3->setGeometry(layout::kHexLog);
    Text3->setFont(FixedFont(8.25));
    Text3->setUniformItemSizes(true);
    Text3->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Text3->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text3->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text3->setModel(hexLog_);
}

void Form1::CreateFieldRows() {
    const QFont& rowFont = rowFont_;
    rowMetrics_ = QFontMetrics(rowFont_);
    narrowFont_ = rowFont;
    QStringList narrowFamilies{QStringLiteral("Arial Narrow"), QStringLiteral("Nimbus Sans Narrow"),
                               QStringLiteral("Liberation Sans Narrow")};
    narrowFamilies.append(rowFont.families());
    narrowFont_.setFamilies(narrowFamilies);
    narrowFont_.setStretch(QFont::SemiCondensed);
    auto* selectors = new QButtonGroup(this);
    selectors->setExclusive(true);
    for (int n = 0; n < decoding::kFieldCount; ++n) {
        const auto index = static_cast<std::size_t>(n);
        const layout::FieldRow row = layout::kFieldRows[index];
        const layout::RowGeometry g = layout::FieldRowGeometry(n);
        QWidget* group = Label2Label2;
        if (row.group == decoding::Group::Status) {
            group = Frame2;
        } else if (row.group == decoding::Group::Payload) {
            group = Frame4;
        }

        auto* option = new FieldSelector(group);
        option->setObjectName(QStringLiteral("Option1"));
        option->setProperty("Index", n);
        option->setGeometry(g.selector);
        UseOwnLook(option, rowFont);
        selectors->addButton(option, n);
        connect(option, &QRadioButton::clicked, this, [this, n] { SelectField(n); });
        Option1[index] = option;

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
        SetBase(value, kBackground);
        Text1[index] = value;

        auto* unit = new QLabel(group);
        unit->setObjectName(QStringLiteral("Label2"));
        unit->setProperty("Index", n);
        unit->setGeometry(g.unit);
        UseOwnLook(unit, rowFont);
        unit->setVisible(g.unitShown);
        Label2[index] = unit;

        if (row.group == decoding::Group::Hidden) {
            // "Power Mode" is decoded and exported, but has no place in the window.
            option->hide();
            value->hide();
            unit->hide();
        }
    }
}

void Form1::CreateMenus() {
    QMenuBar* bar = menuBar();
    MnuFile = bar->addMenu(QStringLiteral("File"));
    MnuFile->setObjectName(QStringLiteral("MnuFile"));
    MenuFileOpen = MnuFile->addAction(QStringLiteral("Open"));
    MenuFileOpen->setObjectName(QStringLiteral("MenuFileOpen"));
    connect(MenuFileOpen, &QAction::triggered, this, &Form1::OpenCaptureFiles);
    MenuFileExit = MnuFile->addAction(QStringLiteral("Exit"));
    MenuFileExit->setObjectName(QStringLiteral("MenuFileExit"));
    connect(MenuFileExit, &QAction::triggered, this, &Form1::ExitProgram);

    MnuSettings = bar->addMenu(QStringLiteral("TLM File"));
    MnuSettings->setObjectName(QStringLiteral("MnuSettings"));
    WriteCSVFile = MnuSettings->addAction(QStringLiteral("Write CSV File"));
    WriteCSVFile->setObjectName(QStringLiteral("WriteCSVFile"));
    connect(WriteCSVFile, &QAction::triggered, this, &Form1::WriteCsv);

    MnuView = bar->addMenu(QStringLiteral("View"));
    MnuView->setObjectName(QStringLiteral("MnuView"));
    MenuViewFrameLog = MnuView->addAction(QStringLiteral("Frame Log"));
    MenuViewFrameLog->setObjectName(QStringLiteral("MenuViewFrameLog"));
    MenuViewFrameLog->setCheckable(true);
    MenuViewFrameLog->setChecked(false);
    connect(MenuViewFrameLog, &QAction::toggled, this, &Form1::SetFrameLogShown);

    MnuInfo = bar->addAction(QStringLiteral("Info"));
    MnuInfo->setObjectName(QStringLiteral("MnuInfo"));
    connect(MnuInfo, &QAction::triggered, this, &Form1::ShowInfo);
}

void Form1::ApplyStartupConfig(const loading::StartupConfig& config) {
    ImageDirectory = config.ImageDirectory;
    Command1->setVisible(config.SnapshotButtonShown);
}

void Form1::SetFieldLabels() {
    for (const decoding::FieldInfo& field : decoding::FieldTable) {
        const auto index = static_cast<std::size_t>(field.number);
        Option1[index]->setText(QString::fromLatin1(field.caption));
        Label2[index]->setText(QString::fromLatin1(field.unit));
    }
}

void Form1::ClearValueBoxes() {
    for (QLineEdit* box : Text1) {
        box->clear();
    }
}

void Form1::setStatus(const QString& text) {
    Text4->setText(text);
}

void Form1::SetValueText(QLineEdit* box, const QString& text) {
    // Seconds with the uptime, or a byte counter in the billions, overfill their boxes: a
    // narrow face keeps every digit in view where one is installed.
    constexpr int kBoxPadding = 8;
    const bool fits = rowMetrics_.horizontalAdvance(text) <= box->width() - kBoxPadding;
    const QFont& font = fits ? rowFont_ : narrowFont_;
    if (box->font() != font) {
        box->setFont(font);
    }
    box->setText(text);
    // Whatever still does not fit is cut at the end, not at the most significant digits.
    box->setCursorPosition(0);
}

void Form1::ShowRecord(std::size_t i) {
    if (i < 1 || i > store_.RecordCount()) {
        return;
    }
    const auto values = store_.Values(i);
    for (int n = 0; n < decoding::kFieldCount; ++n) {
        const auto index = static_cast<std::size_t>(n);
        if (const auto text = FieldValueText(n, values[index], decimalSeparator_)) {
            SetValueText(Text1[index], *text);
        }
    }
    Label5->setText(QString::fromLatin1(store_.TimeStamp(i)));
    if (frameLog_->isVisible() && static_cast<int>(i) <= hexLog_->rowCount()) {
        const QModelIndex row = hexLog_->index(static_cast<int>(i) - 1);
        Text3->setCurrentIndex(row);
        Text3->scrollTo(row);
    }
}

void Form1::ShowRecordAtScrollPosition() {
    const std::size_t count = store_.RecordCount();
    if (count == 0) {
        ShowRecordCounter(0, 0);
        ClearValueBoxes();
        Label5->clear();
        return;
    }
    const int position = HScroll1->value();
    ShowRecordCounter(position, count);
    ShowRecord(static_cast<std::size_t>(position));
}

void Form1::ShowRecordCounter(int position, std::size_t count) {
    Text2->setText(QStringLiteral("#%1 / %2").arg(position).arg(count));
}

void Form1::SelectField(int n) {
    SelectField(n, true);
}

void Form1::SelectField(int n, bool draw) {
    if (n < 0 || n >= decoding::kFieldCount) {
        return;
    }
    const auto index = static_cast<std::size_t>(n);
    SelectedField = n;
    Frame1->setTitle(ChartTitle(Option1[index]->text(), Label2[index]->text()));
    for (std::size_t m = 0; m < Text1.size(); ++m) {
        SetBase(Text1[m], m == index ? kSelectedBox : kPlainBox);
    }
    if (!Option1[index]->isChecked()) {
        Option1[index]->setChecked(true);  // the button group unmarks the others
    }
    if (draw) {
        DrawTrend(n);
    } else {
        chartBehind_ = true;
    }
}

void Form1::DrawTrend(int n) {
    if (n < 0 || n >= decoding::kFieldCount) {
        return;
    }
    const std::size_t count = store_.RecordCount();
    if (n != columnField_) {
        column_.clear();
        columnField_ = n;
    }
    if (column_.size() < count) {
        store_.AppendColumn(n, column_.size() + 1, count, column_);
    }
    trend_->Draw(column_, Check1->isChecked(),
                 [this](std::size_t row) { return RowLabel(store_.TimeStamp(row), row); });
    chartBehind_ = false;
    chartDrawn_.start();
}

void Form1::SetFrameLogShown(bool shown) {
    {
        const QSignalBlocker block(MenuViewFrameLog);
        MenuViewFrameLog->setChecked(shown);
    }
    frameLog_->setVisible(shown);
    body_->setFixedSize(layout::kClientArea.width(),
                        layout::kClientArea.height() + (shown ? layout::kFrameLogHeight : 0));
    if (shown && store_.RecordCount() > 0) {
        ShowRecord(static_cast<std::size_t>(HScroll1->value()));
    }
}

void Form1::OpenCaptureFiles() {
    if (loader_.Running()) {
        return;
    }
    QFileDialog dialog(this, QStringLiteral("Open"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilters({QStringLiteral("Log Files (*.kss)"),
                           QStringLiteral("Text Files (*.txt)"), QStringLiteral("All Files (*)")});
    if (!CurrentInputPath.isEmpty()) {
        dialog.setDirectory(QFileInfo(CurrentInputPath).absolutePath());
    }
    const bool chosen = dialog.exec() == QDialog::Accepted;
    QStringList files;
    if (chosen) {
        for (const QString& file : dialog.selectedFiles()) {
            files.append(QDir::toNativeSeparators(file));
        }
    }
    const QStringList paths = list3_.AfterDialog(
        chosen ? loading::DialogOutcome::Chosen : loading::DialogOutcome::Cancelled, files);
    DecodeList(paths);
}

void Form1::LoadCaptureFiles(const QStringList& paths) {
    if (loader_.Running() || paths.isEmpty()) {
        return;
    }
    QStringList absolute;
    absolute.reserve(paths.size());
    for (const QString& path : paths) {
        absolute.append(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
    }
    list3_.Replace(absolute);
    DecodeList(list3_.Items());
}

void Form1::SetLoading(bool loading) {
    MenuFileOpen->setEnabled(!loading);
    WriteCSVFile->setEnabled(!loading);
    Command1->setEnabled(!loading);
}

void Form1::DecodeList(const QStringList& paths) {
    if (paths.isEmpty() || loader_.Running()) {
        return;
    }
    SetLoading(true);
    // The view of the previous load goes only now that decoding starts.
    SetFieldLabels();
    ClearValueBoxes();
    hexLog_->Clear();
    column_.clear();  // the store is emptied for the new load
    // The scroll bar must not reach past the records of the new load while it runs; the
    // position comes back once the load has got that far (a reload stays where it was).
    keepPosition_ = HScroll1->value();
    {
        const QSignalBlocker block(HScroll1);
        HScroll1->setRange(1, 1);
        HScroll1->setEnabled(false);
    }
    ShowRecordCounter(0, 0);

    loading::CaptureLoader::Callbacks callbacks;
    callbacks.FileStarting = [this](const loading::LoadProgress& progress) {
        CurrentInputPath = progress.path;
        setStatus(loading::ProgressText(progress));
    };
    callbacks.Progress = [this](const loading::LoadProgress& progress, std::string_view timeStamp) {
        setStatus(loading::ProgressText(progress));
        if (!timeStamp.empty()) {
            Label5->setText(QString::fromLatin1(timeStamp));
        }
        // The records decoded so far can be browsed while the load goes on.
        const bool wasBrowsable = HScroll1->isEnabled();
        UpdateRecordRange();
        if (store_.RecordCount() > 0) {
            if (wasBrowsable) {
                ShowRecordCounter(HScroll1->value(), store_.RecordCount());
            } else {
                ShowRecordAtScrollPosition();
            }
        }
    };
    callbacks.FileDone = [this](const loading::LoadProgress& progress,
                                const decoding::FileResult&) {
        setStatus(progress.path);
        RefreshAfterFile();
    };

    loading::LoadResult result;
    {
        const WaitCursor waiting;
        result = loader_.Load(paths, callbacks);
        if (chartBehind_) {
            DrawTrend(SelectedField);  // what the last refresh left for later
        }
    }
    SetLoading(false);
    keepPosition_ = 0;  // a load that ended short of it leaves the position at its last record

    if (!result.failures.isEmpty()) {
        setStatus(QStringLiteral("Could not read ") + result.failures.join(QStringLiteral("; ")));
    } else if (result.cancelled) {
        setStatus(CurrentInputPath + QStringLiteral(": loading stopped"));
    }
}

void Form1::UpdateRecordRange() {
    const std::size_t count = store_.RecordCount();
    const QSignalBlocker block(HScroll1);
    HScroll1->setRange(1, ScrollMaximum(count));
    HScroll1->setEnabled(count > 0);
    if (keepPosition_ > 0 && count >= static_cast<std::size_t>(keepPosition_)) {
        HScroll1->setValue(keepPosition_);
        keepPosition_ = 0;
    }
}

void Form1::RefreshAfterFile() {
    hexLog_->ShowStoredRecords();
    UpdateRecordRange();  // the record is shown once, below, with the selection in place
    // Between the files of a load the chart is redrawn a few times a second at most: drawing
    // every record again after each of hundreds of small files would take longer than
    // decoding them. The end of the load draws what is left (DecodeList).
    SelectField(5, !chartDrawn_.isValid() || chartDrawn_.elapsed() >= kChartRedrawMs);
    ShowRecordAtScrollPosition();
}

void Form1::ExitProgram() {
    loader_.Cancel();
    close();
    QCoreApplication::quit();
}

void Form1::closeEvent(QCloseEvent* event) {
    loader_.Cancel();
    // Closing the main window ends the program, also while the Info window is open.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (window != this && window->isVisible()) {
            window->close();
        }
    }
    event->accept();
}

void Form1::dragEnterEvent(QDragEnterEvent* event) {
    if (loader_.Running() || !event->mimeData()->hasUrls()) {
        return;
    }
    const QList<QUrl> urls = event->mimeData()->urls();
    if (std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); })) {
        event->acceptProposedAction();
    }
}

void Form1::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile()) {
            paths.append(url.toLocalFile());
        }
    }
    if (paths.isEmpty()) {
        return;
    }
    event->acceptProposedAction();
    // Not inside the drop: the program that sent the files waits until the drop returns.
    QTimer::singleShot(0, this, [this, paths] { LoadCaptureFiles(paths); });
}

}  // namespace veltara::ui
