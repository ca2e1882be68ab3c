// The passes and the limit events of the load the window shows, kept up to date as the load
// grows: after each file and progress report of a load, as a followed file or a live pass
// grows. The Passes and Limit events windows and "Go to time" read them from here.
//
// Runs on the window's thread and reads only the records the window shows (those a running
// load has published). Each catch-up reads only the records added since the one before. While a
// load runs, the timeline takes in its records a slice at a time from the event loop, so the
// window answers the user between slices instead of after the whole of each report.
#pragma once

#include <QObject>
#include <QTimer>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "decoding/limit_events.h"
#include "decoding/limits.h"
#include "decoding/passes.h"
#include "decoding/record_store.h"
#include "decoding/store_handle.h"

namespace veltara::ui {

class LoadController;

class LoadTimeline final : public QObject {
    Q_OBJECT

  public:
    // records and limits belong to the window and outlive the timeline; limits may be read in
    // after it is made (they are taken at each new load). recordsShown gives the records the
    // window may read now.
    LoadTimeline(const decoding::StoreHandle& records, const decoding::LimitTable& limits,
                 std::function<std::size_t()> recordsShown, QObject* parent = nullptr);
    ~LoadTimeline() override;

    // Follows the loads of controller: emptied for each new one, files announced as they
    // start, caught up after each report.
    void Follow(LoadController& controller);

    // Forgets everything: a new load begins.
    void Reset();
    // The records from firstRecord on come from a new file (see PassSplitter::BeginFile).
    void BeginFile(std::size_t firstRecord, bool timeStampCarriedOver);
    // Takes in the records shown that are not in yet; emits Grown when anything changed.
    void CatchUp();
    // The same for at most `most` of them; returns whether every record shown is in now.
    bool CatchUpSome(std::size_t most);

    const std::vector<decoding::Pass>& Passes() const { return passes_.Passes(); }
    std::size_t RecordCount() const { return passes_.RecordCount(); }

    // Whether limits.ini gave any threshold at the start of this load.
    bool HasLimits() const { return events_ != nullptr; }
    // Empty without limits.
    const std::vector<decoding::LimitEvent>& Events() const;
    // The event that started last and is still open; null when none is.
    const decoding::LimitEvent* NewestOpen() const;

    // The smallest and largest value of field n in each pass: kept from the first call on, for
    // one field at a time (another n reads the load again).
    void SetExtremesField(int n);
    int ExtremesField() const { return extremesField_; }
    // One per pass of Passes() while a field is set; a pass without a value has minRecord 0.
    const std::vector<decoding::Extremes>& PassExtremes() const { return extremes_; }

  signals:
    // Everything was forgotten (a new load).
    void WasReset();
    // Passes from firstPass on changed or are new (Passes().size() when none); events from
    // firstNewEvent on are new (Events().size() when none), and open events before may have
    // grown.
    void Grown(std::size_t firstPass, std::size_t firstNewEvent);
    // The field of the extremes changed: every pass has new ones.
    void ExtremesReset();

  private:
    // Takes in the records shown, a slice per turn of the event loop, until all are in.
    void CatchUpInSlices();
    // Begins again when fewer records are shown than were taken in; returns the records shown.
    std::size_t ResetIfEmptied();
    // Brings the extremes up to the records of the passes.
    void UpdateExtremes();

    const decoding::StoreHandle& records_;
    const decoding::LimitTable& limits_;
    std::function<std::size_t()> recordsShown_;
    decoding::PassSplitter passes_;
    std::unique_ptr<decoding::LimitEventScanner> events_;
    int extremesField_ = -1;
    std::vector<decoding::Extremes> extremes_;
    std::size_t extremesUpTo_ = 0;  // records taken into extremes_
    QTimer slices_;                 // runs while CatchUpInSlices has records to take in
};

// The extremes of part merged into whole; an empty part (minRecord 0) changes nothing.
void MergeExtremes(decoding::Extremes& whole, const decoding::Extremes& part);

}  // namespace veltara::ui
