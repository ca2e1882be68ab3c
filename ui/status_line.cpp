#include "ui/status_line.h"

#include <QPainter>
#include <algorithm>

namespace veltara::ui {

StatusLine::StatusLine(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setIndent(2);
}

namespace {

const QColor kNoteColour(170, 0, 0);
const QColor kWarningBackground(255, 214, 150);

}  // namespace

void StatusLine::SetText(const QString& text, Look look, const QString& details,
                         Qt::TextElideMode cut) {
    const bool lookChanged = look != look_ || cut != cut_;
    look_ = look;
    cut_ = cut;
    details_ = details;
    setText(text);
    UpdateToolTip();
    if (lookChanged) {
        update();
    }
}

void StatusLine::SetLastingNote(const QString& marker, const QString& details) {
    noteMarker_ = marker;
    noteDetails_ = details;
    UpdateToolTip();
    update();
}

void StatusLine::UpdateToolTip() {
    QString tip = text();
    if (!details_.isEmpty()) {
        tip += QStringLiteral("\n") + details_;
    }
    if (noteMarker_.isEmpty()) {
        setToolTip(tip);
    } else if (tip.isEmpty()) {
        setToolTip(noteDetails_);
    } else {
        setToolTip(tip + QStringLiteral("\n\n") + noteDetails_);
    }
}

int StatusLine::NoteWidth() const {
    if (noteMarker_.isEmpty()) {
        return 0;
    }
    return fontMetrics().horizontalAdvance(noteMarker_) + fontMetrics().averageCharWidth();
}

QString StatusLine::ShownText() const {
    const int room = contentsRect().width() - 2 * indent() - NoteWidth();
    return fontMetrics().elidedText(text(), cut_, std::max(room, 0));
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
    const QRect area = contentsRect().adjusted(indent(), 0, -indent(), 0);
    const int flags = static_cast<int>(alignment().toInt());
    if (!noteMarker_.isEmpty()) {
        painter.setPen(kNoteColour);
        painter.drawText(area, flags, noteMarker_);
    }
    if (look_ == Look::Warning) {
        painter.fillRect(contentsRect(), kWarningBackground);
        painter.setPen(kNoteColour);
    } else {
        painter.setPen(palette().color(QPalette::WindowText));
    }
    painter.drawText(area.adjusted(NoteWidth(), 0, 0, 0), flags, ShownText());
}

}  // namespace veltara::ui
