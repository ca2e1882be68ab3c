/*
 * Puts one record into the window's field rows. Show writes each value in a font that fits its box
 * and computes the value's limit state. Only when that state changes does it redraw the box's look
 * and its tooltips, and then it marks the row on the chart and writes the time stamp. A box's look
 * combines two pieces of state: selected_ decides the background, and boxStates_ decides the text
 * and border colour. Clear empties the values and resets the states, and OnCtrlClick installs a
 * filter that intercepts Ctrl+clicks on the field selectors.
 */
#include "ui/record_panel.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <map>
#include <optional>

#include "decoding/time_stamp.h"
#include "ui/chart/trend_chart.h"
#include "ui/record_view.h"

namespace veltara::ui {

namespace {

// The selected box's own colour, as it always was; nothing else takes it.
const QColor kSelectedBox(255, 255, 192);
const QColor kPlainBox(255, 255, 255);
// A value beyond a threshold: the box's border and text in the state's colour, its background
// left to the selection.
const QColor kYellowState(176, 112, 0);
const QColor kRedState(200, 0, 0);

// Sets the palette for styles that paint from it. ShowBoxLook also sets a style sheet when a limit
// state needs one.
void SetColours(QWidget* widget, const QColor& base, const QColor& text) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::Text, text);
    widget->setPalette(palette);
}

// Takes Ctrl+clicks on the selectors before the selectors see them.
class CtrlClickFilter final : public QObject {
  public:
    // Maps each selector button to its field index and filters that button's events.
    CtrlClickFilter(const Form1Elements& elements, std::function<void(int)> handler)
        : handler_(std::move(handler)) {
        for (std::size_t n = 0; n < elements.fieldButtons.size(); ++n) {
            selectors_[elements.fieldButtons[n]] = static_cast<int>(n);
            elements.fieldButtons[n]->installEventFilter(this);
        }
    }

  protected:
    // Ctrl+left press, release and double-click on a selector are all consumed, so the button
    // neither toggles nor selects. The handler runs only on a release inside the button, so
    // dragging off cancels the click as a normal button would. Every other event passes through.
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
            type != QEvent::MouseButtonDblClick) {
            return false;
        }
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const auto it = selectors_.find(watched);
        if (it == selectors_.end() || mouse->button() != Qt::LeftButton ||
            !mouse->modifiers().testFlag(Qt::ControlModifier)) {
            return false;
        }
        const auto* widget = static_cast<QWidget*>(watched);
        if (type == QEvent::MouseButtonRelease &&
            widget->rect().contains(mouse->position().toPoint())) {
            handler_(it->second);
        }
        return true;
    }

  private:
    std::function<void(int)> handler_;
    std::map<QObject*, int> selectors_;
};

}  // namespace

void RecordPanel::OnCtrlClick(std::function<void(int n)> handler) {
    // A new call replaces the previous filter. Destroying a QObject removes it as an event filter,
    // so only the newest handler runs.
    ctrlClicks_ = std::make_unique<CtrlClickFilter>(elements_, std::move(handler));
}

QColor LimitStateColour(decoding::LimitState state) {
    if (state == decoding::LimitState::None) {
        // An invalid QColor means that no limit colour applies.
        return {};
    }
    return decoding::IsRed(state) ? kRedState : kYellowState;
}

// Builds "<state name>: below|above <limit> <unit>"; trimmed() drops the trailing space when the
// unit is empty. A threshold that is not set prints as 0.
QString LimitCrossedText(const decoding::FieldLimits& limits, decoding::LimitState state,
                         const QString& unit) {
    if (state == decoding::LimitState::None) {
        return {};
    }
    const bool low =
        state == decoding::LimitState::RedLow || state == decoding::LimitState::YellowLow;
    const std::optional<double>& limit =
        state == decoding::LimitState::RedLow       ? limits.redLow
        : state == decoding::LimitState::YellowLow  ? limits.yellowLow
        : state == decoding::LimitState::YellowHigh ? limits.yellowHigh
                                                    : limits.redHigh;
    return QStringLiteral("%1: %2 %3 %4")
        .arg(QString::fromLatin1(decoding::LimitStateName(state)),
             low ? QStringLiteral("below") : QStringLiteral("above"),
             QString::number(limit.value_or(0)), unit)
        .trimmed();
}

QString RecordTimeText(std::string_view timeStamp) {
    const auto time = decoding::StampMilliseconds(timeStamp);
    if (!time) {
        // A stamp that does not parse to milliseconds gives "no time".
        return QStringLiteral("no time");
    }
    return QString::fromStdString(decoding::TimeOfDayText(*time)) + QStringLiteral(" UTC");
}

RecordPanel::RecordPanel(const Form1Elements& elements, const decoding::StoreHandle& records,
                         const decoding::LimitTable& limits, TrendChart& chart,
                         char decimalSeparator)
    : elements_(elements),
      records_(records),
      limits_(limits),
      chart_(chart),
      decimalSeparator_(decimalSeparator),
      valueFont_(RowFont()) {
    // Each box's text room is measured once, here; SetValueText fits its fonts against these
    // sizes.
    for (std::size_t n = 0; n < valueRooms_.size(); ++n) {
        valueRooms_[n] = TextRoom(*elements_.valueBoxes[n]);
    }
}

void RecordPanel::SetSelected(int n) {
    selected_ = n;
    // Every box is redrawn because the previously selected box has to lose its background.
    for (int m = 0; m < decoding::kFieldCount; ++m) {
        ShowBoxLook(m);
    }
}

void RecordPanel::Show(std::size_t i) {
    const decoding::RecordStore& store = records_.Store();
    const auto values = store.Values(i);
    for (int n = 0; n < decoding::kFieldCount; ++n) {
        const auto index = static_cast<std::size_t>(n);
        // A value that has no text form leaves the box's earlier text in place.
        if (const auto text = FieldValueText(n, values[index], decimalSeparator_)) {
            SetValueText(index, *text);
        }
        const decoding::LimitState state = decoding::StateOf(limits_.Of(n), values[index]);
        // The look and tooltips are rebuilt only when the state changes, so an unchanged state
        // costs no restyling per record.
        if (state != boxStates_[index]) {
            boxStates_[index] = state;
            ShowBoxLook(n);
            ShowLimitTip(n);
        }
    }
    chart_.MarkRow(i);
    const std::string_view stamp = store.TimeStamp(i);
    elements_.logRecordTime->setText(QString::fromLatin1(stamp));
    ShowRecordTime(stamp);
}

void RecordPanel::ShowRecordTime(std::string_view timeStamp) {
    QLabel* label = elements_.recordTime;
    label->setText(RecordTimeText(timeStamp));
    QString tip;
    // There are three tips: a parsed time, an empty stamp (a record from before any stamp), or a
    // stamp that does not parse, quoted as it reads.
    if (decoding::StampMilliseconds(timeStamp)) {
        tip =
            QStringLiteral("Reception time of the record shown: ") + QString::fromLatin1(timeStamp);
    } else if (timeStamp.empty()) {
        tip = QStringLiteral("The record shown came before any time stamp");
    } else {
        tip = QStringLiteral("The record shown has no reception time: its time stamp reads \"%1\"")
                  .arg(QString::fromLatin1(timeStamp));
    }
    label->setToolTip(tip);
}

void RecordPanel::ShowLimitTip(int n) {
    const auto index = static_cast<std::size_t>(n);
    const decoding::LimitState state = boxStates_[index];
    const QString crossed = LimitCrossedText(limits_.Of(n), state, elements_.unitLabels[index]->text());
    QString tip = FieldToolTip(n);
    if (!crossed.isEmpty()) {
        tip += u'\n' + crossed;
    }
    elements_.fieldButtons[index]->setToolTip(tip);
    // The value box names the limit it crossed: "Batt Volt red-low: below 7400 mV".
    elements_.valueBoxes[index]->setToolTip(
        crossed.isEmpty() ? QString() : elements_.fieldButtons[index]->text() + u' ' + crossed);
}

void RecordPanel::ShowBoxLook(int n) {
    const auto index = static_cast<std::size_t>(n);
    QLineEdit* box = elements_.valueBoxes[index];
    const decoding::LimitState state = boxStates_[index];
    // The background says only which box is selected; a limit state is said by the border and
    // the text in its colour, so that neither is taken for the other.
    const QColor& base = n == selected_ ? kSelectedBox : kPlainBox;
    if (state == decoding::LimitState::None) {
        // The style sheet is only reset if it is set, so a box without a limit state is not
        // re-polished on every call.
        if (!box->styleSheet().isEmpty()) {
            box->setStyleSheet(QString());
        }
        SetColours(box, base, QApplication::palette().color(QPalette::Text));
        return;
    }
    const QColor colour = LimitStateColour(state);
    SetColours(box, base, colour);
    // The style sheet repeats the base and the colour so that styles which ignore the palette
    // still draw the border and the text. The border takes the same colour as the text.
    const QString sheet =
        QStringLiteral("QLineEdit { background-color: %1; color: %2; border: 2px solid %2; }")
            .arg(base.name(), colour.name());
    // The sheet is compared before it is set, because setting a style sheet re-polishes the widget
    // even when it is unchanged.
    if (box->styleSheet() != sheet) {
        box->setStyleSheet(sheet);
    }
}

void RecordPanel::SetFieldLabels() {
    for (const decoding::FieldInfo& field : decoding::FieldTable) {
        const auto index = static_cast<std::size_t>(field.number);
        elements_.fieldButtons[index]->setText(QString::fromLatin1(field.caption));
        elements_.unitLabels[index]->setText(QString::fromLatin1(field.unit));
    }
}

void RecordPanel::Clear() {
    for (int n = 0; n < decoding::kFieldCount; ++n) {
        const auto index = static_cast<std::size_t>(n);
        elements_.valueBoxes[index]->clear();
        // Only boxes that were tinted need their look and tooltips reset.
        if (boxStates_[index] != decoding::LimitState::None) {
            boxStates_[index] = decoding::LimitState::None;
            ShowBoxLook(n);
            ShowLimitTip(n);
        }
    }
    // Records are numbered from 1, so marking row 0 marks no record.
    chart_.MarkRow(0);
    elements_.recordTime->clear();
    elements_.recordTime->setToolTip(QString());
}

void RecordPanel::SetValueText(std::size_t n, const QString& text) {
    QLineEdit* box = elements_.valueBoxes[n];
    const QFont& font = valueFont_.For(text, valueRooms_[n]);
    // The font is changed only when the fitted font differs.
    if (box->font() != font) {
        box->setFont(font);
    }
    box->setText(text);
    // The cursor goes back to 0 so that a value wider than its box shows its start.
    box->setCursorPosition(0);
}

}  // namespace veltara::ui
