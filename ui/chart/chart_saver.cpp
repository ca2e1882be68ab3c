/*
 * Saves a QCustomPlot as PNG or PDF, either at once through SaveImage or from the chart's
 * right-click menu, which goes on to a file dialog, then a size dialog, then SaveImage. The
 * picture is first drawn into a temporary folder with a heading row inserted and the marks layer
 * hidden, and both are undone at once. Only then are the bytes copied through QSaveFile onto the
 * target. The hooks supply the title, the suggested path, extra menu entries and a notice after a
 * menu save; any of them may be empty. The menu path never blocks: each dialog opens window-modal
 * and goes on from its accepted signal.
 */
#include "ui/chart/chart_saver.h"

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
    // Examples: "run" with Png becomes "run.png"; "run.jpg" stays as typed because QFileInfo finds
    // the suffix "jpg"; an empty path comes back empty rather than as ".png".
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty()) {
        return path;
    }
    return path +
           (format == ChartImageFormat::Png ? QStringLiteral(".png") : QStringLiteral(".pdf"));
}

ChartSaver::ChartSaver(QCustomPlot* plot, QCPLayer* marks, QObject* parent)
    : QObject(parent), plot_(plot), marks_(marks) {
    // Qt emits customContextMenuRequested only under this policy, and the menu comes from nothing
    // else.
    plot_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(plot_, &QWidget::customContextMenuRequested, this, &ChartSaver::ShowMenu);
}

QString ChartSaver::SaveImage(const QString& path, ChartImageFormat format, QSize size) const {
    // The scratch folder and the file drawn into it are removed when this object goes out of
    // scope, on every return path.
    const QTemporaryDir scratch;
    if (!scratch.isValid()) {
        return scratch.errorString();
    }
    // An empty size (width or height zero or less) means the widget's current pixel size.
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
        // The heading is 1.5 points larger than the tick labels and bold; with the trend chart's
        // 7.5-point ticks it is 9 points.
        QFont font = plot_->xAxis->tickLabelFont();
        font.setPointSizeF(font.pointSizeF() + 1.5);
        font.setBold(true);
        heading = new QCPTextElement(plot_, title, font);
        heading->setMargins(QMargins(4, 4, 4, 0));
        // Inserting row 0 moves every existing panel down one row, so the heading stands above all
        // of them.
        plot_->plotLayout()->insertRow(0);
        plot_->plotLayout()->addElement(0, 0, heading);
    }
    // Visibility is restored only when this call hid it, so a layer that was already hidden stays
    // hidden.
    const bool marksShown = marks_ != nullptr && marks_->visible();
    if (marksShown) {
        marks_->setVisible(false);
    }
    // The drawing is made at the requested size without resizing the widget; the PDF carries the
    // application name as its creator and the title as its document title.
    const bool ok = format == ChartImageFormat::Png
                        ? plot_->savePng(drawn, size.width(), size.height())
                        : plot_->savePdf(drawn, size.width(), size.height(), QCP::epAllowCosmetic,
                                         QCoreApplication::applicationName(), title);
    if (marksShown) {
        marks_->setVisible(true);
    }
    if (heading != nullptr) {
        // Removing the heading and simplifying closes the empty row, so the on-screen layout is as
        // before the save.
        plot_->plotLayout()->remove(heading);
        plot_->plotLayout()->simplify();
    }
    // Repaints the screen, which may have been drawn with the heading and without the marks.
    plot_->replot();
    QFile in(drawn);
    if (!ok || !in.open(QIODevice::ReadOnly)) {
        return QStringLiteral("the chart could not be drawn");
    }
    // The saver writes where it is told; the target is replaced only once all is written.
    const QByteArray bytes = in.readAll();
    // A short read counts as a failed drawing, so no partial picture reaches the target.
    if (bytes.size() != in.size()) {
        return QStringLiteral("the chart could not be drawn");
    }
    // QSaveFile writes beside the target and replaces it only in commit, so a failure at any step
    // leaves an existing file untouched and its error text is returned.
    QSaveFile out(path);
    if (!exports::OpenForSaving(out) || !exports::WriteAll(out, bytes.constData(), bytes.size()) ||
        !out.commit()) {
        return out.errorString();
    }
    return {};
}

// Nothing here waits for the operator: the menu pops up and the dialogs open window-modal,
// each going on from its signal, so that no second event loop runs inside the window's.
void ChartSaver::ShowMenu(const QPoint& pos) {
    // Parented to the plot and deleted on close, so each right-click builds a fresh menu.
    auto* menu = new QMenu(plot_);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (hooks_.extendMenu) {
        hooks_.extendMenu(*menu, pos);
        // The separator is added only after entries from the hook, so a click off the legend shows
        // just the two save entries.
        if (!menu->isEmpty()) {
            menu->addSeparator();
        }
    }
    QAction* png = menu->addAction(QStringLiteral("Save chart as PNG..."));
    QAction* pdf = menu->addAction(QStringLiteral("Save chart as PDF..."));
    connect(png, &QAction::triggered, this, [this] { SaveWithDialog(ChartImageFormat::Png); });
    connect(pdf, &QAction::triggered, this, [this] { SaveWithDialog(ChartImageFormat::Pdf); });
    menu->popup(plot_->mapToGlobal(pos));
}

void ChartSaver::SaveWithDialog(ChartImageFormat format) {
    const bool png = format == ChartImageFormat::Png;
    // Starts in the capture's folder with a name made of the capture and the quantities.
    auto* dialog = new QFileDialog(
        plot_, png ? QStringLiteral("Save chart as PNG") : QStringLiteral("Save chart as PDF"),
        QString(),
        png ? QStringLiteral("PNG image (*.png)") : QStringLiteral("PDF document (*.pdf)"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(png ? QStringLiteral("png") : QStringLiteral("pdf"));
    if (const QString suggested = hooks_.suggestedPath ? hooks_.suggestedPath(format) : QString();
        !suggested.isEmpty()) {
        const QFileInfo info(suggested);
        // A suggested folder that no longer exists is not used, but its file name is still
        // preselected.
        if (info.dir().exists()) {
            dialog->setDirectory(info.absolutePath());
        }
        dialog->selectFile(info.fileName());
    }
    connect(dialog, &QDialog::accepted, this, [this, dialog, format] {
        // AskSize gets the chosen path with the format's extension added when it has none.
        if (!dialog->selectedFiles().isEmpty()) {
            AskSize(WithImageExtension(dialog->selectedFiles().constFirst(), format), format);
        }
    });
    dialog->open();
}

void ChartSaver::AskSize(const QString& path, ChartImageFormat format) {
    // The chart's own size unless the operator asks for another.
    auto* ask = new QDialog(plot_);
    ask->setAttribute(Qt::WA_DeleteOnClose);
    ask->setWindowTitle(QStringLiteral("Chart size"));
    auto* form = new QFormLayout(ask);
    auto* width = new QSpinBox(ask);
    auto* height = new QSpinBox(ask);
    for (QSpinBox* box : {width, height}) {
        // QSpinBox clamps setValue to this range, so a chart 60 px high starts at 100 and one
        // 12000 px wide starts at 10000.
        box->setRange(100, 10000);
        box->setSuffix(QStringLiteral(" px"));
    }
    width->setValue(plot_->width());
    height->setValue(plot_->height());
    form->addRow(QStringLiteral("Width"), width);
    form->addRow(QStringLiteral("Height"), height);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, ask);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, ask, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, ask, &QDialog::reject);
    connect(ask, &QDialog::accepted, this, [this, path, format, width, height] {
        const QString error = SaveImage(path, format, QSize(width->value(), height->value()));
        // A failure is shown in a window-modal warning naming the path and the reason; only a
        // success reaches the saved hook.
        if (!error.isEmpty()) {
            auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Save chart"),
                                        QStringLiteral("Could not write %1: %2").arg(path, error),
                                        QMessageBox::Ok, plot_);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        } else if (hooks_.saved) {
            hooks_.saved(path);
        }
    });
    ask->open();
}

}  // namespace veltara::ui
