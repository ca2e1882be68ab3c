#include "ui/export_actions.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QImage>
#include <QMetaObject>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <QWidget>

#include "export/snapshot.h"
#include "ui/chart/trend_chart.h"
#include "ui/info.h"
#include "ui/record_panel.h"
#include "ui/warning_box.h"

namespace veltara::ui {

namespace {

// "Only the records in the chart's view" as the operator last left it.
const QString kVisibleOnlyKey = QStringLiteral("csv/visibleOnly");

}  // namespace

ExportActions::ExportActions(QWidget& window, const decoding::StoreHandle& records,
                             const Form1Elements& elements, const RecordPanel& panel,
                             const TrendChart& chart, const QString& currentPath,
                             const loading::PathList& choice, View view)
    : QObject(nullptr),
      window_(window),
      records_(records),
      elements_(elements),
      panel_(panel),
      chart_(chart),
      currentPath_(currentPath),
      choice_(choice),
      view_(std::move(view)) {}

ExportActions::~ExportActions() {
    Stop();
    if (job_.valid()) {
        job_.wait();
    }
}

bool ExportActions::MayStart() {
    if (Running() || view_.loading()) {
        return false;
    }
    if (currentPath_.isEmpty()) {
        view_.setStatus(QStringLiteral("no input file"));
        return false;
    }
    return true;
}

void ExportActions::WriteCsv() {
    if (!MayStart()) {
        return;
    }
    const QString path = exports::CsvFileFor(currentPath_);
    if (exports::IsOneOfTheFiles(path, choice_.Items())) {
        // A capture named "pass.csv": the CSV beside it would be the capture itself.
        const QString text = path + QStringLiteral(" is a capture file of this load: not written");
        view_.setStatus(text);
        ShowWarning(&window_, QStringLiteral("Error"), text);
        return;
    }
    const char separator = panel_.DecimalSeparator();
    Start(path, [path, separator](const decoding::RecordStore& store,
                                  const exports::CsvProgress& progress) {
        return exports::WriteCsvFile(store, path, separator, progress);
    });
}

void ExportActions::WriteCsvWithTimes() {
    if (!MayStart()) {
        return;
    }
    // Qt's own dialog: the platform's has no room for the range option. Window-modal; the
    // export starts from its accepted signal, with no second event loop.
    auto* dialog = new QFileDialog(&window_, QStringLiteral("Write CSV File with times"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("CsvWithTimesDialog"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters({QStringLiteral("CSV files (*.csv)"), QStringLiteral("All Files (*)")});
    dialog->setDefaultSuffix(QStringLiteral("csv"));
    const QFileInfo capture(currentPath_);
    dialog->setDirectory(capture.absolutePath());
    dialog->selectFile(capture.completeBaseName() + QStringLiteral("_times.csv"));
    auto* visibleOnly =
        new QCheckBox(QStringLiteral("Only the records in the chart's view"), dialog);
    visibleOnly->setObjectName(QStringLiteral("VisibleRangeOnly"));
    visibleOnly->setChecked(QSettings().value(kVisibleOnlyKey, false).toBool());
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
        grid->addWidget(visibleOnly, grid->rowCount(), 0, 1, grid->columnCount());
    }
    connect(dialog, &QDialog::accepted, this, [this, dialog, visibleOnly] {
        if (dialog->selectedFiles().isEmpty()) {
            return;
        }
        QSettings().setValue(kVisibleOnlyKey, visibleOnly->isChecked());
        WriteCsvWithTimesTo(QDir::toNativeSeparators(dialog->selectedFiles().front()),
                            visibleOnly->isChecked());
    });
    dialog->open();
}

void ExportActions::WriteCsvWithTimesTo(const QString& path, bool visibleOnly) {
    if (!MayStart()) {
        return;
    }
    if (exports::IsOneOfTheFiles(path, choice_.Items())) {
        const QString text = path + QStringLiteral(" is a capture file of this load: not written");
        view_.setStatus(text);
        ShowWarning(&window_, QStringLiteral("Error"), text);
        return;
    }
    // The records are fixed now: those shown, or those of the chart's view.
    std::size_t first = 1;
    std::size_t last = view_.recordsShown();
    if (visibleOnly) {
        const auto [low, high] = chart_.VisibleRows();
        first = low;
        last = std::min(high, last);
        if (low == 0) {
            first = 1;
            last = 0;  // nothing in view: the header alone
        }
    }
    const char separator = panel_.DecimalSeparator();
    Start(path, [path, separator, first, last](const decoding::RecordStore& store,
                                               const exports::CsvProgress& progress) {
        return exports::WriteCsvFileWithTimes(store, path, separator, first, last, progress);
    });
}

void ExportActions::Start(const QString& path, Writer write) {
    view_.setExporting(true);
    view_.setStatus(QStringLiteral("Writing %1").arg(path));
    jobPath_ = path;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    stop_ = stop;
    // The job holds the store it reads until it ends, whatever load the window shows meanwhile.
    // The end is reported also when the writer throws (no memory): the commands it disabled
    // come back and the reason is said.
    job_ = worker_.SubmitReporting(
        [this, stop, store = records_.Share(), write = std::move(write)] {
            int shownPercent = -1;
            const exports::ExportResult result =
                write(*store, [&](std::size_t written, std::size_t total) {
                    const int percent = total > 0 ? static_cast<int>(written * 100 / total) : 100;
                    if (percent != shownPercent) {
                        shownPercent = percent;
                        QMetaObject::invokeMethod(
                            this, [this, percent] { Progress(percent); }, Qt::QueuedConnection);
                    }
                    return !stop->load();
                });
            const bool stopped = stop->load() && !result.ok;
            QMetaObject::invokeMethod(
                this, [this, result, stopped] { Done(result, stopped); }, Qt::QueuedConnection);
        },
        [this, path](const decoding::JobEnd& end) {
            if (!end.failed) {
                return;  // the job sent its own end
            }
            const exports::ExportResult result = exports::Failed(
                path, QStringLiteral("Could not write"), QString::fromStdString(end.reason));
            QMetaObject::invokeMethod(
                this, [this, result] { Done(result, false); }, Qt::QueuedConnection);
        });
}

void ExportActions::WriteWith(const QString& path, Writer write) {
    if (!MayStart()) {
        return;
    }
    Start(path, std::move(write));
}

void ExportActions::Stop() {
    if (stop_) {
        stop_->store(true);
    }
}

void ExportActions::Progress(int percent) {
    if (Running()) {
        view_.setStatus(QStringLiteral("Writing %1  (%2%)").arg(jobPath_).arg(percent));
    }
}

void ExportActions::Done(const exports::ExportResult& result, bool stopped) {
    job_.get();
    stop_.reset();
    view_.setExporting(false);
    if (stopped) {
        view_.setStatus(result.path + QStringLiteral(": writing stopped, not written"));
    } else if (!result.ok) {
        view_.setStatus(result.path + QStringLiteral(" could not be written"));
        ShowWarning(&window_, QStringLiteral("Error"), result.error);
    } else {
        view_.setStatus(result.path + QStringLiteral(" has been written"));
    }
}

void ExportActions::SaveSnapshot() {
    const QString bitmap = exports::SnapshotBitmapPath(imageDirectory_, currentPath_);

    // "B" and "S" stay out of the picture; either may have been hidden before, and stays so.
    const bool barBoxShown = !elements_.barsBox->isHidden();
    const bool buttonShown = !elements_.snapshotButton->isHidden();
    elements_.barsBox->hide();
    elements_.snapshotButton->hide();
    // The whole client area, in device pixels on a high-density screen.
    const QImage picture = elements_.clientArea->grab().toImage();
    const exports::ExportResult saved = exports::SaveBitmap(picture, bitmap);
    if (saved.ok) {
        view_.setStatus(bitmap + QStringLiteral(" saved"));
    }
    elements_.barsBox->setVisible(barBoxShown);
    elements_.snapshotButton->setVisible(buttonShown);
    if (!saved.ok) {
        view_.setStatus(saved.error);  // the path and why
        ShowWarning(&window_, QStringLiteral("Error"), saved.error);
        return;
    }

    const exports::ExportResult png = exports::ConvertBitmapToPng(bitmap);
    if (!png.ok) {
        view_.setStatus(png.path + QStringLiteral(" could not be converted"));
        ShowWarning(&window_, QStringLiteral("Error"), png.error);
        return;
    }
    view_.setStatus(png.path + QStringLiteral(" converted and saved"));
    if (!png.error.isEmpty()) {
        // The picture is there, but the bitmap it came from could not be removed.
        ShowWarning(&window_, QStringLiteral("Error"), png.error);
    }
}

void ExportActions::ShowInfo() {
    // Made once; closing it only hides it, so every later "Info" finds the same window.
    auto* info = window_.findChild<Info*>(QString(), Qt::FindDirectChildrenOnly);
    if (info == nullptr) {
        info = new Info(&window_);
    }
    info->Present();
}

}  // namespace veltara::ui
