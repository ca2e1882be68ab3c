// Saving the trend chart as a picture: PNG or PDF at a size the operator may choose, from the
// chart's own context menu. Whatever the chart holds (every panel, axis and label) is saved as
// drawn, under a title and without the record mark or the hover label; the file is replaced
// only once all of it is written.
#pragma once

#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>
#include <functional>

class QCustomPlot;
class QCPLayer;
class QMenu;

namespace veltara::ui {

enum class ChartImageFormat { Png, Pdf };

// What the saver asks of the chart; every part may be left empty.
struct ChartSaveHooks {
    std::function<QString()> title;  // above the panels, and the PDF's title
    // The path the Save dialog suggests (its folder is where the dialog starts).
    std::function<QString(ChartImageFormat)> suggestedPath;
    // Adds the chart's own entries for a right-click at pos to the menu, before the saving ones.
    std::function<void(QMenu&, QPoint)> extendMenu;
    // A chart was saved from the menu at this path.
    std::function<void(const QString&)> saved;
};

// The path with the format's extension added when it has none (".png" or ".pdf"); a path with
// an extension of its own is kept as typed.
QString WithImageExtension(const QString& path, ChartImageFormat format);

// Owned by the chart; saves a QCustomPlot that it does not own.
class ChartSaver : public QObject {
    Q_OBJECT

  public:
    // marks: the layer of the record mark and the hover label, left out of saved pictures.
    explicit ChartSaver(QCustomPlot* plot, QCPLayer* marks = nullptr, QObject* parent = nullptr);

    void SetHooks(ChartSaveHooks hooks) { hooks_ = std::move(hooks); }

    // Writes the chart at size (the chart's own when empty), whole or not at all. Returns an
    // empty text when done, else what failed.
    QString SaveImage(const QString& path, ChartImageFormat format, QSize size = {}) const;

  private:
    void ShowMenu(const QPoint& pos);
    void SaveWithDialog(ChartImageFormat format);
    // After the file dialog: the size, then the picture.
    void AskSize(const QString& path, ChartImageFormat format);

    QCustomPlot* plot_;
    QCPLayer* marks_;
    ChartSaveHooks hooks_;
};

}  // namespace veltara::ui
