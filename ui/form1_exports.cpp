// The window's exports: "Write CSV File", the snapshot button "S" and the Info window.
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QPixmap>
#include <QPushButton>

#include "export/csv_file.h"
#include "export/snapshot.h"
#include "ui/form1.h"
#include "ui/info.h"
#include "ui/load_controller.h"
#include "ui/record_panel.h"

namespace veltara::ui {

void Form1::WriteCsv() {
    if (IsExporting() || load_->Running()) {
        return;
    }
    if (currentInputPath_.isEmpty()) {
        SetStatus(QStringLiteral("no input file"));
        return;
    }
    const QString path = exports::CsvFileFor(currentInputPath_);
    if (exports::IsOneOfTheFiles(path, choice_.Items())) {
        // A capture named "pass.csv": the CSV beside it would be the capture itself.
        const QString text = path + QStringLiteral(" is a capture file of this load: not written");
        SetStatus(text);
        QMessageBox::warning(this, QStringLiteral("Error"), text);
        return;
    }
    // Off this thread: the records it writes are published and never change while it runs,
    // also when a live pass adds more (they are left out). Loads wait for it.
    SetLoading(true);
    elements_.MenuFileConnect->setEnabled(false);
    SetStatus(QStringLiteral("Writing %1").arg(path));
    auto stop = std::make_shared<std::atomic<bool>>(false);
    csvStop_ = stop;
    const char separator = panel_->DecimalSeparator();
    exportJob_ = exportWorker_.Submit([this, stop, path, separator] {
        int shownPercent = -1;
        const exports::ExportResult result = exports::WriteCsvFile(
            store_, path, separator, [&](std::size_t written, std::size_t total) {
                const int percent = total > 0 ? static_cast<int>(written * 100 / total) : 100;
                if (percent != shownPercent) {
                    shownPercent = percent;
                    QMetaObject::invokeMethod(
                        this, [this, percent] { CsvProgress(percent); }, Qt::QueuedConnection);
                }
                return !stop->load();
            });
        const bool stopped = stop->load() && !result.ok;
        QMetaObject::invokeMethod(
            this, [this, result, stopped] { CsvDone(result, stopped); }, Qt::QueuedConnection);
    });
}

void Form1::CsvProgress(int percent) {
    if (IsExporting()) {
        SetStatus(QStringLiteral("Writing %1  (%2%)")
                      .arg(exports::CsvFileFor(currentInputPath_))
                      .arg(percent));
    }
}

void Form1::CsvDone(const exports::ExportResult& result, bool stopped) {
    exportJob_.get();
    csvStop_.reset();
    SetLoading(false);
    elements_.MenuFileConnect->setEnabled(true);
    if (live_) {
        elements_.showAllFrames->setEnabled(false);
    }
    if (stopped) {
        SetStatus(result.path + QStringLiteral(": writing stopped, not written"));
    } else if (!result.ok) {
        SetStatus(result.path + QStringLiteral(" could not be written"));
        QMessageBox::warning(this, QStringLiteral("Error"), result.error);
    } else {
        SetStatus(result.path + QStringLiteral(" has been written"));
    }
    emit CsvWritten(result.ok);
}

void Form1::SaveSnapshot() {
    const QString bitmap = exports::SnapshotBitmapPath(imageDirectory_, currentInputPath_);

    // "B" and "S" stay out of the picture; either may have been hidden before, and stays so.
    const bool barBoxShown = !elements_.Check1->isHidden();
    const bool buttonShown = !elements_.Command1->isHidden();
    elements_.Check1->hide();
    elements_.Command1->hide();
    // The whole client area, in device pixels on a high-density screen.
    const QImage picture = ClientArea()->grab().toImage();
    const exports::ExportResult saved = exports::SaveBitmap(picture, bitmap);
    if (saved.ok) {
        SetStatus(bitmap + QStringLiteral(" saved"));
    }
    elements_.Check1->setVisible(barBoxShown);
    elements_.Command1->setVisible(buttonShown);
    if (!saved.ok) {
        SetStatus(saved.error);  // the path and why
        QMessageBox::warning(this, QStringLiteral("Error"), saved.error);
        return;
    }

    const exports::ExportResult png = exports::ConvertBitmapToPng(bitmap);
    if (!png.ok) {
        SetStatus(png.path + QStringLiteral(" could not be converted"));
        QMessageBox::warning(this, QStringLiteral("Error"), png.error);
        return;
    }
    SetStatus(png.path + QStringLiteral(" converted and saved"));
    if (!png.error.isEmpty()) {
        // The picture is there, but the bitmap it came from could not be removed.
        QMessageBox::warning(this, QStringLiteral("Error"), png.error);
    }
}

void Form1::ShowInfo() {
    // Made once; closing it only hides it, so every later "Info" finds the same window.
    auto* info = findChild<Info*>(QString(), Qt::FindDirectChildrenOnly);
    if (info == nullptr) {
        info = new Info(this);
    }
    info->Present();
}

}  // namespace veltara::ui
