// Saving the trend chart as a picture: PNG or PDF at a size the operator may choose, from the
// chart's own context menu. Whatever the chart holds (every panel, axis and label) is saved as
// drawn; the file is replaced only once all of it is written.
#pragma once

#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>

class QCustomPlot;

namespace veltara::ui {

enum class ChartImageFormat { Png, Pdf };

// Owned by the chart; saves a QCustomPlot that it does not own.
class ChartSaver : public QObject {
    Q_OBJECT

  public:
    explicit ChartSaver(QCustomPlot* plot, QObject* parent = nullptr);

    // Writes the chart at size (the chart's own when empty), whole or not at all. Returns an
    // empty text when done, else what failed.
    QString SaveImage(const QString& path, ChartImageFormat format, QSize size = {}) const;

  private:
    void ShowMenu(const QPoint& pos);
    void SaveWithDialog(ChartImageFormat format);

    QCustomPlot* plot_;
};

}  // namespace veltara::ui
