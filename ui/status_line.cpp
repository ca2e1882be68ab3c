/*
 * Draws the status line and its places itself rather than through QLabel's painting. The label
 * keeps the text and tooltip, while paintEvent draws the warning background, the lasting note and
 * the cut message in the room the places leave. A place reports each change through Changed, and
 * the line then lays all places out again from its right end. Every place switches to its compact
 * text when their short texts together need more than three quarters of the line. placesWidth_
 * carries the room they took into MessageArea and the painting.
 */
#include "ui/status_line.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace veltara::ui {

StatusLine::StatusLine(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // MessageArea uses this indent as a margin on both sides of the message.
    setIndent(2);
}

namespace {

const QColor kNoteColour(170, 0, 0);
const QColor kWarningBackground(255, 214, 150);
const QColor kPlaceEdge(190, 190, 190);
// Room around a place's text, and the gap between places.
constexpr int kPlacePadding = 4;
constexpr int kPlaceGap = 3;
// A place never takes more of a narrow line than this share of it: the message keeps some room.
constexpr int kPlacesShareOfLine = 3;  // of 4

}  // namespace

StatusPlace::StatusPlace(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    // Show makes a place visible only with a non-empty text.
    hide();
}

void StatusPlace::Show(const QString& text, const QString& details, Look look,
                       const QString& compact) {
    // Nothing changed: returning here spares a Changed signal, and with it a relayout of the whole
    // line, on every repeated call.
    if (text == this->text() && details == toolTip() && look == look_ && compact == compact_) {
        return;
    }
    look_ = look;
    compact_ = compact;
    setText(text);
    setToolTip(details);
    setVisible(!text.isEmpty());
    update();
    emit Changed();
}

// Whole pixels up: a text of 95.4 pixels is cut in 95.
int StatusPlace::WholeWidth(bool compact) const {
    const QString& shown = compact ? CompactText() : text();
    // The padding on both sides is counted, so this width matches the room ShownText and
    // paintEvent give the text.
    return static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(shown))) +
           2 * kPlacePadding;
}

QString StatusPlace::ShownText() const {
    const QString shown = compactNow_ ? CompactText() : text();
    if (width() >= WholeWidth(compactNow_)) {
        return shown;
    }
    // The width PlacePlaces gave is less than the whole text needs, so the text is cut at its
    // right end inside the padding. The width is clamped at 0 for a place squeezed to nothing.
    return fontMetrics().elidedText(shown, Qt::ElideRight,
                                    std::max(width() - 2 * kPlacePadding, 0));
}

void StatusPlace::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // One pixel smaller on the right and bottom, so that the outline drawn with the pen stays
    // inside the widget.
    const QRect box = rect().adjusted(0, 0, -1, -1);
    if (look_ == Look::Warning) {
        painter.fillRect(rect(), kWarningBackground);
        painter.setPen(kNoteColour);
    } else {
        painter.setPen(kPlaceEdge);
    }
    painter.drawRect(box);
    painter.setPen(look_ == Look::Warning ? kNoteColour
                                          : parentWidget()->palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignCenter, ShownText());
}

StatusPlace* StatusLine::AddPlace(const QString& objectName) {
    auto* place = new StatusPlace(this);
    place->setObjectName(objectName);
    // The place measures and draws with the line's font, so its widths agree with the line's.
    place->setFont(font());
    places_.push_back(place);
    // A change of any place can move all the others and resize the message's room, so both are
    // redone.
    connect(place, &StatusPlace::Changed, this, [this] {
        PlacePlaces();
        update();
    });
    return place;
}

void StatusLine::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    PlacePlaces();
}

void StatusLine::PlacePlaces() {
    const QRect area = contentsRect();
    // Example: a contents width of 400 leaves the places at most 300.
    const int most = area.width() * kPlacesShareOfLine / 4;
    // The short texts when they all fit, else the compact ones.
    int whole = 0;
    for (const StatusPlace* place : places_) {
        if (!place->text().isEmpty()) {
            whole += place->WholeWidth(false) + kPlaceGap;
        }
    }
    // Compact is all or nothing: if the short texts together exceed the share, every shown place
    // takes its compact text.
    const bool compact = whole > most;
    int right = area.right() + 1;
    int used = 0;
    for (StatusPlace* place : places_) {
        if (place->text().isEmpty()) {
            continue;
        }
        place->SetCompact(compact);
        // Each place gets its whole width, but no more than what is left of the share. With most
        // 300 and 280 used, the next place gets 20 and ShownText cuts its text. Once the share is
        // spent, later places, which sit further left, get width 0.
        const int width = std::min(place->WholeWidth(compact), std::max(most - used, 0));
        place->setGeometry(right - width, area.top(), width, area.height());
        place->update();
        right -= width + kPlaceGap;
        used += width + kPlaceGap;
    }
    // placesWidth_ includes the gap after the leftmost place, so the message stays one gap clear
    // of it.
    placesWidth_ = used;
}

QRect StatusLine::MessageArea() const {
    return contentsRect().adjusted(indent(), 0, -indent() - placesWidth_, 0);
}

void StatusLine::SetText(const QString& text, Look look, const QString& details,
                         Qt::TextElideMode cut) {
    // Look and cut belong to this class alone, so a change of them is what asks for a repaint
    // here.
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

void StatusLine::ShowMessage(const QString& text, bool hold) {
    SetText(text);
    if (hold) {
        messageHeld_.start();
    } else {
        // An invalid timer lets the next ShowStanding through at once.
        messageHeld_.invalidate();
    }
}

bool StatusLine::ShowStanding(const QString& text, Look look, const QString& details,
                              Qt::TextElideMode cut) {
    // Example: a held message shown at 0 ms makes a standing text at 2000 ms return false; at 3000
    // ms it is shown.
    if (messageHeld_.isValid() && messageHeld_.elapsed() < kMessageHoldMs) {
        return false;
    }
    SetText(text, look, details, cut);
    return true;
}

void StatusLine::SetLastingNote(const QString& marker, const QString& details) {
    noteMarker_ = marker;
    noteDetails_ = details;
    UpdateToolTip();
    update();
}

void StatusLine::UpdateToolTip() {
    // The tooltip is the text, then the details on their own line, then the note's details after a
    // blank line. With no text, only the note's details are shown.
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
    // One average character's width separates the marker from the message.
    return fontMetrics().horizontalAdvance(noteMarker_) + fontMetrics().averageCharWidth();
}

QString StatusLine::ShownText() const {
    // The note takes its width from the message's room; a negative result is clamped to 0 below.
    const int room = MessageArea().width() - NoteWidth();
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
    const QRect area = MessageArea();
    const int flags = static_cast<int>(alignment().toInt());
    // The warning's background first: the lasting note stays readable on it.
    if (look_ == Look::Warning) {
        // The warning background stops short of the places, which draw their own.
        painter.fillRect(contentsRect().adjusted(0, 0, -placesWidth_, 0), kWarningBackground);
    }
    if (!noteMarker_.isEmpty()) {
        painter.setPen(kNoteColour);
        // The note starts the message area, and the message is drawn after it, shifted right by
        // NoteWidth.
        painter.drawText(area, flags, noteMarker_);
    }
    if (look_ == Look::Warning) {
        painter.setPen(kNoteColour);
    } else {
        painter.setPen(palette().color(QPalette::WindowText));
    }
    painter.drawText(area.adjusted(NoteWidth(), 0, 0, 0), flags, ShownText());
}

}  // namespace veltara::ui
