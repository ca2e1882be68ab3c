// The main window: three groups of telemetry values, the trend chart of the selected quantity,
// the bottom bar (snapshot button, status line, record counter, record scroll bar) and the
// menus. The elements themselves are made by BuildForm1Elements (form1_elements.h); the window
// holds the slots and the wiring, and hands loads to its LoadController, which runs them off
// the window's thread.
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>

#include "decoding/limits.h"
#include "decoding/record_store.h"
#include "decoding/worker.h"
#include "export/export_result.h"
#include "loading/path_list.h"
#include "loading/startup_config.h"
#include "ui/fitting_font.h"
#include "ui/form1_elements.h"
#include "ui/frame_list.h"

class QAction;
class QLineEdit;

namespace veltara::live {
class FileFollower;
class LiveSession;
}  // namespace veltara::live

namespace veltara::share {
class SidsSender;
}  // namespace veltara::share

namespace veltara::ui {

class ArchiveLoads;
class ChartColumn;
class HexLogModel;
class LoadController;
class RecordPanel;
class TrendChart;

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

    const decoding::RecordStore& Store() const { return store_; }
    // The records the window shows and reads: those a running load has published so far.
    std::size_t RecordsShown() const;
    const QString& CurrentInputPath() const { return currentInputPath_; }
    const QString& ImageDirectory() const { return imageDirectory_; }
    int SelectedField() const { return selectedField_; }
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
    // The running CSV export, if any: Write CSV File writes off the window's thread.
    bool IsExporting() const { return exportJob_.valid(); }
    // File -> "Open archive..." and the archiving of live sessions.
    ArchiveLoads& Archive() const { return *archive_; }
    // The session of File -> "Connect to TNC..." while there is one, else null.
    live::LiveSession* Live() const { return live_.get(); }
    bool IsFollowing() const;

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

    // File -> "Connect to TNC...": asks for host and port (remembered across runs), then
    // connects.
    void ConnectToTnc();
    // Connects without the dialog: a new load of what the modem sends, logged as a capture.
    void ConnectTo(const QString& host, quint16 port);
    // File -> "Disconnect".
    void Disconnect();
    // File -> "Follow last file".
    void SetFollowLastFile(bool on);

    void SelectField(int n);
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

    // The exports (form1_exports.cpp).
    void WriteCsv();
    void SaveSnapshot();
    void ShowInfo();

  signals:
    // Write CSV File has ended: written, failed or stopped.
    void CsvWritten(bool written);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void ConnectElements();
    void ApplyStartupConfig(const loading::StartupConfig& config);
    void ShowRecord(std::size_t i);
    void DecodeList(const QStringList& paths);
    void ShowRecordCounter(int position, std::size_t count);
    // Selects field n and brings the chart to it, at once or when a redraw is due.
    void SelectField(int n, bool drawNow);
    void SetLoading(bool loading);
    void LoadFinished();
    void CsvProgress(int percent);
    void CsvDone(const exports::ExportResult& result, bool stopped);
    void SetStatus(const QString& text);
    // Shows the record of a frame log line that was clicked; other frames show nothing.
    void ShowRecordOfLogRow(const QModelIndex& index);
    // The scroll bar was moved by the user (keyboard, mouse, Go to record).
    void PositionChosen();
    // Where the Open dialog starts: the folder of the last capture, also of an earlier run.
    QString OpenDialogFolder() const;
    void RememberCaptureFolder(const QString& path) const;
    int FrameLogHeight() const;
    void PlaceElements();
    // The live session's status, unless another message was just shown.
    void SetLiveStatus(const QString& text);
    // Open (or what title names) while connected: asks whether to disconnect first; true when
    // no session is left.
    bool EndLiveSessionFirst(const QString& title = QStringLiteral("Open"));
    static QString ReloadQuestion() { return QStringLiteral("Reload"); }
    // After a piece of a live session or of a followed file was decoded.
    void ShowGrowingRecords();
    // The same, at most every kGrowingViewMs: a modem may deliver a thousand frames a second.
    void ShowGrowingRecordsSoon();
    void ShowConnectedStatus();
    void StartFollowing();
    // Hands the followed file's new bytes to the loader once it is free.
    void DecodeFollowedBytes();
    void StopFollowing();
    void UpdateChartTitle();
    void CreateViewActions();
    void CreateStopAction();

    Form1Elements elements_;
    decoding::RecordStore store_;
    loading::PathList choice_;
    QString currentInputPath_;
    QString imageDirectory_;
    int selectedField_ = 0;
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

    QString logDirectory_;
    int linkIdleLimitSeconds_ = 0;
    // Shares what live sessions receive when conf.ini names a SiDS server; declared before
    // live_, whose decoder queues to it, so that it goes after the session.
    std::unique_ptr<share::SidsSender> sidsSender_;
    QString sidsStatus_;
    std::unique_ptr<live::LiveSession> live_;
    bool liveStarted_ = false;  // the session has connected once: its load has begun
    std::unique_ptr<live::FileFollower> follower_;
    // Bytes a followed file grew by while the loader was busy with the bytes before.
    QByteArray followedBytes_;
    QTimer chartCatchUp_;        // draws what the rate limit of the chart left behind
    QTimer growingView_;         // a due ShowGrowingRecords
    QElapsedTimer grownShown_;   // since ShowGrowingRecords last ran
    QElapsedTimer statusShown_;  // since a message other than the live status was shown
    QAction* timeAxis_ = nullptr;
    decoding::LimitTable limits_;
    // Write CSV File: the job, its stop flag and its progress, shared with the job's thread.
    std::shared_ptr<std::atomic<bool>> csvStop_;
    std::future<void> exportJob_;
    // Declared last: stops the export before what it reads goes.
    decoding::Worker exportWorker_{1, 1};
};

}  // namespace veltara::ui
