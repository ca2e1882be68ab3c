// The face of the value boxes. A value too wide or too tall for its box at the row face is
// shown in the same face made just small enough to fit, so every digit stays in view; the
// rule is the same for every box, and a box never changes family or weight.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QSize>
#include <QString>
#include <map>

class QLineEdit;

namespace veltara::ui {

class FittingFont {
  public:
    explicit FittingFont(const QFont& base);

    // The face in which text fits a room of room.width() x room.height() pixels.
    const QFont& For(const QString& text, QSize room);

  private:
    struct Face {
        QFont font;
        QFontMetricsF metrics;
    };
    // quarterPoints: the point size times 4.
    const Face& FaceOf(int quarterPoints);
    static bool Fits(const Face& face, const QString& text, QSize room);

    int baseQuarterPoints_;
    QFont base_;
    std::map<int, Face> faces_;
};

// The room that a line edit gives its text: its contents less the margins it keeps.
QSize TextRoom(const QLineEdit& box);

}  // namespace veltara::ui
