/*
 * Turns typed UTC text into milliseconds through decoding::ParseUtcInput and finds the first
 * record received at or after that time from the timeline's passes. AskGoToTime picks the day a
 * bare time of day is taken on and pre-fills the dialog. OpenGoToTime then shows a window-modal
 * QInputDialog whose accepted handler parses the text, moves to the record and writes the status.
 * The state one question needs lives in a shared GoToTimeAsking, which each reopened dialog holds.
 */
#include "ui/go_to_time.h"

#include <QDateTime>
#include <QInputDialog>
#include <algorithm>
#include <memory>

#include "decoding/passes.h"
#include "decoding/time_stamp.h"
#include "ui/load_timeline.h"
#include "ui/table_window.h"

namespace veltara::ui {

namespace {

const QString kPrompt =
    QStringLiteral("UTC time (YYYY-MM-DD hh:mm[:ss], or hh:mm[:ss] on the day shown):");

}  // namespace

bool IsTimeOfDay(const QString& text) {
    // Any day will do: only whether a date was typed is asked.
    const auto input = decoding::ParseUtcInput(text.toStdString(), std::int64_t{0});
    return input && input->timeOfDayOnly;
}

std::optional<std::int64_t> ParseUtcTime(const QString& text, std::optional<std::int64_t> day) {
    const auto input = decoding::ParseUtcInput(text.toStdString(), day);
    if (!input) {
        return std::nullopt;
    }
    return input->milliseconds;
}

GoToTimeAnswer FindRecordAtOrAfter(const decoding::RecordStore& store, LoadTimeline& timeline,
                                   std::int64_t time) {
    // The timeline is caught up before its passes and record count are read.
    timeline.CatchUp();
    GoToTimeAnswer answer;
    const auto& passes = timeline.Passes();
    // The latest pass end tells that some record has a reception time. It also names that time
    // when the asked one lies past it.
    std::optional<std::int64_t> last;
    for (const decoding::Pass& pass : passes) {
        if (pass.end && (!last || *pass.end > *last)) {
            last = pass.end;
        }
    }
    const QString asked = UtcDateTimeText(time) + QStringLiteral(" UTC");
    // An empty load is reported before the missing reception times, since without records there
    // are no passes either.
    if (timeline.RecordCount() == 0) {
        answer.status = QStringLiteral("Go to time: no records loaded");
        return answer;
    }
    if (!last) {
        answer.status = QStringLiteral("Go to time: no record of this load has a reception time");
        return answer;
    }
    answer.record = decoding::FirstRecordAtOrAfter(store, passes, time);
    // FirstRecordAtOrAfter gives 0 for no record found.
    if (answer.record == 0) {
        answer.status = QStringLiteral("No record at or after %1: the last was received at %2 UTC")
                            .arg(asked, UtcDateTimeText(last));
        return answer;
    }
    answer.status = QStringLiteral("Record %1, the first received at or after %2")
                        .arg(static_cast<qulonglong>(answer.record))
                        .arg(asked);
    return answer;
}

namespace {

// What one Go to time question needs until it is answered. The records and the timeline are the
// window's, which also owns the dialog: they outlive it.
struct GoToTimeAsking {
    const decoding::StoreHandle& records;
    LoadTimeline& timeline;
    std::optional<std::int64_t> day;
    QString dayOf;
    std::function<void(std::size_t)> goToRecord;
    std::function<void(const QString&)> setStatus;
};

// Window-modal: the answer is taken up from the accepted signal, and a text that is no time
// opens the dialog again; no second event loop runs.
void OpenGoToTime(QWidget* parent, std::shared_ptr<GoToTimeAsking> asking, const QString& prompt,
                  const QString& text) {
    // The dialog deletes itself on close. The handler holds a copy of asking, so the shared state
    // lasts while any dialog of this question exists.
    auto* dialog = new QInputDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("GoToTime"));
    dialog->setWindowTitle(QStringLiteral("Go to time"));
    dialog->setLabelText(prompt);
    dialog->setTextValue(text);
    // With the dialog as context, the connection ends when the dialog is deleted.
    QObject::connect(dialog, &QDialog::accepted, dialog, [parent, asking, dialog] {
        const QString typed = dialog->textValue();
        const auto time = ParseUtcTime(typed, asking->day);
        if (!time) {
            // Text that does not parse opens a fresh dialog with the same text and an explanation
            // before the prompt.
            OpenGoToTime(parent, asking,
                         QStringLiteral("\"%1\" is not a time. ").arg(typed.trimmed()) + kPrompt,
                         typed);
            return;
        }
        GoToTimeAnswer answer =
            FindRecordAtOrAfter(asking->records.Store(), asking->timeline, *time);
        if (answer.record != 0) {
            asking->goToRecord(answer.record);
        }
        // For a bare time of day, the status names the day used: the first ten characters of its
        // UTC text, and whether it came from the record shown or the first pass.
        if (IsTimeOfDay(typed)) {
            answer.status +=
                QStringLiteral(" (%1 taken on %2, %3)")
                    .arg(typed.trimmed(), UtcDateTimeText(asking->day).left(10), asking->dayOf);
        }
        asking->setStatus(answer.status);
    });
    dialog->open();
}

}  // namespace

void AskGoToTime(QWidget* parent, const decoding::StoreHandle& records, LoadTimeline& timeline,
                 std::size_t currentRecord, const std::function<void(std::size_t)>& goToRecord,
                 const std::function<void(const QString&)>& setStatus) {
    timeline.CatchUp();
    if (timeline.RecordCount() == 0) {
        setStatus(QStringLiteral("Go to time: no records loaded"));
        return;
    }
    QString text;
    // The day a time of day alone is taken on: that of the record shown, else the first day
    // of the load.
    std::optional<std::int64_t> day;
    QString dayOf;
    // The shown record's time stamp gives the day and the pre-filled text. A record number outside
    // 1 to RecordCount() leaves both empty.
    if (currentRecord >= 1 && currentRecord <= timeline.RecordCount()) {
        day = decoding::StampMilliseconds(records.Store().TimeStamp(currentRecord));
        text = UtcDateTimeText(day);
        dayOf = QStringLiteral("the day of record %1").arg(static_cast<qulonglong>(currentRecord));
    }
    // When that gives no day, the first pass with a start time supplies it. With none, day stays
    // empty and is passed to ParseUtcTime as it is.
    if (!day) {
        for (const decoding::Pass& pass : timeline.Passes()) {
            if (pass.start) {
                day = pass.start;
                dayOf = QStringLiteral("the first day of the load");
                break;
            }
        }
    }
    // One shared copy serves the first dialog and any dialog reopened after a text that is not a
    // time.
    auto asking = std::make_shared<GoToTimeAsking>(
        GoToTimeAsking{records, timeline, day, dayOf, goToRecord, setStatus});
    OpenGoToTime(parent, std::move(asking), kPrompt, text);
}

}  // namespace veltara::ui
