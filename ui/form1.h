// The main window: three groups of telemetry values, the trend chart of the selected quantity,
// the bottom bar (snapshot button, status line, record counter, record scroll bar) and the
// menus. Elements keep the names the operators' documentation uses (Text1, Option1, HScroll1,
// MSChart1...); the per-field elements are arrays indexed by field number.
#pragma once

#include <QElapsedTimer>
#include <QFont>
#include <QFontMetrics>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

#include "decoding/field_table.h"
#include "decoding/record_store.h"
#include "loading/capture_loader.h"
#include "loading/path_list.h"
#include "loading/startup_config.h"
#include "ui/trend_chart.h"

class QAction;
class QCheckBox;
class QCustomPlot;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QRadioButton;
class QScrollBar;

namespace veltara::ui {

class HexLogModel;

class Form1 : public QMainWindow {
    Q_OBJECT

  public:
    // Reads conf.ini from the program's directory.
    explicit Form1(QWidget* parent = nullptr);
    // Reads conf.ini from programDirectory, which is also the default picture directory.
    explicit Form1(const QString& programDirectory, QWidget* parent = nullptr);
    ~Form1() override;

    // Field rows, indexed by field number.
    std::array<QRadioButton*, decoding::kFieldCount> Option1{};
    std::array<QLineEdit*, decoding::kFieldCount> Text1{};
    std::array<QLabel*, decoding::kFieldCount> Label2{};

    QGroupBox* Frame2 = nullptr;        // "Status"
    QGroupBox* Label2Label2 = nullptr;  // "Power"
    QGroupBox* Frame4 = nullptr;        // "Payload"
    QGroupBox* Frame1 = nullptr;        // the chart group, titled with the selected quantity
    QCustomPlot* MSChart1 = nullptr;
    QCheckBox* Check1 = nullptr;  // "B": bars instead of a line

    QPushButton* Command1 = nullptr;  // "S": snapshot
    QLineEdit* Text4 = nullptr;       // status line
    QLineEdit* Text2 = nullptr;       // record counter
    QScrollBar* HScroll1 = nullptr;   // record scroll bar

    // Shown by View -> "Frame Log".
    QLabel* Label5 = nullptr;    // reception time of the record shown
    QListView* Text3 = nullptr;  // hex log

    QMenu* MnuFile = nullptr;
    QAction* MenuFileOpen = nullptr;
    QAction* MenuFileExit = nullptr;
    QMenu* MnuSettings = nullptr;
    QAction* WriteCSVFile = nullptr;
    QMenu* MnuView = nullptr;
    QAction* MenuViewFrameLog = nullptr;
    QAction* MnuInfo = nullptr;

    // The client area below the menu bar, 711 x 613: what a snapshot shows.
    QWidget* ClientArea() const { return clientArea_; }

    const decoding::RecordStore& Store() const { return store_; }
    const QString& currentInputPath() const { return CurrentInputPath; }
    const QString& imageDirectory() const { return ImageDirectory; }
    int selectedField() const { return SelectedField; }
    const loading::PathList& List3() const { return list3_; }
    const TrendChart& Chart() const { return *trend_; }
    HexLogModel* HexLog() const { return hexLog_; }
    bool IsLoading() const { return loader_.Running(); }
    // How often a running load lets the window work (tests make it every block).
    void SetLoadYieldInterval(std::chrono::milliseconds interval) {
        loader_.SetYieldInterval(interval);
    }

  public slots:
    // File -> "Open": choose capture files and decode them; Cancel decodes the earlier choice
    // again.
    void OpenCaptureFiles();
    // Decodes files chosen without the dialog (command line, dropped files) like a choice in
    // the dialog: sorted, one after the other, the window refreshed after each.
    void LoadCaptureFiles(const QStringList& paths);

    void SelectField(int n);
    void ShowRecordAtScrollPosition();
    void DrawTrend(int n);
    void SetFrameLogShown(bool shown);
    void ExitProgram();

    // The exports (form1_exports.cpp).
    void WriteCsv();
    void SaveSnapshot();
    void ShowInfo();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void CreateElements();
    void CreateFieldRows();
    void CreateMenus();
    void ApplyStartupConfig(const loading::StartupConfig& config);
    void SetFieldLabels();
    void ClearValueBoxes();
    void ShowRecord(std::size_t i);
    void DecodeList(const QStringList& paths);
    void RefreshAfterFile();
    void ShowRecordCounter(int position, std::size_t count);
    // Selects field n; without draw the chart is left behind for a later DrawTrend.
    void SelectField(int n, bool draw);
    // The scroll bar's range follows the records decoded so far.
    void UpdateRecordRange();
    void SetLoading(bool loading);
    void setStatus(const QString& text);
    void SetValueText(QLineEdit* box, const QString& text);

    decoding::RecordStore store_;
    loading::CaptureLoader loader_{store_};
    loading::PathList list3_;
    QString CurrentInputPath;
    QString ImageDirectory;
    int SelectedField = 0;
    int keepPosition_ = 0;
    char decimalSeparator_ = '.';
    QFont rowFont_;
    QFontMetrics rowMetrics_{rowFont_};  // of rowFont_, for the value boxes
    QFont narrowFont_;

    QWidget* clientArea_ = nullptr;
    QWidget* frameLog_ = nullptr;
    QWidget* body_ = nullptr;
    HexLogModel* hexLog_ = nullptr;
    std::unique_ptr<TrendChart> trend_;
    // Values of field columnField_ for records 1..column_.size() of the current load; the
    // chart after each file of a load reads only the records that file added.
    std::vector<double> column_;
    int columnField_ = -1;
    static constexpr qint64 kChartRedrawMs = 250;
    QElapsedTimer chartDrawn_;  // since the chart was last drawn
    bool chartBehind_ = false;  // the chart does not show the records decoded so far
};

}  // namespace veltara::ui
