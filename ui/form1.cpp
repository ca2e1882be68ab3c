#include "ui/form1.h"

#include <qcustomplot.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSignalBlocker>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <climits>

#include "loading/limits_file.h"
#include "ui/archive_loads.h"
#include "ui/chart/chart_column.h"
#include "ui/chart/trend_chart.h"
#include "ui/export_actions.h"
#include "ui/form1_layout.h"
#include "ui/hex_log_model.h"
#include "ui/limit_events_window.h"
#include "ui/live_controller.h"
#include "ui/load_controller.h"
#include "ui/load_timeline.h"
#include "ui/passes_window.h"
#include "ui/record_panel.h"
#include "ui/record_view.h"
#include "ui/status_line.h"

namespace veltara::ui {

namespace {

const QString kTimeAxisSetting = QStringLiteral("chart/timeAxis");
const QString kCaptureFolderKey = QStringLiteral("captureFolder");
const QString kGeometryKey = QStringLiteral("window/geometry");

}  // namespace

Form1::Form1(QWidget* parent) : Form1(QCoreApplication::applicationDirPath(), parent) {}

Form1::Form1(const QString& programDirectory, QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("VeltaraSat-1 Telemetry Decoder (Tovrik)"));

    elements_ = BuildForm1Elements(*this);
    hexLog_ = new HexLogModel(records_, this);
    elements_.hexLog->setModel(hexLog_);
    trend_ = std::make_unique<TrendChart>(elements_.chartPlot);
    panel_ = std::make_unique<RecordPanel>(elements_, records_, limits_, *trend_,
                                           LocaleDecimalSeparator());
    chartColumn_ = std::make_unique<ChartColumn>(records_, *trend_);
    LoadController::View view;
    view.clearRecord = [this] {
        panel_->SetFieldLabels();
        panel_->Clear();
    };
    view.showRecordAtPosition = [this] { ShowRecordAtScrollPosition(); };
    view.showCounter = [this](int position, std::size_t count) {
        ShowRecordCounter(position, count);
    };
    view.chartCatchUp = [this] {
        chartColumn_->Update(chartFields_, elements_.barsBox->isChecked(),
                             ChartColumn::Redraw::IfBehind);
    };
    view.chartFollow = [this] {
        chartColumn_->Update(chartFields_, elements_.barsBox->isChecked(),
                             ChartColumn::Redraw::WhenDue);
    };
    // A load of other files shows its own field, unless several quantities are charted: those
    // stay. A load of the same records again (F5, "Show all frames", a range of the archive)
    // keeps the quantity the operator chose.
    view.selectField = [this](int n) {
        const bool chosen =
            elements_.fieldButtons[static_cast<std::size_t>(selectedField_)]->isChecked();
        if (chartFields_.size() > 1 || (keepChart_ && chosen)) {
            ChartFieldsChanged(ChartColumn::Redraw::WhenDue);
        } else {
            SelectField(n, false);
        }
    };
    view.setStatus = [this](const QString& text) { SetStatus(text); };
    view.setLoading = [this](bool loading) { SetLoading(loading); };
    view.setCurrentPath = [this](const QString& path) { currentInputPath_ = path; };
    load_ = std::make_unique<LoadController>(records_, elements_, *hexLog_, *chartColumn_, frames_,
                                             std::move(view));
    ArchiveLoads::Hooks archiveHooks;
    archiveHooks.mayLoad = [this](const QString& title, std::function<void()> then) {
        return !exports_->Running() && live_->EndSessionFirst(title, std::move(then));
    };
    archiveHooks.beforeLoad = [this] {
        keepChart_ = true;
        live_->StopFollowing();
    };
    archiveHooks.setStatus = [this](const QString& text) { SetStatus(text); };
    archiveHooks.setCurrentPath = [this](const QString& path) { currentInputPath_ = path; };
    // Not the folder of the file being read: during a range's load that is the archive's name.
    archiveHooks.exportFolder = [this] { return LastCaptureFolder(); };
    archiveHooks.keepFrames = [this] { return elements_.showAllFrames->isChecked(); };
    archive_ = std::make_unique<ArchiveLoads>(*load_, this, elements_.fileMenu, elements_.reload,
                                              std::move(archiveHooks));
    // A followed file goes on from the end of the load, after the archive's own handler, which
    // ends a range's load first.
    connect(load_.get(), &LoadController::Finished, this, [this] { live_->StartFollowing(); });
    // The passes and limit events of every load, followed file and live pass.
    timeline_ =
        std::make_unique<LoadTimeline>(records_, limits_, [this] { return RecordsShown(); });
    timeline_->Follow(*load_);

    ExportActions::View exportView;
    exportView.setStatus = [this](const QString& text) {
        SetStatus(reloadAfterExport_.isEmpty() ? text
                                               : text + QStringLiteral("; ") + reloadAfterExport_);
    };
    exportView.setExporting = [this](bool exporting) { SetExporting(exporting); };
    exportView.recordsShown = [this] { return RecordsShown(); };
    exportView.loading = [this] { return load_->Running(); };
    exports_ = std::make_unique<ExportActions>(*this, records_, elements_, *panel_, *trend_,
                                               currentInputPath_, choice_, std::move(exportView));

    LiveController::View liveView;
    liveView.setStatus = [this](const QString& text) { SetStatus(text); };
    liveView.setLoading = [this](bool loading) { SetLoading(loading); };
    liveView.startLoad = [this](const QString& logPath) {
        currentInputPath_ = logPath;
        choice_.Replace({logPath});
    };
    liveView.showRecordAtPosition = [this] { ShowRecordAtScrollPosition(); };
    liveView.showCounter = [this](int position, std::size_t count) {
        ShowRecordCounter(position, count);
    };
    liveView.reloadChoice = [this] {
        if (exports_->Running()) {
            reloadAfterExport_ =
                QStringLiteral(
                    "%1 was replaced: it is loaded again and followed on when the CSV "
                    "file has been written")
                    .arg(choice_.Items().isEmpty() ? QString() : choice_.Items().back());
            SetStatus(reloadAfterExport_);
            return;
        }
        DecodeList(choice_.Items(), true);
    };
    liveView.selectField = [this](int n) { SelectField(n, false); };
    live_ = std::make_unique<LiveController>(
        *this, records_, elements_, *load_, *hexLog_, *chartColumn_,
        LiveController::Parts{*timeline_, *archive_, *exports_, chartFields_}, std::move(liveView));
    panel_->OnCtrlClick([this](int n) { ToggleChartField(n); });
    trend_->SetSource([this] {
        const QFileInfo capture(currentInputPath_);
        return ChartSource{capture.fileName(), capture.absolutePath(), capture.completeBaseName()};
    });
    ConnectElements();
    elements_.body->installEventFilter(this);

    CreateViewActions();
    CreateStopAction();
    CreateTimelineViews();

    // Start-up: captions and units, the picture directory and conf.ini, an empty view.
    panel_->SetFieldLabels();
    ApplyStartupConfig(loading::ReadStartupConfig(programDirectory));
    // limits.ini beside conf.ini; what could not be used is said once.
    const loading::LimitsFile limits =
        loading::ReadLimitsFile(loading::StandardConfigLocations(programDirectory));
    limits_ = limits.table;
    if (const QString warning = loading::LimitsWarningText(limits); !warning.isEmpty()) {
        const QString before = elements_.statusLine->text();
        SetStatus(before.isEmpty() ? warning : before + QStringLiteral("; ") + warning);
        // A misspelt caption silently drops an alarm: the problem stays in view whatever the
        // status says later (a load of the files given at start-up, at once).
        elements_.statusLine->SetLastingNote(QStringLiteral("[limits.ini!]"), warning);
    }

    setAcceptDrops(true);
    // The default size is the smallest; the chart takes whatever room is added.
    resize(minimumSizeHint());
    PlaceElements();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
    // Where the operator left the window the last time (brought onto a screen if that one is
    // gone), never smaller than the default.
    if (const QByteArray geometry = QSettings().value(kGeometryKey).toByteArray();
        !geometry.isEmpty()) {
        restoreGeometry(geometry);
    }
}

Form1::~Form1() {
    // The views of the load read the timeline, which goes before the window's children.
    delete passesWindow_;
    delete limitEventsWindow_;
    // The session and the jobs write the stores that the window's parts read, and report to
    // them: they end first.
    exports_.reset();
    live_.reset();
    load_.reset();
}

const QString& Form1::ImageDirectory() const {
    return exports_->ImageDirectory();
}

std::size_t Form1::RecordsShown() const {
    return load_->Busy() ? load_->Published() : records_.Store().RecordCount();
}

bool Form1::IsLoading() const {
    return load_->Running();
}

void Form1::SetLoadProgressInterval(std::chrono::milliseconds interval) {
    load_->Loader().SetProgressInterval(interval);
}

void Form1::ConnectElements() {
    const Form1Elements& e = elements_;
    for (int n = 0; n < decoding::kFieldCount; ++n) {
        connect(e.fieldButtons[static_cast<std::size_t>(n)], &QRadioButton::clicked, this,
                [this, n] { SelectField(n); });
    }
    connect(e.barsBox, &QCheckBox::toggled, this, [this] { DrawTrend(selectedField_); });
    connect(e.snapshotButton, &QPushButton::clicked, exports_.get(), &ExportActions::SaveSnapshot);
    connect(e.recordScroll, &QScrollBar::valueChanged, this, &Form1::PositionChosen);
    // The record is shown when the thumb is let go; the counter follows it on the way.
    connect(e.recordScroll, &QScrollBar::sliderMoved, this,
            [this](int position) { ShowRecordCounter(position, RecordsShown()); });
    connect(e.hexLog, &QTableView::clicked, this, &Form1::ShowRecordOfLogRow);
    connect(e.hexLog, &QTableView::activated, this, &Form1::ShowRecordOfLogRow);
    connect(e.showAllFrames, &QCheckBox::toggled, this, &Form1::SetAllFramesShown);

    connect(e.openAction, &QAction::triggered, this, &Form1::OpenCaptureFiles);
    connect(e.reload, &QAction::triggered, this, &Form1::ReloadCaptureFiles);
    connect(e.connectAction, &QAction::triggered, live_.get(), &LiveController::ConnectToTnc);
    connect(e.disconnectAction, &QAction::triggered, live_.get(), &LiveController::Disconnect);
    connect(e.followAction, &QAction::toggled, live_.get(), &LiveController::SetFollowLastFile);
    connect(e.exitAction, &QAction::triggered, this, &Form1::ExitProgram);
    connect(e.writeCsvAction, &QAction::triggered, exports_.get(), &ExportActions::WriteCsv);
    connect(e.writeCsvWithTimes, &QAction::triggered, exports_.get(),
            &ExportActions::WriteCsvWithTimes);
    connect(e.frameLogAction, &QAction::toggled, this, &Form1::SetFrameLogShown);
    connect(e.goToRecord, &QAction::triggered, this, &Form1::GoToRecord);
    connect(e.infoAction, &QAction::triggered, exports_.get(), &ExportActions::ShowInfo);

    // A click on the chart shows that record; the scroll bar moves there and the rest follows.
    connect(trend_.get(), &TrendChart::RecordClicked, this, [this](std::size_t row) {
        elements_.recordScroll->setValue(static_cast<int>(std::min<std::size_t>(row, INT_MAX)));
    });
    connect(trend_.get(), &TrendChart::Redrawn, this, &Form1::UpdateChartTitle);
    connect(trend_.get(), &TrendChart::RemoveQuantityRequested, this, [this](int k) {
        if (k >= 0 && static_cast<std::size_t>(k) < chartFields_.size()) {
            ToggleChartField(chartFields_[static_cast<std::size_t>(k)]);
        }
    });
    connect(trend_.get(), &TrendChart::ImageSaved, this, [this](const QString& path) {
        SetStatus(QStringLiteral("Chart saved as %1").arg(QDir::toNativeSeparators(path)));
    });
}

void Form1::CreateViewActions() {
    timeAxis_ = elements_.viewMenu->addAction(QStringLiteral("Time axis"));
    timeAxis_->setObjectName(QStringLiteral("MenuViewTimeAxis"));
    timeAxis_->setCheckable(true);
    timeAxis_->setChecked(QSettings().value(kTimeAxisSetting, false).toBool());
    trend_->SetTimeAxis(timeAxis_->isChecked());
    connect(timeAxis_, &QAction::toggled, this, &Form1::SetTimeAxis);
}

void Form1::CreateStopAction() {
    stop_ = new QAction(QStringLiteral("Stop"), this);
    stop_->setObjectName(QStringLiteral("MenuFileStop"));
    stop_->setShortcut(QKeySequence(Qt::Key_Escape));
    stop_->setEnabled(false);
    elements_.fileMenu->insertAction(elements_.exitAction, stop_);
    connect(stop_, &QAction::triggered, this, &Form1::Stop);
}

void Form1::SetTimeAxis(bool on) {
    if (timeAxis_->isChecked() != on) {
        timeAxis_->setChecked(on);  // comes back here through toggled
        return;
    }
    QSettings().setValue(kTimeAxisSetting, on);
    chartColumn_->SetTimeAxis(on, chartFields_, elements_.barsBox->isChecked());
    UpdateChartTitle();
}

void Form1::UpdateChartTitle() {
    const auto index = static_cast<std::size_t>(selectedField_);
    // Until a field is chosen the chart shows none, whatever redraws it.
    if (!elements_.fieldButtons[index]->isChecked()) {
        elements_.chartGroup->setTitle(QString());
        return;
    }
    QStringList titles;
    for (const int n : chartFields_) {
        const auto k = static_cast<std::size_t>(n);
        titles.append(ChartTitle(elements_.fieldButtons[k]->text(), elements_.unitLabels[k]->text()));
    }
    QString title = titles.join(QStringLiteral(", "));
    const std::size_t missing = trend_->RowsWithoutTime();
    if (trend_->TimeAxis() && missing > 0 && trend_->RowCount() > 0) {
        title += QStringLiteral(" - %1 %2 without time")
                     .arg(static_cast<qulonglong>(missing))
                     .arg(missing == 1 ? QStringLiteral("record") : QStringLiteral("records"));
    }
    elements_.chartGroup->setTitle(title);
}

void Form1::ApplyStartupConfig(const loading::StartupConfig& config) {
    archive_->Configure(config);
    exports_->SetImageDirectory(config.imageDirectory);
    elements_.snapshotButton->setVisible(config.snapshotButtonShown);
    if (!config.warning.isEmpty()) {
        SetStatus(config.warning);
    }
    live_->Configure(config);
}

void Form1::SetStatus(const QString& text) {
    // While a pass or a followed file redraws its status, a message holds it back a moment.
    elements_.statusLine->ShowMessage(text,
                                 live_ && (live_->Session() != nullptr || live_->IsFollowing()));
}

void Form1::ShowRecord(std::size_t i) {
    if (i < 1 || i > RecordsShown()) {
        return;
    }
    panel_->Show(i);
    if (elements_.frameLog->isVisible()) {
        if (const int row = hexLog_->RowOfRecord(i); row >= 0) {
            const QModelIndex index = hexLog_->index(row);
            elements_.hexLog->setCurrentIndex(index);
            elements_.hexLog->scrollTo(index);
        }
    }
}

void Form1::ShowRecordAtScrollPosition() {
    const std::size_t count = RecordsShown();
    if (count == 0) {
        ShowRecordCounter(0, 0);
        panel_->Clear();
        elements_.logRecordTime->clear();
        return;
    }
    const int position = elements_.recordScroll->value();
    ShowRecordCounter(position, count);
    ShowRecord(static_cast<std::size_t>(position));
}

void Form1::PositionChosen() {
    if (load_->Running()) {
        load_->PositionChosen();
    }
    ShowRecordAtScrollPosition();
}

void Form1::ShowRecordCounter(int position, std::size_t count) {
    elements_.recordCounter->setText(RecordCounterText(static_cast<std::size_t>(position), count));
}

void Form1::ShowRecordOfLogRow(const QModelIndex& index) {
    const std::size_t record = hexLog_->RecordOfRow(index.row());
    if (record >= 1 && record <= RecordsShown() && elements_.recordScroll->isEnabled()) {
        elements_.recordScroll->setValue(static_cast<int>(record));
    }
}

void Form1::GoToRecord() {
    const std::size_t count = RecordsShown();
    if (count == 0 || !elements_.recordScroll->isEnabled()) {
        return;
    }
    const int last = elements_.recordScroll->maximum();
    // Window-modal; the record is taken from the accepted signal, with no second event loop.
    auto* dialog = new QInputDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("GoToRecord"));
    dialog->setWindowTitle(QStringLiteral("Go to record"));
    dialog->setLabelText(QStringLiteral("Record (1 - %1):").arg(last));
    dialog->setInputMode(QInputDialog::IntInput);
    dialog->setIntRange(1, last);
    dialog->setIntValue(elements_.recordScroll->value());
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        // The load may have changed while the dialog was open: the bar keeps the value in range.
        elements_.recordScroll->setValue(dialog->intValue());
    });
    dialog->open();
}

void Form1::SelectField(int n) {
    SelectField(n, true);
}

void Form1::SelectField(int n, bool drawNow) {
    if (n < 0 || n >= decoding::kFieldCount) {
        return;
    }
    // A plain click charts the field alone.
    chartFields_ = {n};
    chartColours_ = {0};
    ChartFieldsChanged(drawNow ? ChartColumn::Redraw::Now : ChartColumn::Redraw::WhenDue);
}

QString Form1::TooManyQuantitiesText() {
    return QStringLiteral("The chart shows at most %1 quantities").arg(TrendChart::kMaxQuantities);
}

void Form1::ToggleChartField(int n) {
    if (n < 0 || n >= decoding::kFieldCount) {
        return;
    }
    const auto at = std::find(chartFields_.begin(), chartFields_.end(), n);
    if (at != chartFields_.end()) {
        if (chartFields_.size() == 1) {
            return;  // the chart always shows one quantity
        }
        chartColours_.erase(chartColours_.begin() + (at - chartFields_.begin()));
        chartFields_.erase(at);
        // The refusal no longer holds.
        if (elements_.statusLine->text() == TooManyQuantitiesText()) {
            SetStatus(QString());
        }
    } else if (chartFields_.size() >= TrendChart::kMaxQuantities) {
        SetStatus(TooManyQuantitiesText());
        return;
    } else {
        // The first colour that no charted quantity has.
        int colour = 0;
        while (std::find(chartColours_.begin(), chartColours_.end(), colour) !=
               chartColours_.end()) {
            ++colour;
        }
        chartFields_.push_back(n);
        chartColours_.push_back(colour);
    }
    ChartFieldsChanged(ChartColumn::Redraw::Now);
}

ChartQuantity Form1::QuantityOf(int n) const {
    const auto index = static_cast<std::size_t>(n);
    ChartQuantity quantity;
    quantity.caption = elements_.fieldButtons[index]->text();
    quantity.unit = elements_.unitLabels[index]->text();
    quantity.valueText = [this, n](double value) {
        return FieldValueText(n, value, panel_->DecimalSeparator())
            .value_or(QString::number(value));
    };
    quantity.limits = limits_.Of(n);
    return quantity;
}

void Form1::ChartFieldsChanged(ChartColumn::Redraw when) {
    const int n = chartFields_.front();
    const auto index = static_cast<std::size_t>(n);
    selectedField_ = n;
    panel_->SetSelected(n);
    std::vector<ChartQuantity> quantities;
    for (std::size_t k = 0; k < chartFields_.size(); ++k) {
        quantities.push_back(QuantityOf(chartFields_[k]));
        quantities.back().colour = k < chartColours_.size() ? chartColours_[k] : -1;
    }
    trend_->SetQuantities(quantities);
    trend_->SetValueFormat(quantities.front().valueText, quantities.front().unit);
    trend_->SetLimits(quantities.front().limits, false);  // drawn with the fields, below
    if (!elements_.fieldButtons[index]->isChecked()) {
        elements_.fieldButtons[index]->setChecked(true);  // the button group unmarks the others
    }
    UpdateChartTitle();
    chartColumn_->Update(chartFields_, elements_.barsBox->isChecked(), when);
}

void Form1::DrawTrend(int n) {
    chartColumn_->Update(n, elements_.barsBox->isChecked(), ChartColumn::Redraw::Now);
}

int Form1::FrameLogHeight() const {
    if (!elements_.frameLogAction->isChecked()) {
        return 0;
    }
    // Shown, the log takes half of the height added to the window.
    const int smallest = layout::kClientArea.height() + layout::kFrameLogHeight;
    return layout::kFrameLogHeight + std::max(elements_.body->height() - smallest, 0) / 2;
}

void Form1::PlaceElements() {
    PlaceForm1Elements(elements_, elements_.body->size(), FrameLogHeight());
    // Summaries per pixel column depend on the chart's width.
    const int width = elements_.chartPlot->width();
    if (width != chartWidth_) {
        chartWidth_ = width;
        if (RecordsShown() > 0 && !load_->Busy()) {
            DrawTrend(selectedField_);
        }
    }
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == elements_.body && event->type() == QEvent::Resize) {
        PlaceElements();
    }
    return QMainWindow::eventFilter(watched, event);
}

void Form1::SetFrameLogShown(bool shown) {
    {
        const QSignalBlocker block(elements_.frameLogAction);
        elements_.frameLogAction->setChecked(shown);
    }
    const int before = elements_.frameLog->isVisible() ? elements_.frameLog->height() : 0;
    const int windowHeight = height();
    const int gained = std::max(elements_.clientArea->height() - layout::kClientArea.height(), 0);
    elements_.frameLog->setVisible(shown);
    elements_.body->setMinimumSize(
        layout::kClientArea.width(),
        layout::kClientArea.height() + (shown ? layout::kFrameLogHeight : 0));
    // The client area keeps its size: the window grows by the log, which is as much taller
    // than its default as the client area is (FrameLogHeight), or shrinks by it. Its new
    // smallest size must be known first.
    layout()->activate();
    if (!isMaximized() && !isFullScreen()) {
        const int change = shown ? layout::kFrameLogHeight + gained : -before;
        int newHeight = windowHeight + change;
        const QScreen* place = screen();
        const QRect room = place != nullptr ? place->availableGeometry() : QRect();
        const int frameHeight = frameGeometry().height() - height();
        // Never past a screen that can hold the window with its log: the log then takes room
        // from the client area, and the window moves up as far as it must.
        // Menus and status bar, and the smallest client area with the log.
        const int smallest = height() - elements_.body->height() + elements_.body->minimumHeight();
        if (shown && room.height() - frameHeight >= smallest) {
            newHeight = std::min(newHeight, room.height() - frameHeight);
            const int bottom = frameGeometry().top() + frameHeight + newHeight - 1;
            if (bottom > room.bottom()) {
                move(x(), std::max(room.top(), frameGeometry().top() - (bottom - room.bottom())));
            }
        }
        resize(width(), newHeight);
    }
    PlaceElements();
    if (shown && RecordsShown() > 0) {
        ShowRecord(static_cast<std::size_t>(elements_.recordScroll->value()));
    }
}

void Form1::SetAllFramesShown(bool shown) {
    {
        const QSignalBlocker block(elements_.showAllFrames);
        elements_.showAllFrames->setChecked(shown);
    }
    if (!shown) {
        load_->DropFrames();
    } else if (load_->FramesKept()) {
        hexLog_->SetFrames(&frames_);
    } else if (!load_->Running()) {
        // The load did not keep its frames: decode the same files again, keeping them.
        if (!archive_->Reload()) {
            DecodeList(choice_.Items(), true);
        }
    }
    if (RecordsShown() > 0) {
        ShowRecord(static_cast<std::size_t>(elements_.recordScroll->value()));
    }
}

QString Form1::OpenDialogFolder() const {
    if (!currentInputPath_.isEmpty()) {
        return QFileInfo(currentInputPath_).absolutePath();
    }
    const QString remembered = QSettings().value(kCaptureFolderKey).toString();
    return QFileInfo(remembered).isDir() ? remembered : QString();
}

QString Form1::LastCaptureFolder() const {
    if (!choice_.Items().isEmpty()) {
        const QFileInfo last(choice_.Items().back());
        if (last.absoluteDir().exists()) {
            return last.absolutePath();
        }
    }
    const QString remembered = QSettings().value(kCaptureFolderKey).toString();
    return QFileInfo(remembered).isDir() ? remembered : QDir::homePath();
}

void Form1::RememberCaptureFolder(const QString& path) const {
    QSettings().setValue(kCaptureFolderKey, QFileInfo(path).absolutePath());
}

void Form1::OpenCaptureFiles() {
    if (load_->Running() || exports_->Running() ||
        !live_->EndSessionFirst(OpenQuestion(), [this] { OpenCaptureFiles(); })) {
        return;
    }
    // Window-modal; the choice is taken up from its finished signal, with no second event loop.
    auto* dialog = new QFileDialog(this, QStringLiteral("Open"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilters(
        {QStringLiteral("Log Files (*.kss)"), QStringLiteral("Text Files (*.txt)"),
         QStringLiteral("SatNOGS frame exports (*.csv *.txt)"), QStringLiteral("All Files (*)")});
    if (const QString folder = OpenDialogFolder(); !folder.isEmpty()) {
        dialog->setDirectory(folder);
    }
    connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
        const bool chosen = result == QDialog::Accepted;
        QStringList files;
        if (chosen) {
            for (const QString& file : dialog->selectedFiles()) {
                files.append(QDir::toNativeSeparators(file));
            }
        }
        const QStringList paths = choice_.AfterDialog(
            chosen ? loading::DialogOutcome::Chosen : loading::DialogOutcome::Cancelled, files);
        DecodeList(paths, false);
    });
    dialog->open();
}

void Form1::LoadCaptureFiles(const QStringList& paths) {
    if (load_->Running() || exports_->Running() || paths.isEmpty() ||
        !live_->EndSessionFirst(OpenQuestion(), [this, paths] { LoadCaptureFiles(paths); })) {
        return;
    }
    QStringList absolute;
    absolute.reserve(paths.size());
    for (const QString& path : paths) {
        absolute.append(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
    }
    choice_.Replace(absolute);
    DecodeList(choice_.Items(), false);
}

void Form1::ReloadCaptureFiles() {
    if (!load_->Running() && archive_->Reload()) {
        return;
    }
    if (choice_.Items().isEmpty() || load_->Running() ||
        !live_->EndSessionFirst(ReloadQuestion(), [this] { ReloadCaptureFiles(); })) {
        return;
    }
    DecodeList(choice_.Items(), true);
}

void Form1::SetLoading(bool loading) {
    elements_.openAction->setEnabled(!loading);
    elements_.reload->setEnabled(!loading);
    archive_->Action()->setEnabled(!loading);
    elements_.writeCsvAction->setEnabled(!loading);
    elements_.writeCsvWithTimes->setEnabled(!loading);
    elements_.snapshotButton->setEnabled(!loading);
    elements_.showAllFrames->setEnabled(!loading);
    stop_->setEnabled(loading);
}

void Form1::DecodeList(const QStringList& paths, bool sameRecords) {
    // A load replaces the records of a live session in the view (Reload during a pass).
    if (paths.isEmpty() || load_->Running() || exports_->Running() ||
        !live_->EndSessionFirst(OpenQuestion(), [this, paths, sameRecords] {
            DecodeList(paths, sameRecords);
        })) {
        return;
    }
    RememberCaptureFolder(paths.back());
    keepChart_ = sameRecords;
    archive_->Forget();
    live_->StopFollowing();
    load_->Load(paths, elements_.showAllFrames->isChecked());
}

void Form1::SetExporting(bool exporting) {
    SetLoading(exporting);
    elements_.connectAction->setEnabled(!exporting);
    if (!exporting && live_->Session() != nullptr) {
        // Ticking it would decode the log again under the session.
        elements_.showAllFrames->setEnabled(false);
    }
    if (!exporting && !reloadAfterExport_.isEmpty()) {
        reloadAfterExport_.clear();
        // After the export's own last words; only if the file is still to be followed.
        QTimer::singleShot(0, this, [this] {
            if (elements_.followAction->isChecked()) {
                DecodeList(choice_.Items(), true);
            }
        });
    }
}

void Form1::Stop() {
    load_->Cancel();
    exports_->Stop();
}

void Form1::ExitProgram() {
    // Ctrl+Q during a live pass asks first, as closing the window does.
    if (close()) {
        QCoreApplication::quit();
    }
}

void Form1::closeEvent(QCloseEvent* event) {
    // Asked without waiting: on Yes the session is over and the window closes again, unasked,
    // ending the program as Exit does.
    if (!live_->MayQuit([this] {
            if (close()) {
                QCoreApplication::quit();
            }
        })) {
        event->ignore();
        return;
    }
    Stop();
    live_->Disconnect();
    live_->StopFollowing();
    // Without the frame log's height: it opens hidden at the next start.
    if (elements_.frameLogAction->isChecked()) {
        SetFrameLogShown(false);
    }
    QSettings().setValue(kGeometryKey, saveGeometry());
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
    if (load_->Running() || exports_->Running() || !event->mimeData()->hasUrls()) {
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
