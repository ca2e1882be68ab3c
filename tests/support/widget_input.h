// Mouse and wheel events delivered straight to a widget, as the window's tests and the window
// benchmark drive the chart: QTest's own mouse functions cannot hold a button down while the
// pointer moves.
#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

namespace veltara::testing {

inline void SendMouse(QWidget* widget, QEvent::Type type, QPointF pos, Qt::MouseButton button,
                      Qt::MouseButtons buttons) {
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// steps wheel notches away from the user (negative: towards).
inline void SendWheel(QWidget* widget, QPointF pos, int steps) {
    QWheelEvent event(pos, widget->mapToGlobal(pos), QPoint(), QPoint(0, 120 * steps), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

}  // namespace veltara::testing
