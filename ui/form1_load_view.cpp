#include "ui/form1_load_view.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>
#include <climits>
#include <functional>

#include "ui/chart_column.h"
#include "ui/hex_log_model.h"

namespace veltara::ui {

namespace {

// The field the window shows after each file of a load: "Solar V3".
constexpr int kFieldShownAfterLoad = 5;

constexpr int kSmallestPageStep = 10;

int ScrollMaximum(std::size_t recordCount) {
    return static_cast<int>(std::clamp<std::size_t>(recordCount, 1, INT_MAX));
}

}  // namespace

void Form1::LoadView::Starting() {
    Form1& w = window_;
    w.SetLoading(true);
    // The view of the previous load goes only now that decoding starts.
    w.SetFieldLabels();
    w.ClearValueBoxes();
    w.frames_.Clear();
    w.framesKept_ = w.elements_.showAllFrames->isChecked();
    w.hexLog_->SetFrames(w.framesKept_ ? &w.frames_ : nullptr);
    w.hexLog_->Clear();
    w.chartColumn_->Clear();  // the store is emptied for the new load
    // The scroll bar must not reach past the records of the new load while it runs; the
    // position comes back once the load has got that far (a reload stays where it was).
    QScrollBar* scroll = w.elements_.HScroll1;
    keepPosition_ = scroll->value();
    {
        const QSignalBlocker block(scroll);
        scroll->setRange(1, 1);
        scroll->setEnabled(false);
    }
    w.ShowRecordCounter(0, 0);
}

loading::CaptureLoader::Callbacks Form1::LoadView::Callbacks() {
    loading::CaptureLoader::Callbacks callbacks;
    callbacks.FileStarting = std::bind_front(&LoadView::FileStarting, this);
    callbacks.Progress = std::bind_front(&LoadView::Progress, this);
    callbacks.FileDone = std::bind_front(&LoadView::FileDone, this);
    if (window_.framesKept_) {
        callbacks.Frame = std::bind_front(&LoadView::FrameDecoded, this);
    }
    return callbacks;
}

void Form1::LoadView::FileStarting(const loading::LoadProgress& progress) {
    window_.currentInputPath_ = progress.path;
    window_.SetStatus(loading::ProgressText(progress));
}

void Form1::LoadView::Progress(const loading::LoadProgress& progress, std::string_view timeStamp) {
    Form1& w = window_;
    w.SetStatus(loading::ProgressText(progress));
    if (!timeStamp.empty()) {
        w.elements_.Label5->setText(QString::fromLatin1(timeStamp));
    }
    // The records decoded so far can be browsed while the load goes on.
    const bool wasBrowsable = w.elements_.HScroll1->isEnabled();
    const int position = w.elements_.HScroll1->value();
    UpdateRecordRange();
    if (w.store_.RecordCount() > 0) {
        if (wasBrowsable && w.elements_.HScroll1->value() == position) {
            w.ShowRecordCounter(w.elements_.HScroll1->value(), w.store_.RecordCount());
        } else {
            w.ShowRecordAtScrollPosition();
        }
    }
}

void Form1::LoadView::FileDone(const loading::LoadProgress& progress, const decoding::FileResult&) {
    Form1& w = window_;
    w.SetStatus(progress.path);
    w.hexLog_->ShowStoredRecords();
    UpdateRecordRange();  // the record is shown once, below, with the selection in place
    w.SelectField(kFieldShownAfterLoad, false);
    w.ShowRecordAtScrollPosition();
}

void Form1::LoadView::FrameDecoded(const decoding::FrameEvent& event) {
    // The loader's decoder goes on with a followed file after "Show all frames" was switched
    // off; its frames are no longer kept then.
    if (!window_.framesKept_) {
        return;
    }
    window_.frames_.Add(event, window_.store_.RecordCount());
}

void Form1::LoadView::Finished(const QStringList& paths, const loading::LoadResult& result) {
    Form1& w = window_;
    w.chartColumn_->Update(w.selectedField_, w.elements_.Check1->isChecked(),
                           ChartColumn::Redraw::IfBehind);
    w.SetLoading(false);
    keepPosition_ = 0;

    if (!result.message.isEmpty()) {
        w.SetStatus(result.message);
    } else if (!result.failures.isEmpty()) {
        w.SetStatus(QStringLiteral("Could not read ") + result.failures.join(QStringLiteral("; ")));
    } else if (result.cancelled) {
        w.SetStatus(w.currentInputPath_ + QStringLiteral(": loading stopped"));
    } else if (w.store_.RecordCount() == 0) {
        // "#0 / 0" and empty boxes alone do not tell a capture of another station from a
        // broken one.
        w.SetStatus(loading::NoRecordsText(paths, result.totals));
    }
}

void Form1::LoadView::UpdateRecordRange() {
    const std::size_t count = window_.store_.RecordCount();
    QScrollBar* scroll = window_.elements_.HScroll1;
    const QSignalBlocker block(scroll);
    const int last = ScrollMaximum(count);
    scroll->setRange(1, last);
    scroll->setEnabled(count > 0);
    window_.elements_.goToRecord->setEnabled(count > 0);
    // A page is about a hundredth of the records, at least ten.
    scroll->setPageStep(std::max(kSmallestPageStep, last / 100));
    if (keepPosition_ > 0 && count > 0) {
        scroll->setValue(std::min(keepPosition_, last));
        if (last >= keepPosition_) {
            keepPosition_ = 0;
        }
    }
}

}  // namespace veltara::ui
