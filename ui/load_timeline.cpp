#include "ui/load_timeline.h"

#include <QTimer>
#include <algorithm>
#include <limits>
#include <span>

#include "loading/capture_loader.h"
#include "ui/load_controller.h"

namespace veltara::ui {

namespace {

// Records read per block for the extremes: small enough to stay in the cache.
constexpr std::size_t kExtremesBlock = 1 << 14;

// Records taken in per slice while a load runs: a few milliseconds of reading time stamps and
// scanning limits, so that a key press waits no longer than that.
constexpr std::size_t kSliceRecords = 1 << 14;

const std::vector<decoding::LimitEvent> kNoEvents;

}  // namespace

void MergeExtremes(decoding::Extremes& whole, const decoding::Extremes& part) {
    if (part.minRecord == 0) {
        return;
    }
    if (whole.minRecord == 0) {
        whole = part;
        return;
    }
    // The first record with a value keeps it: parts come in record order.
    if (part.min < whole.min) {
        whole.min = part.min;
        whole.minRecord = part.minRecord;
    }
    if (part.max > whole.max) {
        whole.max = part.max;
        whole.maxRecord = part.maxRecord;
    }
}

LoadTimeline::LoadTimeline(const decoding::StoreHandle& records, const decoding::LimitTable& limits,
                           std::function<std::size_t()> recordsShown, QObject* parent)
    : QObject(parent), records_(records), limits_(limits), recordsShown_(std::move(recordsShown)) {
    // A timer of no interval times out once the window's other events have been handled.
    slices_.setInterval(0);
    connect(&slices_, &QTimer::timeout, this, [this] {
        if (CatchUpSome(kSliceRecords)) {
            slices_.stop();
        }
    });
    Reset();
}

LoadTimeline::~LoadTimeline() = default;

void LoadTimeline::Follow(LoadController& controller) {
    connect(&controller, &LoadController::Cleared, this, &LoadTimeline::Reset);
    loading::CaptureLoader& loader = controller.Loader();
    // Published() counts the records before the file when its start is announced; the split
    // keeps a file's start until its records are taken in.
    connect(&loader, &loading::CaptureLoader::FileStarting, this,
            [this, &loader](const loading::LoadProgress& progress) {
                ResetIfEmptied();
                BeginFile(loader.Published() + 1, progress.timeStampCarriedOver);
                CatchUpInSlices();
            });
    connect(&loader, &loading::CaptureLoader::Progress, this, &LoadTimeline::CatchUpInSlices);
    connect(&loader, &loading::CaptureLoader::FileDone, this, &LoadTimeline::CatchUpInSlices);
    connect(&loader, &loading::CaptureLoader::Finished, this, &LoadTimeline::CatchUpInSlices);
    connect(&loader, &loading::CaptureLoader::Continued, this, &LoadTimeline::CatchUp);
}

void LoadTimeline::Reset() {
    passes_.Clear();
    // The limits are taken anew: they may have been read in after the timeline was made.
    events_.reset();
    if (limits_.Any()) {
        events_ = std::make_unique<decoding::LimitEventScanner>(limits_);
    }
    extremes_.clear();
    extremesUpTo_ = 0;
    emit WasReset();
}

void LoadTimeline::BeginFile(std::size_t firstRecord, bool timeStampCarriedOver) {
    passes_.BeginFile(firstRecord, timeStampCarriedOver);
}

void LoadTimeline::CatchUp() {
    CatchUpSome(std::numeric_limits<std::size_t>::max());
}

void LoadTimeline::CatchUpInSlices() {
    slices_.start();
}

std::size_t LoadTimeline::ResetIfEmptied() {
    const std::size_t shown = recordsShown_();
    if (shown < passes_.RecordCount()) {
        // Fewer records than taken in: another load's records are shown, one whose start this
        // timeline was not told of. Begin again with what is there now.
        Reset();
    }
    return shown;
}

bool LoadTimeline::CatchUpSome(std::size_t most) {
    const std::size_t shown = ResetIfEmptied();
    const std::size_t before = passes_.RecordCount();
    if (shown == before) {
        return true;
    }
    const std::size_t upTo = shown - before > most ? before + most : shown;
    const decoding::RecordStore& store = records_.Store();
    const std::size_t firstPass = passes_.CatchUp(store, upTo);
    const std::size_t firstEvent = events_ ? events_->CatchUp(store, &passes_) : 0;
    UpdateExtremes();
    emit Grown(firstPass, firstEvent);
    return upTo == shown;
}

const std::vector<decoding::LimitEvent>& LoadTimeline::Events() const {
    return events_ ? events_->Events() : kNoEvents;
}

const decoding::LimitEvent* LoadTimeline::NewestOpen() const {
    return events_ ? events_->NewestOpen() : nullptr;
}

void LoadTimeline::SetExtremesField(int n) {
    if (n == extremesField_) {
        return;
    }
    extremesField_ = n;
    extremes_.clear();
    extremesUpTo_ = 0;
    UpdateExtremes();
    emit ExtremesReset();
}

void LoadTimeline::UpdateExtremes() {
    if (extremesField_ < 0) {
        return;
    }
    const auto& passes = passes_.Passes();
    extremes_.resize(passes.size());
    const std::size_t count = passes_.RecordCount();
    if (extremesUpTo_ >= count) {
        return;
    }
    std::vector<double> values;
    values.reserve(kExtremesBlock);
    std::size_t k = passes_.PassOf(extremesUpTo_ + 1);
    for (std::size_t from = extremesUpTo_ + 1; from <= count; from += kExtremesBlock) {
        const std::size_t to = std::min(count, from + kExtremesBlock - 1);
        values.clear();
        records_.Store().AppendColumn(extremesField_, from, to, values);
        // values[j] is record from + j; each pass's part of the block is merged in.
        for (std::size_t first = from; first <= to && k < passes.size();) {
            const std::size_t last = std::min(to, passes[k].lastRecord);
            decoding::Extremes part =
                decoding::ExtremesOf(values, first - from + 1, last - from + 1);
            if (part.minRecord != 0) {
                part.minRecord += from - 1;
                part.maxRecord += from - 1;
            }
            MergeExtremes(extremes_[k], part);
            first = last + 1;
            if (last == passes[k].lastRecord) {
                ++k;
            }
        }
    }
    extremesUpTo_ = count;
}

}  // namespace veltara::ui
