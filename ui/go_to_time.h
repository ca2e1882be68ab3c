// View -> "Go to time..." (Ctrl+T): shows the first record received at or after a UTC time
// that the operator types, "YYYY-MM-DD hh:mm" or "YYYY-MM-DD hh:mm:ss", or a time of day alone
// ("hh:mm", "hh:mm:ss") on the day of the record shown.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "decoding/record_store.h"
#include "decoding/store_handle.h"

class QWidget;

namespace veltara::ui {

class LoadTimeline;

// "2026-03-14 08:15" or "2026-03-14 08:15:02" (and the other forms of decoding::ParseUtcInput)
// in UTC, as milliseconds since 1970; "08:15" or "08:15:02" on the UTC day of the time `day`
// (ms since 1970) when one is given; nothing for any other text or a date that does not exist.
std::optional<std::int64_t> ParseUtcTime(const QString& text,
                                         std::optional<std::int64_t> day = std::nullopt);
// Whether text is a time of day without a date.
bool IsTimeOfDay(const QString& text);

struct GoToTimeAnswer {
    std::size_t record = 0;  // the record to show; 0 when none
    QString status;          // what the status line says
};

// The first record received at or after time in the records of timeline (caught up first).
GoToTimeAnswer FindRecordAtOrAfter(const decoding::RecordStore& store, LoadTimeline& timeline,
                                   std::int64_t time);

// Asks for a time (the dialog's object name is "GoToTime"), starting from the current record's
// reception time when it has one, until a time is given or the dialog is cancelled; then goes
// to the record found in the load shown then, or says in the status why there is none. Returns
// at once: the dialog is window-modal and parent owns it; records and timeline must outlive
// parent's dialogs.
void AskGoToTime(QWidget* parent, const decoding::StoreHandle& records, LoadTimeline& timeline,
                 std::size_t currentRecord, const std::function<void(std::size_t)>& goToRecord,
                 const std::function<void(const QString&)>& setStatus);

}  // namespace veltara::ui
