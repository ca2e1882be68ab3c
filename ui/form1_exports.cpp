// The window's exports: "Write CSV File", the snapshot button "S" and the Info window.
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>

#include "export/csv_file.h"
#include "export/snapshot.h"
#include "ui/form1.h"
#include "ui/info.h"
#include "ui/wait_cursor.h"

namespace veltara::ui {

void Form1::WriteCsv() {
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
    exports::ExportResult result;
    {
        const WaitCursor wait;
        result = exports::WriteCsvFile(store_, path, decimalSeparator_);
    }
    if (!result.ok) {
        SetStatus(path + QStringLiteral(" could not be written"));
        QMessageBox::warning(this, QStringLiteral("Error"), result.error);
        return;
    }
    SetStatus(path + QStringLiteral(" has been written"));
}

void Form1::SaveSnapshot() {
    const QString bitmap = exports::SnapshotBitmapPath(imageDirectory_, currentInputPath_);

    // "B" and "S" stay out of the picture; either may have been hidden before, and stays so.
    const bool barBoxShown = !elements_.Check1->isHidden();
    const bool buttonShown = !elements_.Command1->isHidden();
    elements_.Check1->hide();
    elements_.Command1->hide();
    QCoreApplication::processEvents();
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
