// The window's views of the load as a whole: View -> "Passes", "Limit events" and
// "Go to time...". They read the load's passes and limit events from the timeline, which
// follows every load, followed file and live pass.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QScrollBar>
#include <algorithm>
#include <climits>

#include "ui/form1.h"
#include "ui/go_to_time.h"
#include "ui/limit_events_window.h"
#include "ui/load_controller.h"
#include "ui/load_timeline.h"
#include "ui/passes_window.h"
#include "ui/record_panel.h"
#include "ui/record_view.h"

namespace veltara::ui {

// Adds the timeline commands to the View menu: Go to time (Ctrl+T) next to Go to record, then,
// after a separator, Passes and Limit events, each bound to its Form1 method. It needs
// elements_.viewMenu and elements_.goToRecord in place before it runs.
void Form1::CreateTimelineViews() {
    QMenu* view = elements_.viewMenu;
    goToTime_ = new QAction(QStringLiteral("Go to time..."), this);
    goToTime_->setObjectName(QStringLiteral("GoToTime"));
    goToTime_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    // Beside "Go to record...".
    const QList<QAction*> actions = view->actions();
    // insertAction puts the new action before the one it is given. Naming the action after Go to
    // record therefore places Go to time right behind it. When Go to record is last or not in the
    // menu, nullptr appends it at the end.
    const auto after = std::find(actions.begin(), actions.end(), elements_.goToRecord);
    view->insertAction(
        after != actions.end() && after + 1 != actions.end() ? *(after + 1) : nullptr, goToTime_);
    connect(goToTime_, &QAction::triggered, this, &Form1::GoToTime);

    view->addSeparator();
    passesAction_ = view->addAction(QStringLiteral("Passes"));
    passesAction_->setObjectName(QStringLiteral("MenuViewPasses"));
    connect(passesAction_, &QAction::triggered, this, &Form1::ShowPasses);
    limitEventsAction_ = view->addAction(QStringLiteral("Limit events"));
    limitEventsAction_->setObjectName(QStringLiteral("MenuViewLimitEvents"));
    connect(limitEventsAction_, &QAction::triggered, this, &Form1::ShowLimitEvents);
}

// Record numbers from the views start at 1. A 0, a number past the records shown, or a disabled
// scroll bar leaves the position alone. The value is clamped to INT_MAX, as the scroll bar's range
// is.
void Form1::GoToRecordFromView(std::size_t record) {
    if (record >= 1 && record <= RecordsShown() && elements_.recordScroll->isEnabled()) {
        elements_.recordScroll->setValue(static_cast<int>(std::min<std::size_t>(record, INT_MAX)));
    }
}

// When FieldValueText gives no text, the plain number is used. A non-empty unit label follows
// after a space: 12.5 with unit label V then reads "12.5 V".
QString Form1::ValueTextWithUnit(int n, double value) const {
    const auto index = static_cast<std::size_t>(n);
    const QString text =
        FieldValueText(n, value, panel_->DecimalSeparator()).value_or(QString::number(value));
    const QString unit = elements_.unitLabels[index]->text();
    return unit.isEmpty() ? text : text + u' ' + unit;
}

// The window is built on first use, parented to this one, and kept; later calls only show, raise
// and activate it. Its hooks read selectedField_ and the labels when they are called, so they
// follow later changes.
PassesWindow* Form1::ShowPasses() {
    if (passesWindow_ == nullptr) {
        PassesWindow::Hooks hooks;
        hooks.goToRecord = [this](std::size_t record) { GoToRecordFromView(record); };
        hooks.chartedField = [this] { return selectedField_; };
        hooks.fieldTitle = [this](int n) {
            const auto index = static_cast<std::size_t>(n);
            return ChartTitle(elements_.fieldButtons[index]->text(), elements_.unitLabels[index]->text());
        };
        hooks.valueText = [this](int n, double value) {
            // Unlike the limit events window, the passes window gets the value text without the
            // unit.
            return FieldValueText(n, value, panel_->DecimalSeparator())
                .value_or(QString::number(value));
        };
        passesWindow_ = new PassesWindow(*timeline_, *trend_, std::move(hooks), this);
    }
    passesWindow_->show();
    passesWindow_->raise();
    passesWindow_->activateWindow();
    return passesWindow_;
}

LimitEventsWindow* Form1::ShowLimitEvents() {
    if (limitEventsWindow_ == nullptr) {
        limitEventsWindow_ = new LimitEventsWindow(
            *timeline_, [this](std::size_t record) { GoToRecordFromView(record); },
            [this](int n, double value) { return ValueTextWithUnit(n, value); }, this,
            [this](std::size_t first, std::size_t last) { trend_->BringIntoView(first, last); });
    }
    limitEventsWindow_->show();
    limitEventsWindow_->raise();
    limitEventsWindow_->activateWindow();
    return limitEventsWindow_;
}

// With no records shown the current record is 0, so AskGoToTime takes the day from the first pass
// that has a start time.
void Form1::GoToTime() {
    const std::size_t current =
        RecordsShown() > 0 ? static_cast<std::size_t>(elements_.recordScroll->value()) : 0;
    AskGoToTime(
        this, records_, *timeline_, current,
        [this](std::size_t record) { GoToRecordFromView(record); },
        [this](const QString& text) { SetStatus(text); });
}

}  // namespace veltara::ui
