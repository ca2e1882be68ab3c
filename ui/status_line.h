// The status line at the bottom of the window. A text too long for it is cut in the middle, so
// that a long path keeps both its start and its file name (or at its end, when the caller says
// so); the whole text is its tooltip. A
// lasting note (a problem found at start-up) stays in front of whatever text follows, with its
// details in the tooltip, so that no later message hides it.
//
// Places at its right end hold states that must stay in view whatever message the line shows
// (during a live pass: the link's health, the archive, sharing, a limit event going on): each a
// short text, whole, with the long one in its tooltip, and the warning look while something is
// wrong. The message gets the room they leave.
#pragma once

#include <QElapsedTimer>
#include <QLabel>
#include <vector>

namespace veltara::ui {

// One place at the right end of a status line; hidden while its text is empty.
class StatusPlace final : public QLabel {
    Q_OBJECT

  public:
    enum class Look { Plain, Warning };

    explicit StatusPlace(QWidget* parent = nullptr);

    // The short text (empty: the place is hidden), the long one of its tooltip and the look;
    // compact, when given, is shown instead while the line is too narrow for the short texts
    // of all its places ("Archive!" for "Archive failed").
    void Show(const QString& text, const QString& details, Look look = Look::Plain,
              const QString& compact = {});
    void Clear() { Show({}, {}); }
    Look CurrentLook() const { return look_; }
    QString CompactText() const { return compact_.isEmpty() ? text() : compact_; }
    // What the place shows at its present width: its text or its compact text, cut when even
    // that does not fit.
    QString ShownText() const;

    // The width its whole text (or compact text) needs.
    int WholeWidth(bool compact) const;
    void SetCompact(bool on) { compactNow_ = on; }

  signals:
    void Changed();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Look look_ = Look::Plain;
    QString compact_;
    bool compactNow_ = false;
};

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

    // How long a message holds back a standing text after it.
    static constexpr qint64 kMessageHoldMs = 3000;
    // A message of its own (a failure, a summary). With hold, a standing text (a live pass's
    // health, redrawn every second) waits kMessageHoldMs before it replaces it, so that the
    // operator can read it.
    void ShowMessage(const QString& text, bool hold);
    // A standing text: shown unless a held message is still within its time; false then.
    bool ShowStanding(const QString& text, Look look, const QString& details,
                      Qt::TextElideMode cut);

    // What the line shows of its text at its present width.
    QString ShownText() const;
    // A short marker shown before every text from now on, and the details of the tooltip.
    void SetLastingNote(const QString& marker, const QString& details);
    const QString& LastingNote() const { return noteMarker_; }

    // A new place, left of those added before; the line owns it.
    StatusPlace* AddPlace(const QString& objectName);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void UpdateToolTip();
    int NoteWidth() const;
    // Lays the shown places out from the right end; the room left of them is the message's.
    void PlacePlaces();
    // The part of the line left for the lasting note and the message.
    QRect MessageArea() const;

    std::vector<StatusPlace*> places_;  // from the right end
    int placesWidth_ = 0;

    QString noteMarker_;
    QString noteDetails_;
    QString details_;
    Look look_ = Look::Plain;
    Qt::TextElideMode cut_ = Qt::ElideMiddle;
    QElapsedTimer messageHeld_;  // since a message that holds was shown
};

}  // namespace veltara::ui
