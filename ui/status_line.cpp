#include "ui/status_line.h"

#include <QPainter>
#include <algorithm>

namespace veltara::ui {

StatusLine::StatusLine(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setIndent(2);
}

void StatusLine::SetText(const QString& text) {
    setText(text);
    setToolTip(text);
}

QString StatusLine::ShownText() const {
    const int room = contentsRect().width() - 2 * indent();
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, std::max(room, 0));
}

// Its size is the layout's to give; a long text must not widen the window.
QSize StatusLine::minimumSizeHint() const {
    return {0, fontMetrics().height()};
}

QSize StatusLine::sizeHint() const {
    return minimumSizeHint();
}

void StatusLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(contentsRect().adjusted(indent(), 0, -indent(), 0),
                     static_cast<int>(alignment().toInt()), ShownText());
}

}  // namespace veltara::ui
