#include "ui/record_panel.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <map>
#include <optional>

#include "ui/record_view.h"
#include "ui/trend_chart.h"

namespace veltara::ui {

namespace {

const QColor kSelectedBox(255, 255, 192);
const QColor kPlainBox(255, 255, 255);
const QColor kYellowBox(255, 226, 110);
const QColor kRedBox(255, 140, 140);
// Around the selected box when a tint takes the place of its own colour.
const QColor kSelectedFrame(0, 80, 200);

void SetBase(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, colour);
    widget->setPalette(palette);
}

// Takes Ctrl+clicks on the selectors before the selectors see them.
class CtrlClickFilter final : public QObject {
  public:
    CtrlClickFilter(const Form1Elements& elements, std::function<void(int)> handler)
        : handler_(std::move(handler)) {
        for (std::size_t n = 0; n < elements.Option1.size(); ++n) {
            selectors_[elements.Option1[n]] = static_cast<int>(n);
            elements.Option1[n]->installEventFilter(this);
        }
    }

  protected:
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
    ctrlClicks_ = std::make_unique<CtrlClickFilter>(elements_, std::move(handler));
}

RecordPanel::RecordPanel(const Form1Elements& elements, const decoding::RecordStore& store,
                         const decoding::LimitTable& limits, TrendChart& chart,
                         char decimalSeparator)
    : elements_(elements),
      store_(store),
      limits_(limits),
      chart_(chart),
      decimalSeparator_(decimalSeparator),
      valueFont_(RowFont()) {
    for (std::size_t n = 0; n < valueRooms_.size(); ++n) {
        valueRooms_[n] = TextRoom(*elements_.Text1[n]);
    }
}

void RecordPanel::SetSelected(int n) {
    selected_ = n;
    for (int m = 0; m < decoding::kFieldCount; ++m) {
        ShowBoxLook(m);
    }
}

void RecordPanel::Show(std::size_t i) {
    const auto values = store_.Values(i);
    for (int n = 0; n < decoding::kFieldCount; ++n) {
        const auto index = static_cast<std::size_t>(n);
        if (const auto text = FieldValueText(n, values[index], decimalSeparator_)) {
            SetValueText(index, *text);
        }
        const decoding::LimitState state = decoding::StateOf(limits_.Of(n), values[index]);
        if (state != boxStates_[index]) {
            boxStates_[index] = state;
            ShowBoxLook(n);
            ShowLimitTip(n);
        }
    }
    chart_.MarkRow(i);
    elements_.Label5->setText(QString::fromLatin1(store_.TimeStamp(i)));
}

void RecordPanel::ShowLimitTip(int n) {
    const auto index = static_cast<std::size_t>(n);
    const decoding::LimitState state = boxStates_[index];
    QString tip = FieldToolTip(n);
    if (state != decoding::LimitState::None) {
        const decoding::FieldLimits& f = limits_.Of(n);
        const bool low =
            state == decoding::LimitState::RedLow || state == decoding::LimitState::YellowLow;
        const std::optional<double>& limit =
            state == decoding::LimitState::RedLow       ? f.redLow
            : state == decoding::LimitState::YellowLow  ? f.yellowLow
            : state == decoding::LimitState::YellowHigh ? f.yellowHigh
                                                        : f.redHigh;
        tip += u'\n' + QStringLiteral("%1: %2 %3 %4")
                           .arg(QString::fromLatin1(decoding::LimitStateName(state)),
                                low ? QStringLiteral("below") : QStringLiteral("above"),
                                QString::number(limit.value_or(0)), elements_.Label2[index]->text())
                           .trimmed();
    }
    elements_.Option1[index]->setToolTip(tip);
}

void RecordPanel::ShowBoxLook(int n) {
    const auto index = static_cast<std::size_t>(n);
    QLineEdit* box = elements_.Text1[index];
    const decoding::LimitState state = boxStates_[index];
    const bool selected = n == selected_;
    if (state == decoding::LimitState::None) {
        if (!box->styleSheet().isEmpty()) {
            box->setStyleSheet(QString());
        }
        SetBase(box, selected ? kSelectedBox : kPlainBox);
        return;
    }
    // The tint takes the place of the selection's colour: a frame keeps the selection seen.
    const QColor& tint = decoding::IsRed(state) ? kRedBox : kYellowBox;
    SetBase(box, tint);
    const QString sheet =
        selected ? QStringLiteral("QLineEdit { background-color: %1; border: 2px solid %2; }")
                       .arg(tint.name(), kSelectedFrame.name())
                 : QStringLiteral("QLineEdit { background-color: %1; }").arg(tint.name());
    if (box->styleSheet() != sheet) {
        box->setStyleSheet(sheet);
    }
}

void RecordPanel::SetFieldLabels() {
    for (const decoding::FieldInfo& field : decoding::FieldTable) {
        const auto index = static_cast<std::size_t>(field.number);
        elements_.Option1[index]->setText(QString::fromLatin1(field.caption));
        elements_.Label2[index]->setText(QString::fromLatin1(field.unit));
    }
}

void RecordPanel::Clear() {
    for (int n = 0; n < decoding::kFieldCount; ++n) {
        const auto index = static_cast<std::size_t>(n);
        elements_.Text1[index]->clear();
        if (boxStates_[index] != decoding::LimitState::None) {
            boxStates_[index] = decoding::LimitState::None;
            ShowBoxLook(n);
            ShowLimitTip(n);
        }
    }
    chart_.MarkRow(0);
}

void RecordPanel::SetValueText(std::size_t n, const QString& text) {
    QLineEdit* box = elements_.Text1[n];
    const QFont& font = valueFont_.For(text, valueRooms_[n]);
    if (box->font() != font) {
        box->setFont(font);
    }
    box->setText(text);
    box->setCursorPosition(0);
}

}  // namespace veltara::ui
