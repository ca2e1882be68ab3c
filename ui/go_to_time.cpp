#include "ui/go_to_time.h"

#include <QDateTime>
#include <QInputDialog>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>

#include "decoding/passes.h"
#include "decoding/time_stamp.h"
#include "ui/load_timeline.h"
#include "ui/table_window.h"

namespace veltara::ui {

namespace {

const QString kPrompt =
    QStringLiteral("UTC time (YYYY-MM-DD hh:mm[:ss], or hh:mm[:ss] on the day shown):");

const QRegularExpression& TimeOfDayPattern() {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*(\d{2}):(\d{2})(?::(\d{2}))?\s*$)"));
    return pattern;
}

}  // namespace

bool IsTimeOfDay(const QString& text) {
    return TimeOfDayPattern().match(text).hasMatch();
}

std::optional<std::int64_t> ParseUtcTime(const QString& text, std::optional<std::int64_t> day) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*(\d{4})-(\d{2})-(\d{2})(?:\s+|T)(\d{2}):(\d{2})(?::(\d{2}))?\s*$)"));
    if (const QRegularExpressionMatch alone = TimeOfDayPattern().match(text); alone.hasMatch()) {
        if (!day) {
            return std::nullopt;
        }
        const QDate date = QDateTime::fromMSecsSinceEpoch(*day, QTimeZone::utc()).date();
        const QTime time(alone.captured(1).toInt(), alone.captured(2).toInt(),
                         alone.capturedLength(3) > 0 ? alone.captured(3).toInt() : 0);
        if (!time.isValid()) {
            return std::nullopt;
        }
        return QDateTime(date, time, QTimeZone::utc()).toMSecsSinceEpoch();
    }
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(),
                     match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(),
                     match.capturedLength(6) > 0 ? match.captured(6).toInt() : 0);
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    return QDateTime(date, time, QTimeZone::utc()).toMSecsSinceEpoch();
}

GoToTimeAnswer FindRecordAtOrAfter(const decoding::RecordStore& store, LoadTimeline& timeline,
                                   std::int64_t time) {
    timeline.CatchUp();
    GoToTimeAnswer answer;
    const auto& passes = timeline.Passes();
    std::optional<std::int64_t> last;
    for (const decoding::Pass& pass : passes) {
        if (pass.end && (!last || *pass.end > *last)) {
            last = pass.end;
        }
    }
    const QString asked = UtcDateTimeText(time) + QStringLiteral(" UTC");
    if (timeline.RecordCount() == 0) {
        answer.status = QStringLiteral("Go to time: no records loaded");
        return answer;
    }
    if (!last) {
        answer.status = QStringLiteral("Go to time: no record of this load has a reception time");
        return answer;
    }
    answer.record = decoding::FirstRecordAtOrAfter(store, passes, time);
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
    if (currentRecord >= 1 && currentRecord <= timeline.RecordCount()) {
        day = decoding::StampMilliseconds(records.Store().TimeStamp(currentRecord));
        text = UtcDateTimeText(day);
        dayOf = QStringLiteral("the day of record %1").arg(static_cast<qulonglong>(currentRecord));
    }
    if (!day) {
        for (const decoding::Pass& pass : timeline.Passes()) {
            if (pass.start) {
                day = pass.start;
                dayOf = QStringLiteral("the first day of the load");
                break;
            }
        }
    }
    QString prompt = kPrompt;
    for (;;) {
        QInputDialog dialog(parent);
        dialog.setObjectName(QStringLiteral("GoToTime"));
        dialog.setWindowTitle(QStringLiteral("Go to time"));
        dialog.setLabelText(prompt);
        dialog.setTextValue(text);
        if (dialog.exec() != QDialog::Accepted) {
            return;
        }
        text = dialog.textValue();
        if (const auto time = ParseUtcTime(text, day)) {
            // The dialog let the window go on: a new load may have begun meanwhile.
            GoToTimeAnswer answer = FindRecordAtOrAfter(records.Store(), timeline, *time);
            if (answer.record != 0) {
                goToRecord(answer.record);
            }
            if (IsTimeOfDay(text)) {
                answer.status += QStringLiteral(" (%1 taken on %2, %3)")
                                     .arg(text.trimmed(), UtcDateTimeText(day).left(10), dayOf);
            }
            setStatus(answer.status);
            return;
        }
        prompt = QStringLiteral("\"%1\" is not a time. ").arg(text.trimmed()) + kPrompt;
    }
}

}  // namespace veltara::ui
