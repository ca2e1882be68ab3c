// The main window: three groups of telemetry values, the trend chart of the selected quantity,
// the bottom bar (snapshot button, status line, record counter, record scroll bar) and the
// menus. The elements themselves are made by BuildForm1Elements (form1_elements.h); the window
// builds its parts, places them and wires them: the record panel (the values shown), the load
// controller (loads off the window's thread), the live controller (live passes and the
// followed file) and the export actions (CSV files, the snapshot, Info).
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "decoding/limits.h"
#include "decoding/record_store.h"
#include "decoding/store_handle.h"
#include "loading/path_list.h"
#include "loading/startup_config.h"
#include "ui/chart/chart_column.h"
#include "ui/chart/trend_chart.h"
#include "ui/fitting_font.h"
#include "ui/form1_elements.h"
#include "ui/frame_list.h"

class QAction;
class QLineEdit;

namespace veltara::ui {

class ArchiveLoads;
class ExportActions;
class HexLogModel;
class LiveController;
class LimitEventsWindow;
class LoadController;
class LoadTimeline;
class PassesWindow;
class RecordPanel;

class Form1 : public QMainWindow {
    Q_OBJECT

  public:
    // Reads conf.ini from the program's directory.
    explicit Form1(QWidget* parent = nullptr);
    // Looks for conf.ini and limits.ini in programDirectory first. Pictures and logs go there
    // by default only when it is a portable copy's folder (writable, not a system folder).
    explicit Form1(const QString& programDirectory, QWidget* parent = nullptr);
    ~Form1() override;

    const Form1Elements& Elements() const { return elements_; }
    // The client area below the menu bar, 711 x 613: what a snapshot shows.
    QWidget* ClientArea() const { return elements_.clientArea; }

    // The store of the load shown: valid until the next load begins.
    const decoding::RecordStore& Store() const { return records_.Store(); }
    // The load shown, for whoever keeps its store beyond that (Share()).
    const decoding::StoreHandle& Records() const { return records_; }
    // The records the window shows and reads: those a running load has published so far.
    std::size_t RecordsShown() const;
    const QString& CurrentInputPath() const { return currentInputPath_; }
    const QString& ImageDirectory() const;
    int SelectedField() const { return selectedField_; }
    // The fields on the chart, top to bottom: the selected one first, then those added with
    // Ctrl+click (kept across loads).
    const std::vector<int>& ChartedFields() const { return chartFields_; }
    // The files of the current choice, in decoding order.
    const loading::PathList& Choice() const { return choice_; }
    const TrendChart& Chart() const { return *trend_; }
    TrendChart& Chart() { return *trend_; }
    // View -> "Time axis": the chart over reception time (remembered between runs).
    QAction* TimeAxisAction() const { return timeAxis_; }
    // The thresholds of limits.ini, read at start-up.
    const decoding::LimitTable& Limits() const { return limits_; }
    HexLogModel* HexLog() const { return hexLog_; }
    bool IsLoading() const;
    // How often a running load reports to the window (tests make it every block).
    void SetLoadProgressInterval(std::chrono::milliseconds interval);
    // Loads of capture files: its Finished signal says when the window shows a load's end.
    LoadController& Loads() const { return *load_; }
    // Live passes and the followed file: File -> "Connect to TNC...", "Disconnect", "Follow
    // last file".
    LiveController& LivePass() const { return *live_; }
    // Write CSV File (with or without times), the snapshot S and Info.
    ExportActions& Exports() const { return *exports_; }
    QAction* GoToTimeAction() const { return goToTime_; }
    QAction* PassesAction() const { return passesAction_; }
    QAction* LimitEventsAction() const { return limitEventsAction_; }
    // File -> "Open archive..." and the archiving of live sessions.
    ArchiveLoads& Archive() const { return *archive_; }

  public slots:
    // File -> "Open": choose capture files and decode them; Cancel decodes the earlier choice
    // again.
    void OpenCaptureFiles();
    // Decodes files chosen without the dialog (command line, dropped files) like a choice in
    // the dialog: sorted, one after the other, the window refreshed after each.
    void LoadCaptureFiles(const QStringList& paths);
    // File -> "Reload": decodes the current choice again.
    void ReloadCaptureFiles();
    // View -> "Go to record...": asks for a record number and shows that record.
    void GoToRecord();
    // View -> "Go to time..." (Ctrl+T): asks for a UTC time and shows the first record received
    // at or after it.
    void GoToTime();
    // View -> "Passes" and "Limit events": the windows, made when first asked for.
    PassesWindow* ShowPasses();
    LimitEventsWindow* ShowLimitEvents();

    void SelectField(int n);
    // Ctrl+click on a field's selector: adds it to the chart (four at most) or takes it off.
    void ToggleChartField(int n);
    void ShowRecordAtScrollPosition();
    void DrawTrend(int n);
    void SetFrameLogShown(bool shown);
    void SetTimeAxis(bool on);
    // "Show all frames" in the frame log: lists every frame of the load (decoding the current
    // choice again when the load did not keep them), or only the records.
    void SetAllFramesShown(bool shown);
    // File -> "Stop": ends a running load (what it read stays) or CSV export (nothing written).
    void Stop();
    void ExitProgram();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void ConnectElements();
    void ApplyStartupConfig(const loading::StartupConfig& config);
    void ShowRecord(std::size_t i);
    // sameRecords: the records of the load shown are read again (F5, "Show all frames"): the
    // chart keeps its quantities.
    void DecodeList(const QStringList& paths, bool sameRecords);
    void ShowRecordCounter(int position, std::size_t count);
    // Selects field n and brings the chart to it, at once or when a redraw is due.
    void SelectField(int n, bool drawNow);
    void SetLoading(bool loading);
    // Write CSV File runs: the commands that must wait are disabled, or enabled again.
    void SetExporting(bool exporting);
    void SetStatus(const QString& text);
    // Shows the record of a frame log line that was clicked; other frames show nothing.
    void ShowRecordOfLogRow(const QModelIndex& index);
    // The scroll bar was moved by the user (keyboard, mouse, Go to record).
    void PositionChosen();
    // Where the Open dialog starts: the folder of the last capture, also of an earlier run.
    QString OpenDialogFolder() const;
    void RememberCaptureFolder(const QString& path) const;
    // Where the exports of an archive range go: the folder of the last capture of this run or
    // an earlier one, else the home folder.
    QString LastCaptureFolder() const;
    int FrameLogHeight() const;
    void PlaceElements();
    // The titles of the question whether to end a live pass first.
    static QString OpenQuestion() { return QStringLiteral("Open"); }
    static QString ReloadQuestion() { return QStringLiteral("Reload"); }
    void UpdateChartTitle();
    static QString TooManyQuantitiesText();
    // The chart's quantities changed: their descriptions to the chart, the selection to the
    // first, and the chart drawn.
    void ChartFieldsChanged(ChartColumn::Redraw when);
    ChartQuantity QuantityOf(int n) const;
    void CreateViewActions();
    void CreateStopAction();
    // The actions of the views of the whole load (form1_views.cpp).
    void CreateTimelineViews();
    // A record picked in the Passes or Limit events window.
    void GoToRecordFromView(std::size_t record);
    // "7200 mV": a value of field n with its unit.
    QString ValueTextWithUnit(int n, double value) const;

    Form1Elements elements_;
    // The store of the load shown. Each load builds its own, which its decoding alone writes;
    // the window's parts read it through this handle, and a new load replaces it.
    decoding::StoreHandle records_;
    loading::PathList choice_;
    QString currentInputPath_;
    int selectedField_ = 0;
    std::vector<int> chartFields_{0};
    // The series colour of each charted field, in the order of chartFields_.
    std::vector<int> chartColours_{0};
    // The load under way reads the records shown again: it keeps the chosen quantity.
    bool keepChart_ = false;
    // The followed file was shrunk or replaced during a CSV export: the load that follows it on
    // waits for the export's end, as every load does (the commands of a load are disabled while
    // an export runs). Meanwhile this says so after each of the export's status texts; empty
    // when no load waits.
    QString reloadAfterExport_;
    // Every frame of the load, kept while "Show all frames" is on.
    FrameList frames_;
    int chartWidth_ = 0;  // the chart is redrawn when its width changes

    HexLogModel* hexLog_ = nullptr;
    std::unique_ptr<TrendChart> trend_;
    std::unique_ptr<ChartColumn> chartColumn_;
    std::unique_ptr<RecordPanel> panel_;
    std::unique_ptr<LoadController> load_;
    std::unique_ptr<ArchiveLoads> archive_;
    QAction* stop_ = nullptr;  // File -> "Stop"

    QAction* timeAxis_ = nullptr;
    decoding::LimitTable limits_;
    std::unique_ptr<LoadTimeline> timeline_;
    QAction* goToTime_ = nullptr;
    QAction* passesAction_ = nullptr;
    QAction* limitEventsAction_ = nullptr;
    QPointer<PassesWindow> passesWindow_;
    QPointer<LimitEventsWindow> limitEventsWindow_;
    std::unique_ptr<LiveController> live_;
    // Declared last: it stops a running export before what it reads goes.
    std::unique_ptr<ExportActions> exports_;
};

}  // namespace veltara::ui
