#include "ui/chart_saver.h"

#include <qcustomplot.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QMenu>
#include <QMessageBox>
#include <QSaveFile>
#include <QSpinBox>
#include <QTemporaryDir>

#include "export/save_file.h"

namespace veltara::ui {

ChartSaver::ChartSaver(QCustomPlot* plot, QObject* parent) : QObject(parent), plot_(plot) {
    plot_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(plot_, &QWidget::customContextMenuRequested, this, &ChartSaver::ShowMenu);
}

QString ChartSaver::SaveImage(const QString& path, ChartImageFormat format, QSize size) const {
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
    const bool ok = format == ChartImageFormat::Png
                        ? plot_->savePng(drawn, size.width(), size.height())
                        : plot_->savePdf(drawn, size.width(), size.height());
    QFile in(drawn);
    if (!ok || !in.open(QIODevice::ReadOnly)) {
        return QStringLiteral("the chart could not be drawn");
    }
    // The saver writes where it is told; the target is replaced only once all is written.
    const QByteArray bytes = in.readAll();
    if (bytes.size() != in.size()) {
        return QStringLiteral("the chart could not be drawn");
    }
    QSaveFile out(path);
    if (!exports::OpenForSaving(out) || !exports::WriteAll(out, bytes.constData(), bytes.size()) ||
        !out.commit()) {
        return out.errorString();
    }
    return {};
}

void ChartSaver::ShowMenu(const QPoint& pos) {
    QMenu menu(plot_);
    QAction* png = menu.addAction(QStringLiteral("Save chart as PNG..."));
    QAction* pdf = menu.addAction(QStringLiteral("Save chart as PDF..."));
    connect(png, &QAction::triggered, this, [this] { SaveWithDialog(ChartImageFormat::Png); });
    connect(pdf, &QAction::triggered, this, [this] { SaveWithDialog(ChartImageFormat::Pdf); });
    menu.exec(plot_->mapToGlobal(pos));
}

void ChartSaver::SaveWithDialog(ChartImageFormat format) {
    const bool png = format == ChartImageFormat::Png;
    const QString path = QFileDialog::getSaveFileName(
        plot_, png ? QStringLiteral("Save chart as PNG") : QStringLiteral("Save chart as PDF"),
        QString(),
        png ? QStringLiteral("PNG image (*.png)") : QStringLiteral("PDF document (*.pdf)"));
    if (path.isEmpty()) {
        return;
    }
    // The chart's own size unless the operator asks for another.
    QDialog ask(plot_);
    ask.setWindowTitle(QStringLiteral("Chart size"));
    auto* form = new QFormLayout(&ask);
    auto* width = new QSpinBox(&ask);
    auto* height = new QSpinBox(&ask);
    for (QSpinBox* box : {width, height}) {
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
    const QString error = SaveImage(path, format, QSize(width->value(), height->value()));
    if (!error.isEmpty()) {
        QMessageBox::warning(plot_, QStringLiteral("Save chart"),
                             QStringLiteral("Could not write %1: %2").arg(path, error));
    }
}

}  // namespace veltara::ui
