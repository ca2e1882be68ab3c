#include "ui/fitting_font.h"

#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>
#include <cmath>

namespace veltara::ui {

namespace {
// The smallest face tried: 2 points; below it nothing is legible anyway.
constexpr int kSmallestQuarterPoints = 8;
// QLineEdit keeps this many pixels free on each side of its text, and one more for the cursor.
constexpr int kLineEditSideMargin = 2;
constexpr int kLineEditCursorWidth = 1;
}  // namespace

FittingFont::FittingFont(const QFont& base)
    : baseQuarterPoints_(static_cast<int>(std::lround(base.pointSizeF() * 4))), base_(base) {}

const FittingFont::Face& FittingFont::FaceOf(int quarterPoints) {
    auto it = faces_.find(quarterPoints);
    if (it == faces_.end()) {
        QFont font = base_;
        if (quarterPoints != baseQuarterPoints_) {
            font.setPointSizeF(quarterPoints / 4.0);
        }
        it = faces_.emplace(quarterPoints, Face{font, QFontMetricsF(font)}).first;
    }
    return it->second;
}

bool FittingFont::Fits(const Face& face, const QString& text, QSize room) {
    // Whole pixels, as the line edit places its text.
    return std::ceil(face.metrics.horizontalAdvance(text)) <= room.width() &&
           std::ceil(face.metrics.height()) <= room.height();
}

const QFont& FittingFont::For(const QString& text, QSize room) {
    const Face& base = FaceOf(baseQuarterPoints_);
    if (Fits(base, text, room)) {
        return base.font;
    }
    // Start near the size that fits, then step down: glyph widths do not scale exactly.
    const double width = std::max(base.metrics.horizontalAdvance(text), 1.0);
    const double height = std::max(base.metrics.height(), 1.0);
    const double scale = std::min(room.width() / width, room.height() / height);
    int q = std::min(baseQuarterPoints_ - 1,
                     static_cast<int>(std::floor(baseQuarterPoints_ * scale)) + 1);
    q = std::max(q, kSmallestQuarterPoints);
    while (q > kSmallestQuarterPoints && !Fits(FaceOf(q), text, room)) {
        --q;
    }
    return FaceOf(q).font;
}

QSize TextRoom(const QLineEdit& box) {
    QStyleOptionFrame option;
    option.initFrom(&box);
    option.rect = box.rect();
    option.lineWidth =
        box.hasFrame() ? box.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &box) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    if (box.isReadOnly()) {
        option.state |= QStyle::State_ReadOnly;
    }
    const QRect contents = box.style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, &box)
                               .marginsRemoved(box.textMargins());
    return {contents.width() - 2 * kLineEditSideMargin - kLineEditCursorWidth, contents.height()};
}

}  // namespace veltara::ui
