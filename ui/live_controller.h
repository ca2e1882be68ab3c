// The window during a live pass (File -> "Connect to TNC...") and while it follows a capture
// that another program is writing (File -> "Follow last file"). Both decode into the window's
// store through the same decoder as a file, and the view follows the newest record while the
// scroll bar is at the last one.
//
// During a pass the status line says the counts and the capture log's file name (its full path
// in the tooltip); places at its right end, which no message covers, hold the link's health
// (the frames of the last minute and how long ago the last frame came, a warning look once that
// is more than kQuietWarningSeconds), the archive's state, sharing and a limit event going on.
// A first connection that fails is tried again every 2 s, so that a window started before its
// modem connects by itself and misses none of the pass; Disconnect stops the tries.
//
// Threads: everything here runs on the window's thread, where the session's link receives and
// its log is written; the session decodes on a thread of its own into the session's own store,
// its only writer, which becomes the store the window shows when the pass first connects. The
// window reads the session's counters (atomics), its peer, log error and link state (this
// thread's own), the frames it decoded through the load controller's lock, and of the store
// only the records that RecordCount() has published (the rule in record_store.h). The session
// is ended only once its decoder has caught up (WaitForDecoding).
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "decoding/record_store.h"
#include "decoding/store_handle.h"
#include "loading/startup_config.h"
#include "share/sids_sender.h"
#include "ui/chart/chart_column.h"
#include "ui/form1_elements.h"
#include "ui/refresh_clock.h"

class QWidget;

namespace veltara::live {
class ArchiveWriter;
class FileFollower;
class LiveSession;
}  // namespace veltara::live

namespace veltara::share {
class SidsSender;
}  // namespace veltara::share

namespace veltara::ui {

class ArchiveLoads;
class ExportActions;
class HexLogModel;
class LoadController;
class LoadTimeline;
class StatusPlace;

class LiveController final : public QObject {
    Q_OBJECT

  public:
    // After this long without a frame the status line takes its warning look.
    static constexpr int kQuietWarningSeconds = 60;
    // The window of "frames/min".
    static constexpr std::chrono::seconds kRateWindow{60};

    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // What the window does for a pass or a followed file, on its thread.
    struct View {
        // A message of its own (a failure, a summary): the live status holds back a moment.
        std::function<void(const QString& text)> setStatus;
        // The commands that must wait for a load are enabled again (false) or not (true).
        std::function<void(bool loading)> setLoading;
        // The session's log is the file of the new load: the current path and the choice.
        std::function<void(const QString& logPath)> startLoad;
        // Shows the record at the scroll bar's position (or none).
        std::function<void()> showRecordAtPosition;
        // Only the record counter: "#position / count".
        std::function<void(int position, std::size_t count)> showCounter;
        // Decodes the current choice again (a followed file that shrank or was replaced).
        std::function<void()> reloadChoice;
        // Charts field n alone (a pass in a window that has charted nothing yet).
        std::function<void(int n)> selectField;
    };

    // The window's other parts that the controller uses: the passes and limit events of the
    // load (brought up to the records shown; a place of the status line names the newest limit
    // event going on), the archive (a session is archived when one is named), Write CSV File (a
    // session waits for it) and the fields on the chart.
    struct Parts {
        LoadTimeline& timeline;
        ArchiveLoads& archive;
        const ExportActions& exports;
        const std::vector<int>& chartFields;
    };

    // Everything given belongs to the window and outlives the controller, which the window
    // owns; window is the parent of the dialogs and questions.
    LiveController(QWidget& window, const decoding::StoreHandle& records,
                   const Form1Elements& elements, LoadController& loads, HexLogModel& hexLog,
                   ChartColumn& chart, const Parts& parts, View view);
    ~LiveController() override;

    // The log folder, the idle limit and the SiDS server of conf.ini (a problem with the
    // latter is said in the status).
    void Configure(const loading::StartupConfig& config);

    // File -> "Connect to TNC...": asks for host and port (remembered across runs), then
    // connects.
    void ConnectToTnc();
    // Connects without the dialog: a new load of what the modem sends, logged as a capture.
    void ConnectTo(const QString& host, quint16 port);
    // File -> "Disconnect": ends the session or its tries to connect.
    void Disconnect();
    // The session while there is one (connected, connecting or retrying), else null.
    live::LiveSession* Session() const { return session_.get(); }

    // Open (or what title names) while connected: true when no session is left. Otherwise it
    // asks whether to disconnect first, window-modal and without waiting for the answer, and
    // returns false; on Yes the session ends and then then() runs (the command once more).
    bool EndSessionFirst(const QString& title, std::function<void()> then);
    // Closing the window during a session: true when the window may close. Otherwise it asks
    // as EndSessionFirst does; on Yes the session ends (its log complete) and then() runs.
    bool MayQuit(std::function<void()> then);

    // File -> "Follow last file".
    void SetFollowLastFile(bool on);
    bool IsFollowing() const;
    // Follows the last file of the load that ended, when "Follow last file" is ticked.
    void StartFollowing();
    // Stops following and forgets the bytes that were waiting for the loader (a new load or a
    // session takes the store).
    void StopFollowing();

    // The status line as the session's state and link health give it now.
    void ShowSessionStatus();
    // Tests put the health's "now" forward instead of waiting.
    void SetClock(Clock clock) { clock_ = std::move(clock); }

  private:
    bool AskToEndSession(const QString& title, const QString& text,
                         QMessageBox::StandardButton preferred, std::function<void()> then);
    QString PeerName() const;
    // The live status, unless another message was just shown.
    void SetLiveStatus(const QString& text, bool warning = false);
    // The link's health in words ("last frame 12 s ago, 30 frames/min"), in short ("30/min,
    // 12 s ago") and for a narrow line ("12 s ago"); warning after kQuietWarningSeconds
    // without a frame.
    QString HealthText(bool& warning, QString& shortText, QString& compactText) const;
    // The places of the status line: the archive's state, sharing (from the sender's text;
    // empty: its last one) and the newest limit event going on.
    void ShowArchive();
    void ShowSharing(const QString& senderText);
    void ShowLimitEvent();
    // After a piece of a live session or of a followed file was decoded.
    void ShowGrowingRecords();
    // The same, at most every kGrowingViewMs: a modem may deliver a thousand frames a second.
    void ShowGrowingRecordsSoon();
    void SessionDecoded();
    void ShowFollowingStatus();
    // Hands the followed file's new bytes to the loader once it is free.
    void DecodeFollowedBytes();
    std::size_t RecordsShown() const;
    // Brings the chart's quantities up to the records shown, now or when a redraw is due.
    void UpdateChart(ChartColumn::Redraw when) const;
    // Draws what the chart's rate limit left behind.
    void ChartCatchUp() const;
    // Brings the chart to the records so far when its next redraw is due.
    void ChartFollow() const;

    QWidget& window_;
    // The open "disconnect first?" question, if any.
    QPointer<QMessageBox> question_;
    const decoding::StoreHandle& records_;
    const Form1Elements& elements_;
    LoadController& loads_;
    HexLogModel& hexLog_;
    ChartColumn& chart_;
    Parts parts_;
    View view_;
    Clock clock_;

    QString logDirectory_;
    int linkIdleLimitSeconds_ = 0;
    // Shares what live sessions receive when conf.ini names a SiDS server; declared before
    // session_, whose decoder queues to it, so that it goes after the session.
    std::unique_ptr<share::SidsSender> sidsSender_;
    QString sidsStatus_;                // the sender's last text in this session
    share::SenderCounts sharedBefore_;  // the sender's counts as the session started
    QString archiveName_;               // as the user may see it, of the session's writer
    // The places of the status line (children of statusLine).
    StatusPlace* linkPlace_ = nullptr;
    StatusPlace* archivePlace_ = nullptr;
    StatusPlace* sharingPlace_ = nullptr;
    StatusPlace* limitsPlace_ = nullptr;
    // The store of the newest session, which its decoder alone writes; declared before the
    // session, which goes first.
    std::shared_ptr<decoding::RecordStore> sessionStore_;
    std::unique_ptr<live::LiveSession> session_;
    bool sessionStarted_ = false;  // the session has connected once: its load has begun
    QString logPath_;              // of the session, also once its log is closed
    // The link's health: when it connected first, when the last frame came, and the received
    // frame count at most once a second over the last kRateWindow (oldest first).
    std::chrono::steady_clock::time_point connectedAt_{};
    std::chrono::steady_clock::time_point lastFrameAt_{};
    bool frameSeen_ = false;
    std::uint64_t framesCounted_ = 0;
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>> frameCounts_;
    RefreshClock::Id healthTick_ = 0;  // "last frame N s ago" goes on when nothing arrives

    std::unique_ptr<live::FileFollower> follower_;
    // Bytes a followed file grew by while the loader was busy with the bytes before.
    QByteArray followedBytes_;
    // The window's redraws; the parts below are registered with it.
    RefreshClock refresh_;
    RefreshClock::Id chartCatchUp_ = 0;  // draws what the rate limit of the chart left behind
    RefreshClock::Id growingView_ = 0;   // a due ShowGrowingRecords
};

}  // namespace veltara::ui
