// The window's side of a load: the view of the previous load goes when decoding starts, the
// records published so far can be browsed while the job runs, the view catches up after each
// file, and the record position is kept across a reload. The load itself runs on the
// loader's worker; everything here runs on the window's thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "decoding/record_store.h"
#include "decoding/store_handle.h"
#include "loading/capture_loader.h"
#include "ui/form1_elements.h"
#include "ui/frame_list.h"

namespace veltara::ui {

class ChartColumn;
class HexLogModel;

class LoadController final : public QObject {
    Q_OBJECT

  public:
    // The field the window shows after each file of a load: "Solar V3".
    static constexpr int kFieldShownAfterLoad = 5;

    // What the window does for a load, on its thread.
    struct View {
        // The record view of the previous load goes (captions, value boxes, time).
        std::function<void()> clearRecord;
        // Shows the record at the scroll bar's position (or none).
        std::function<void()> showRecordAtPosition;
        // Only the record counter: "#position / count".
        std::function<void(int position, std::size_t count)> showCounter;
        // Draws what the chart's rate limit left behind.
        std::function<void()> chartCatchUp;
        // Brings the chart to the records published so far, when its next redraw is due.
        std::function<void()> chartFollow;
        // Selects a field and brings the chart to it when a redraw is due.
        std::function<void(int field)> selectField;
        std::function<void(const QString& text)> setStatus;
        // The commands that must wait for the load are enabled again (false) or not (true).
        std::function<void(bool loading)> setLoading;
        // The file being decoded: the one that Write CSV File and S name.
        std::function<void(const QString& path)> setCurrentPath;
    };

    // Everything given belongs to the window and outlives the controller; each load's store
    // goes into records, which the window's parts read.
    LoadController(decoding::StoreHandle& records, const Form1Elements& elements,
                   HexLogModel& hexLog, ChartColumn& chart, FrameList& frames, View view,
                   QObject* parent = nullptr);
    ~LoadController() override;

    // Decodes paths in order (nothing while a load runs). With keepFrames the frame log may
    // list every frame of the load afterwards.
    bool Load(const QStringList& paths, bool keepFrames);
    // The same for sources of any kind (an archive range, an export file): names are what
    // the status and the messages call them, one per source.
    bool Load(std::vector<std::unique_ptr<loading::CaptureSource>> sources,
              const QStringList& names, bool keepFrames);
    // Shows a new load of any source (a live pass too): store, the load's own and written by it
    // alone, is what the window reads from now on; the commands that must wait are disabled,
    // the frame list, the log and the scroll bar emptied, and the chart goes over to the new
    // records at its next update.
    void ClearView(std::shared_ptr<const decoding::RecordStore> store, bool keepFrames);
    // Stops the loader and waits for it, and forgets its messages; the view is not told. For a
    // live pass, whose load follows.
    void StopAndWait() { loader_.StopAndWait(); }
    // Stops the load after its current block; what it read stays.
    void Cancel() { loader_.Cancel(); }
    bool Running() const { return loader_.Running(); }
    // A load or the decoding of a followed file's new bytes is under way.
    bool Busy() const { return loader_.Busy(); }
    // The records the window may read while the loader works.
    std::size_t Published() const { return loader_.Published(); }
    // The user moved the scroll bar while the load runs: the position is theirs from now on.
    void PositionChosen() { keepPosition_ = 0; }
    // Whether the frames of the current load are in the window's frame list.
    bool FramesKept() const { return framesKept_; }
    // "Show all frames" was switched off: the list is emptied and stays so.
    void DropFrames();
    // From any thread (the job's, a live session's decoder): a frame decoded with the
    // records stored so far, kept for the window's list while the frames are kept.
    void KeepFrame(const decoding::FrameEvent& event, std::size_t recordCount);
    // Frames kept since the last call go into the window's list.
    void TakeFrames();

    // The last file of the last load, when it was read whole (else empty), and its length:
    // what following goes on from.
    const QString& LastReadPath() const { return lastReadPath_; }
    std::uint64_t LastFileBytes() const { return lastFileBytes_; }
    // A live pass replaced the load: its file is no longer followed on.
    void ForgetLastRead() { lastReadPath_.clear(); }
    // Decodes bytes appended to the last file after the load's end, off the window's thread.
    bool Continue(const QByteArray& bytes);

    loading::CaptureLoader& Loader() { return loader_; }

  signals:
    // The view was emptied for a new load (ClearView): of files, or of a live pass.
    void Cleared();
    // The load has ended and the window shows its end.
    void Finished(const veltara::loading::LoadResult& result);
    // Bytes given to Continue are decoded and published.
    void Continued();

  private:
    void FileStarting(const loading::LoadProgress& progress);
    void Progress(const loading::LoadProgress& progress, const QString& timeStamp);
    void FileDone(const loading::LoadProgress& progress);
    void LoadFinished(const loading::LoadResult& result);
    // The scroll bar's range follows the records published so far.
    void UpdateRecordRange();
    // The chart's labels learn the reception days of the records published so far, a slice per
    // turn of the event loop; once the load has ended, the chart is redrawn if their date
    // changed.
    void ReadChartDaysInSlices();

    decoding::StoreHandle& records_;
    const Form1Elements& elements_;
    HexLogModel& hexLog_;
    ChartColumn& chart_;
    FrameList& frames_;
    View view_;
    QStringList paths_;
    QString currentPath_;  // of the file being decoded
    // The position before the load (0: none). While the load runs the position follows the
    // last record up to it, so it never moves backwards; a load that ends short of it leaves
    // the position at its last record.
    int keepPosition_ = 0;
    bool framesKept_ = false;
    QTimer daySlices_;  // runs while ReadChartDaysInSlices has days to read
    // The record scroll bar gets the keyboard with a load's first records, so that the arrow
    // keys step through them; a load started from a widget ("Show all frames", starter) gives
    // it back to that widget at its end; neither when the user has put the focus elsewhere
    // since the load began.
    void AwaitFocusAfterLoad(QWidget* starter);
    void StopAwaitingFocus();
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool awaitingFocus_ = false;
    QPointer<QWidget> returnFocusTo_;
    QString lastReadPath_;
    std::uint64_t lastFileBytes_ = 0;
    // Frames decoded by the job or a live session, not yet taken into the window's list: the
    // decoding thread adds under the lock while keepNewFrames_, the window takes them under it.
    std::mutex framesLock_;
    FrameList newFrames_;
    bool keepNewFrames_ = false;
    // Declared last: it stops its job before the rest goes.
    loading::CaptureLoader loader_;
};

}  // namespace veltara::ui
