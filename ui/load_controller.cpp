#include "ui/load_controller.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QLabel>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>
#include <climits>

#include "ui/chart/chart_column.h"
#include "ui/hex_log_model.h"

namespace veltara::ui {

namespace {

constexpr int kSmallestPageStep = 10;

int ScrollMaximum(std::size_t recordCount) {
    return static_cast<int>(std::clamp<std::size_t>(recordCount, 1, INT_MAX));
}

}  // namespace

LoadController::LoadController(decoding::StoreHandle& records, const Form1Elements& elements,
                               HexLogModel& hexLog, ChartColumn& chart, FrameList& frames,
                               View view, QObject* parent)
    : QObject(parent),
      records_(records),
      elements_(elements),
      hexLog_(hexLog),
      chart_(chart),
      frames_(frames),
      view_(std::move(view)) {
    // A timer of no interval times out once the window's other events have been handled.
    daySlices_.setInterval(0);
    connect(&daySlices_, &QTimer::timeout, this, [this] {
        if (!chart_.ReadDaysAhead()) {
            return;
        }
        daySlices_.stop();
        if (!loader_.Running() && chart_.Behind()) {
            view_.chartCatchUp();
        }
    });
    connect(&loader_, &loading::CaptureLoader::FileStarting, this, &LoadController::FileStarting);
    connect(&loader_, &loading::CaptureLoader::Progress, this, &LoadController::Progress);
    connect(&loader_, &loading::CaptureLoader::FileDone, this, &LoadController::FileDone);
    connect(&loader_, &loading::CaptureLoader::Finished, this, &LoadController::LoadFinished);
    connect(&loader_, &loading::CaptureLoader::Continued, this, [this] {
        TakeFrames();
        ReadChartDaysInSlices();
        emit Continued();
    });
    connect(&loader_, &loading::CaptureLoader::ContinueFailed, this,
            [this](const QString& why) { view_.setStatus(why); });
}

LoadController::~LoadController() {
    StopAwaitingFocus();
    // The job's frame hook writes into newFrames_: it must end before the list goes.
    loader_.Cancel();
    loader_.WaitForJob();
}

bool LoadController::Load(const QStringList& paths, bool keepFrames) {
    return Load(loading::FileSources(paths), paths, keepFrames);
}

bool LoadController::Load(std::vector<std::unique_ptr<loading::CaptureSource>> sources,
                          const QStringList& paths, bool keepFrames) {
    if (loader_.Running() || paths.isEmpty() ||
        static_cast<std::size_t>(paths.size()) != sources.size()) {
        return false;
    }
    paths_ = paths;
    // Disabled with the other commands below, it would lose the keyboard.
    const bool fromWidget = QApplication::focusWidget() == elements_.showAllFrames;
    // The load's own store: the one before stays whole for whoever still reads it.
    auto store = std::make_shared<decoding::RecordStore>();
    ClearView(store, keepFrames);
    // Named at once: the job's first message comes a moment later.
    view_.setStatus(loading::ProgressText({0, static_cast<int>(paths.size()), paths.front(), 0}));
    loading::CaptureLoader::FrameHook hook;
    if (keepFrames) {
        hook = [this](const decoding::FrameEvent& event, std::size_t recordCount) {
            KeepFrame(event, recordCount);
        };
    }
    if (!loader_.Start(std::move(store), std::move(sources), std::move(hook))) {
        return false;
    }
    AwaitFocusAfterLoad(fromWidget ? elements_.showAllFrames : nullptr);
    // The field each file ends on, from the start (the store is empty yet): the chart then
    // grows with the load instead of reading a whole other field at the end of the file.
    view_.selectField(kFieldShownAfterLoad);
    return true;
}

void LoadController::DropFrames() {
    framesKept_ = false;
    hexLog_.SetFrames(nullptr);
    frames_.Clear();
    const std::lock_guard lock(framesLock_);
    keepNewFrames_ = false;
    newFrames_.Clear();
}

void LoadController::KeepFrame(const decoding::FrameEvent& event, std::size_t recordCount) {
    const std::lock_guard lock(framesLock_);
    if (keepNewFrames_) {
        newFrames_.Add(event, recordCount);
    }
}

bool LoadController::Continue(const QByteArray& bytes) {
    return loader_.Continue(lastReadPath_, bytes);
}

void LoadController::TakeFrames() {
    FrameList taken;
    {
        const std::lock_guard lock(framesLock_);
        std::swap(taken, newFrames_);
    }
    if (framesKept_) {
        frames_.Append(taken);
    }
}

void LoadController::ClearView(std::shared_ptr<const decoding::RecordStore> store,
                               bool keepFrames) {
    records_.Replace(std::move(store));
    framesKept_ = keepFrames;
    view_.setLoading(true);
    // The view of the previous load goes only now that decoding starts.
    view_.clearRecord();
    frames_.Clear();
    {
        const std::lock_guard lock(framesLock_);
        keepNewFrames_ = keepFrames;
        newFrames_.Clear();
    }
    hexLog_.SetFrames(framesKept_ ? &frames_ : nullptr);
    hexLog_.Clear();
    lastReadPath_.clear();
    // The scroll bar must not reach past the records of the new load while it runs; the
    // position comes back once the load has got that far (a reload stays where it was).
    QScrollBar* scroll = elements_.recordScroll;
    keepPosition_ = scroll->value();
    StopAwaitingFocus();
    {
        const QSignalBlocker block(scroll);
        scroll->setRange(1, 1);
        scroll->setEnabled(false);
    }
    elements_.goToRecord->setEnabled(false);
    view_.showCounter(0, 0);
    emit Cleared();
}

void LoadController::AwaitFocusAfterLoad(QWidget* starter) {
    returnFocusTo_ = starter;
    awaitingFocus_ = true;
    qApp->installEventFilter(this);
}

void LoadController::StopAwaitingFocus() {
    if (awaitingFocus_) {
        awaitingFocus_ = false;
        qApp->removeEventFilter(this);
    }
}

bool LoadController::eventFilter(QObject* watched, QEvent* event) {
    if (awaitingFocus_ && event->type() == QEvent::FocusIn && watched->isWidgetType()) {
        // The window coming back (after a dialog, a menu) hands the keyboard to where it was:
        // only a focus that the user moved counts.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
            reason != Qt::MenuBarFocusReason) {
            StopAwaitingFocus();
        }
    }
    return QObject::eventFilter(watched, event);
}

void LoadController::FileStarting(const loading::LoadProgress& progress) {
    currentPath_ = progress.path;
    view_.setCurrentPath(progress.path);
    view_.setStatus(loading::ProgressText(progress));
}

void LoadController::Progress(const loading::LoadProgress& progress, const QString& timeStamp) {
    view_.setStatus(loading::ProgressText(progress));
    if (!timeStamp.isEmpty()) {
        elements_.logRecordTime->setText(timeStamp);
    }
    TakeFrames();
    hexLog_.ShowStoredRecords();
    // The records published so far can be browsed while the load goes on.
    QScrollBar* scroll = elements_.recordScroll;
    const bool wasBrowsable = scroll->isEnabled();
    const int position = scroll->value();
    UpdateRecordRange();
    if (loader_.Published() > 0) {
        if (wasBrowsable && scroll->value() == position) {
            view_.showCounter(position, loader_.Published());  // the record shown stays
        } else {
            view_.showRecordAtPosition();
        }
    }
    // The chart grows with the load, a few times a second: its column is then read a piece at
    // a time, and the end of a long file finds little left to read.
    view_.chartFollow();
    ReadChartDaysInSlices();
}

void LoadController::FileDone(const loading::LoadProgress& progress) {
    view_.setStatus(progress.path);
    TakeFrames();
    hexLog_.ShowStoredRecords();
    UpdateRecordRange();  // the record is shown once, below, with the selection in place
    view_.selectField(kFieldShownAfterLoad);
    view_.showRecordAtPosition();
    ReadChartDaysInSlices();
}

void LoadController::LoadFinished(const loading::LoadResult& result) {
    TakeFrames();
    hexLog_.ShowStoredRecords();
    UpdateRecordRange();
    view_.chartCatchUp();
    ReadChartDaysInSlices();
    view_.setLoading(false);
    // The widget that started the load was disabled with the other commands: it gets the
    // keyboard back. A load without records leaves the keyboard where it is.
    if (awaitingFocus_ && returnFocusTo_ != nullptr) {
        StopAwaitingFocus();
        returnFocusTo_->setFocus(Qt::OtherFocusReason);
    }
    StopAwaitingFocus();
    keepPosition_ = 0;
    lastReadPath_ = result.lastRead && result.message.isEmpty() ? paths_.back() : QString();
    lastFileBytes_ = result.lastFileBytes;

    if (!result.message.isEmpty()) {
        view_.setStatus(result.message);
    } else if (!result.failures.isEmpty()) {
        view_.setStatus(QStringLiteral("Could not read ") +
                        result.failures.join(QStringLiteral("; ")));
    } else if (result.cancelled) {
        view_.setStatus(currentPath_ + QStringLiteral(": loading stopped"));
    } else if (loader_.Published() == 0) {
        // "#0 / 0" and empty boxes alone do not tell a capture of another station from a
        // broken one.
        view_.setStatus(loading::NoRecordsText(paths_, result.totals));
    }
    emit Finished(result);
}

void LoadController::ReadChartDaysInSlices() {
    daySlices_.start();
}

void LoadController::UpdateRecordRange() {
    const std::size_t count = loader_.Published();
    QScrollBar* scroll = elements_.recordScroll;
    const QSignalBlocker block(scroll);
    const int last = ScrollMaximum(count);
    scroll->setRange(1, last);
    scroll->setEnabled(count > 0);
    elements_.goToRecord->setEnabled(count > 0);
    if (awaitingFocus_ && returnFocusTo_ == nullptr && count > 0) {
        StopAwaitingFocus();
        scroll->setFocus(Qt::OtherFocusReason);
    }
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
