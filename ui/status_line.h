// The status line at the bottom of the window. A text too long for it is cut in the middle, so
// that a long path keeps both its start and its file name (or at its end, when the caller says
// so); the whole text is its tooltip. A
// lasting note (a problem found at start-up) stays in front of whatever text follows, with its
// details in the tooltip, so that no later message hides it.
#pragma once

#include <QLabel>

namespace veltara::ui {

class StatusLine final : public QLabel {
    Q_OBJECT

  public:
    explicit StatusLine(QWidget* parent = nullptr);

    // How a text is shown: plainly, or with the warning look (a link gone quiet, a failed
    // log) that stands out from the line's usual messages.
    enum class Look { Plain, Warning };

    // The text and its tooltip, which adds details when given (a full path). A text too long
    // is cut where cut says: in the middle by default, at the end for a text that says the
    // most important first.
    void SetText(const QString& text, Look look = Look::Plain, const QString& details = {},
                 Qt::TextElideMode cut = Qt::ElideMiddle);
    Look CurrentLook() const { return look_; }
    // What the line shows of its text at its present width.
    QString ShownText() const;
    // A short marker shown before every text from now on, and the details of the tooltip.
    void SetLastingNote(const QString& marker, const QString& details);
    const QString& LastingNote() const { return noteMarker_; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void UpdateToolTip();
    int NoteWidth() const;

    QString noteMarker_;
    QString noteDetails_;
    QString details_;
    Look look_ = Look::Plain;
    Qt::TextElideMode cut_ = Qt::ElideMiddle;
};

}  // namespace veltara::ui
