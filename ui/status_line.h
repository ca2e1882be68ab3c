// The status line at the bottom of the window. A text too long for it is cut in the middle, so
// that a long path keeps both its start and its file name; the whole text is its tooltip.
#pragma once

#include <QLabel>

namespace veltara::ui {

class StatusLine final : public QLabel {
    Q_OBJECT

  public:
    explicit StatusLine(QWidget* parent = nullptr);

    // The text and its tooltip.
    void SetText(const QString& text);
    // What the line shows of its text at its present width.
    QString ShownText() const;

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace veltara::ui
