/*
 * Saves the chart as a PNG or PDF picture from the plot's context menu. ShowMenu builds the menu,
 * putting any entries from the extendMenu hook first. SaveWithDialog asks for a path and then a
 * pixel size, and SaveImage does the drawing. SaveImage draws into a scratch folder with a
 * temporary title row and the marks layer hidden, restores the plot, then copies the bytes to the
 * target through a QSaveFile. Every hook (title, suggested path, extra menu entries, saved
 * callback) is optional and checked before use, and errors travel as text that is empty on
 * success.
 */
#include "ui/chart_saver.h"

#include <qcustomplot.h>

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QMenu>
#include <QMessageBox>
#include <QSaveFile>
#include <QSpinBox>
#include <QTemporaryDir>

#include "export/save_file.h"

namespace veltara::ui {

QString WithImageExtension(const QString& path, ChartImageFormat format) {
    // An empty path, or one that already has any suffix, is returned unchanged: "run" becomes
    // "run.png", while "run.v2" keeps ".v2" even for a PNG.
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty()) {
        return path;
    }
    return path +
           (format == ChartImageFormat::Png ? QStringLiteral(".png") : QStringLiteral(".pdf"));
}

ChartSaver::ChartSaver(QCustomPlot* plot, QCPLayer* marks, QObject* parent)
    : QObject(parent), plot_(plot), marks_(marks) {
    plot_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(plot_, &QWidget::customContextMenuRequested, this, &ChartSaver::ShowMenu);
}

// Returns an empty string on success, otherwise the reason; an empty size stands for the plot
// widget's current size.
QString ChartSaver::SaveImage(const QString& path, ChartImageFormat format, QSize size) const {
    // Drawing into a scratch file first means a failed draw never touches the target; the folder
    // and its file are removed when scratch goes out of scope.
    const QTemporaryDir scratch;
    if (!scratch.isValid()) {
        return scratch.errorString();
    }
    if (size.isEmpty()) {
        size = plot_->size();
    }
    const QString drawn =
        scratch.filePath(format == ChartImageFormat::Png ? QStringLiteral("chart.png")
                                                         : QStringLiteral("chart.pdf"));
    // The title above the panels and no record mark, for as long as the picture is drawn.
    const QString title = hooks_.title ? hooks_.title() : QString();
    QCPTextElement* heading = nullptr;
    if (!title.isEmpty()) {
        QFont font = plot_->xAxis->tickLabelFont();
        font.setPointSizeF(font.pointSizeF() + 1.5);
        font.setBold(true);
        heading = new QCPTextElement(plot_, title, font);
        heading->setMargins(QMargins(4, 4, 4, 0));
        // The heading takes a new row 0 above the panels; removing it and simplifying the layout
        // afterwards collapses that row again.
        plot_->plotLayout()->insertRow(0);
        plot_->plotLayout()->addElement(0, 0, heading);
    }
    // Only a marks layer that was visible is hidden, so only that one is shown again afterwards.
    const bool marksShown = marks_ != nullptr && marks_->visible();
    if (marksShown) {
        marks_->setVisible(false);
    }
    const bool ok = format == ChartImageFormat::Png
                        ? plot_->savePng(drawn, size.width(), size.height())
                        : plot_->savePdf(drawn, size.width(), size.height(), QCP::epAllowCosmetic,
                                         QCoreApplication::applicationName(), title);
    if (marksShown) {
        marks_->setVisible(true);
    }
    if (heading != nullptr) {
        plot_->plotLayout()->remove(heading);
        plot_->plotLayout()->simplify();
    }
    // The replot brings the on-screen plot back to its state before the drawing, without the
    // heading and with the marks.
    plot_->replot();
    QFile in(drawn);
    if (!ok || !in.open(QIODevice::ReadOnly)) {
        return QStringLiteral("the chart could not be drawn");
    }
    // The saver writes where it is told; the target is replaced only once all is written.
    const QByteArray bytes = in.readAll();
    // A short read counts as a failed drawing, so a cut-off picture is never written.
    if (bytes.size() != in.size()) {
        return QStringLiteral("the chart could not be drawn");
    }
    QSaveFile out(path);
    // QSaveFile replaces the target only at commit, so any failed step leaves the old file in
    // place and reports out's error text.
    if (!exports::OpenForSaving(out) || !exports::WriteAll(out, bytes.constData(), bytes.size()) ||
        !out.commit()) {
        return out.errorString();
    }
    return {};
}

void ChartSaver::ShowMenu(const QPoint& pos) {
    QMenu menu(plot_);
    if (hooks_.extendMenu) {
        hooks_.extendMenu(menu, pos);
        // The separator divides the hook's entries from the save entries only when the hook added
        // any.
        if (!menu.isEmpty()) {
            menu.addSeparator();
        }
    }
    QAction* png = menu.addAction(QStringLiteral("Save chart as PNG..."));
    QAction* pdf = menu.addAction(QStringLiteral("Save chart as PDF..."));
    connect(png, &QAction::triggered, this, [this] { SaveWithDialog(ChartImageFormat::Png); });
    connect(pdf, &QAction::triggered, this, [this] { SaveWithDialog(ChartImageFormat::Pdf); });
    menu.exec(plot_->mapToGlobal(pos));
}

void ChartSaver::SaveWithDialog(ChartImageFormat format) {
    const bool png = format == ChartImageFormat::Png;
    // Starts in the capture's folder with a name made of the capture and the quantities.
    QFileDialog dialog(
        plot_, png ? QStringLiteral("Save chart as PNG") : QStringLiteral("Save chart as PDF"),
        QString(),
        png ? QStringLiteral("PNG image (*.png)") : QStringLiteral("PDF document (*.pdf)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(png ? QStringLiteral("png") : QStringLiteral("pdf"));
    if (const QString suggested = hooks_.suggestedPath ? hooks_.suggestedPath(format) : QString();
        !suggested.isEmpty()) {
        const QFileInfo info(suggested);
        // The suggested folder is used only if it exists, but the suggested file name is selected
        // either way.
        if (info.dir().exists()) {
            dialog.setDirectory(info.absolutePath());
        }
        dialog.selectFile(info.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    const QString path = WithImageExtension(dialog.selectedFiles().constFirst(), format);
    // The chart's own size unless the operator asks for another.
    QDialog ask(plot_);
    ask.setWindowTitle(QStringLiteral("Chart size"));
    auto* form = new QFormLayout(&ask);
    auto* width = new QSpinBox(&ask);
    auto* height = new QSpinBox(&ask);
    for (QSpinBox* box : {width, height}) {
        // Both boxes clamp to 100..10000, so a plot narrower than 100 pixels starts the width at
        // 100.
        box->setRange(100, 10000);
        box->setSuffix(QStringLiteral(" px"));
    }
    width->setValue(plot_->width());
    height->setValue(plot_->height());
    form->addRow(QStringLiteral("Width"), width);
    form->addRow(QStringLiteral("Height"), height);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &ask);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &ask, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &ask, &QDialog::reject);
    if (ask.exec() != QDialog::Accepted) {
        return;
    }
    // The saved hook runs only after a write that returned no error.
    const QString error = SaveImage(path, format, QSize(width->value(), height->value()));
    if (!error.isEmpty()) {
        QMessageBox::warning(plot_, QStringLiteral("Save chart"),
                             QStringLiteral("Could not write %1: %2").arg(path, error));
    } else if (hooks_.saved) {
        hooks_.saved(path);
    }
}

}  // namespace veltara::ui
