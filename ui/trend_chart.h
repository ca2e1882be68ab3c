// The trend chart: one quantity over all records of the load, one chart row per record,
// drawn as bars or as a line. Rows denser than two per pixel column are summarised per column
// (its minimum and maximum), so a redraw costs the same at any record count.
#pragma once

#include <QMap>
#include <QSharedPointer>
#include <QString>
#include <cstddef>
#include <functional>
#include <vector>

class QCustomPlot;
class QCPBars;
class QCPGraph;
class QCPAxisTickerText;

namespace veltara::ui {

class TrendChart {
  public:
    explicit TrendChart(QCustomPlot* plot);

    // values[k] is the value of row k + 1; labelOf(row) is asked only for the labelled rows.
    void Draw(const std::vector<double>& values, bool bars,
              const std::function<QString(std::size_t row)>& labelOf);

    std::size_t RowCount() const { return rows_; }
    bool ShowsBars() const;
    // Whether the chart was handed per-column summaries instead of every row.
    bool Summarised() const { return summarised_; }

    QCPBars* Bars() const { return bars_; }
    QCPGraph* Line() const { return line_; }
    // The axis labels by row.
    QMap<double, QString> Labels() const;

  private:
    int PixelColumns() const;

    QCustomPlot* plot_;
    QCPBars* bars_;
    QCPGraph* line_;
    QSharedPointer<QCPAxisTickerText> ticker_;
    std::size_t rows_ = 0;
    bool summarised_ = false;
};

}  // namespace veltara::ui
