// The window's exports: TLM File -> "Write CSV File" (beside the capture, no dialog), "Write CSV
// File with times..." (a Save dialog, the reception time in front, optionally only the chart's
// visible records), the snapshot button "S" and the Info window.
//
// The CSV files are written off the window's thread, one at a time, with their progress in
// the status line; File -> "Stop" ends one, and the file is then not written. They read only
// records that the window has published, which never change while the job runs, also when a
// live pass adds more (those are left out). The job shares the store of the load it writes: a
// new load that begins meanwhile (a live pass that connects) leaves it whole until the end.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>

#include "decoding/record_store.h"
#include "decoding/store_handle.h"
#include "decoding/worker.h"
#include "export/csv_file.h"
#include "export/export_result.h"
#include "loading/path_list.h"
#include "ui/form1_elements.h"

class QWidget;

namespace veltara::ui {

class RecordPanel;
class TrendChart;

class ExportActions final : public QObject {
    Q_OBJECT

  public:
    // What the window does for an export, on its thread.
    struct View {
        std::function<void(const QString& text)> setStatus;
        // The commands that must wait for the export are disabled (true) or enabled again.
        std::function<void(bool exporting)> setExporting;
        // The records the window shows: those an export may read.
        std::function<std::size_t()> recordsShown;
        // A load is running: an export waits for its end.
        std::function<bool()> loading;
    };

    // Everything given belongs to the window and outlives the actions, which the window owns;
    // currentPath is the file whose records are shown, choice the files of the load. window
    // is the parent of the dialogs, the messages and the Info window.
    ExportActions(QWidget& window, const decoding::StoreHandle& records,
                  const Form1Elements& elements, const RecordPanel& panel, const TrendChart& chart,
                  const QString& currentPath, const loading::PathList& choice, View view);
    ~ExportActions() override;

    // Where the snapshot's pictures go (conf.ini's IMAGE_PATH).
    void SetImageDirectory(const QString& directory) { imageDirectory_ = directory; }
    const QString& ImageDirectory() const { return imageDirectory_; }

    // TLM File -> "Write CSV File": NAME.csv beside the capture shown.
    void WriteCsv();
    // TLM File -> "Write CSV File with times...": asks where (the capture's folder, a name
    // beside the capture suggested) and whether only the chart's visible records go.
    void WriteCsvWithTimes();
    // The same without the dialog.
    void WriteCsvWithTimesTo(const QString& path, bool visibleOnly);
    // Runs write as a CSV export to path, as the two above do once they know what to write:
    // off the window's thread, over the store of the load shown now, with its progress, Stop and
    // its end (written, failed, stopped, or the reason it threw) in the status line.
    using Writer = std::function<exports::ExportResult(const decoding::RecordStore& store,
                                                       const exports::CsvProgress&)>;
    void WriteWith(const QString& path, Writer write);
    // Ends a running CSV export; nothing is written.
    void Stop();
    bool Running() const { return job_.valid(); }

    // The button "S": the client area as veltara_NAME.png in the picture folder.
    void SaveSnapshot();
    // "Info": the program's Info window, made once.
    void ShowInfo();

  private:
    // Whether a CSV export may start now (none running, no load), else why not in the status.
    bool MayStart();
    // Runs write off the window's thread; its progress and its end come back queued.
    void Start(const QString& path, Writer write);
    void Progress(int percent);
    void Done(const exports::ExportResult& result, bool stopped);

    QWidget& window_;
    const decoding::StoreHandle& records_;
    const Form1Elements& elements_;
    const RecordPanel& panel_;
    const TrendChart& chart_;
    const QString& currentPath_;
    const loading::PathList& choice_;
    View view_;
    QString imageDirectory_;
    QString jobPath_;  // the file being written
    // The job, its stop flag shared with the job's thread.
    std::shared_ptr<std::atomic<bool>> stop_;
    std::future<void> job_;
    // Declared last: stops the export before what it reads goes.
    decoding::Worker worker_{1, 1};
};

}  // namespace veltara::ui
