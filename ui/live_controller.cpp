#include "ui/live_controller.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollBar>
#include <QSettings>
#include <QSignalBlocker>
#include <QSpinBox>
#include <algorithm>
#include <climits>

#include "decoding/limit_events.h"
#include "live/archive_writer.h"
#include "live/capture_log.h"
#include "live/file_follower.h"
#include "live/live_pipeline.h"
#include "live/live_session.h"
#include "loading/archive_source.h"
#include "share/frame_tap.h"
#include "share/sids_sender.h"
#include "share/sids_settings.h"
#include "ui/archive_loads.h"
#include "ui/chart/chart_column.h"
#include "ui/export_actions.h"
#include "ui/hex_log_model.h"
#include "ui/limit_events_window.h"
#include "ui/load_controller.h"
#include "ui/load_timeline.h"
#include "ui/record_panel.h"
#include "ui/status_line.h"
#include "ui/warning_box.h"

namespace veltara::ui {

namespace {

constexpr auto kHostKey = "live/host";
constexpr auto kPortKey = "live/port";
constexpr auto kDefaultHost = "127.0.0.1";
constexpr int kDefaultPort = 8001;  // Dire Wolf's KISS port
// A message such as "... has been written" stays this long before the live status returns.
// The view shows new records at most this often: well within what the eye follows, and a
// fiftieth of the work at a thousand frames a second.
constexpr qint64 kGrowingViewMs = 20;

qint64 WholeSeconds(std::chrono::steady_clock::duration d) {
    return std::max<qint64>(std::chrono::duration_cast<std::chrono::seconds>(d).count(), 0);
}

}  // namespace

LiveController::LiveController(QWidget& window, const decoding::StoreHandle& records,
                               const Form1Elements& elements, LoadController& loads,
                               HexLogModel& hexLog, ChartColumn& chart, const Parts& parts,
                               View view)
    : QObject(nullptr),
      window_(window),
      records_(records),
      elements_(elements),
      loads_(loads),
      hexLog_(hexLog),
      chart_(chart),
      parts_(parts),
      view_(std::move(view)),
      clock_([] { return std::chrono::steady_clock::now(); }) {
    growingView_ = refresh_.Register([this] { ShowGrowingRecords(); }, kGrowingViewMs);
    chartCatchUp_ = refresh_.Register([this] { ChartCatchUp(); });
    // Right to left: a limit event going on, sharing, the archive, the link.
    limitsPlace_ = elements_.statusLine->AddPlace(QStringLiteral("LimitsPlace"));
    sharingPlace_ = elements_.statusLine->AddPlace(QStringLiteral("SharingPlace"));
    archivePlace_ = elements_.statusLine->AddPlace(QStringLiteral("ArchivePlace"));
    linkPlace_ = elements_.statusLine->AddPlace(QStringLiteral("LinkPlace"));
    // "last frame N s ago" goes on when nothing arrives.
    healthTick_ = refresh_.Register([this] { ShowSessionStatus(); }, 1000);
    connect(&loads_, &LoadController::Continued, this, [this] {
        if (follower_) {
            ShowGrowingRecordsSoon();
            DecodeFollowedBytes();
        }
    });
}

LiveController::~LiveController() {
    // The session and the follower report to the window's parts: they end before those go.
    session_.reset();
    follower_.reset();
}

void LiveController::Configure(const loading::StartupConfig& config) {
    logDirectory_ = config.logDirectory;
    linkIdleLimitSeconds_ = config.linkIdleLimitSeconds;
    QStringList problems;
    if (const auto sids = share::CheckSidsSettings(
            {config.sidsUrl, config.callsign, config.latitude, config.longitude, config.noradId},
            problems)) {
        sidsSender_ = std::make_unique<share::SidsSender>(*sids);
        connect(sidsSender_.get(), &share::SidsSender::StatusChanged, this,
                [this](const QString& text) {
                    ShowSharing(text);
                    ShowSessionStatus();
                });
    } else if (!problems.isEmpty()) {
        view_.setStatus(QStringLiteral("Nothing is shared with the SiDS server: ") +
                        problems.join(QStringLiteral("; ")));
    }
}

std::size_t LiveController::RecordsShown() const {
    return loads_.Busy() ? loads_.Published() : records_.Store().RecordCount();
}

void LiveController::UpdateChart(ChartColumn::Redraw when) const {
    chart_.Update(parts_.chartFields, elements_.barsBox->isChecked(), when);
}

void LiveController::ChartCatchUp() const {
    UpdateChart(ChartColumn::Redraw::IfBehind);
}

void LiveController::ChartFollow() const {
    UpdateChart(ChartColumn::Redraw::WhenDue);
}

void LiveController::ConnectToTnc() {
    if (loads_.Running()) {
        return;
    }
    // Window-modal, and the connection is made from its accepted signal: no second event loop.
    const QSettings settings;
    auto* dialog = new QDialog(&window_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("ConnectToTnc"));
    dialog->setWindowTitle(QStringLiteral("Connect to TNC"));
    auto* host = new QLineEdit(settings.value(kHostKey, kDefaultHost).toString(), dialog);
    host->setObjectName(QStringLiteral("TncHost"));
    auto* port = new QSpinBox(dialog);
    port->setObjectName(QStringLiteral("TncPort"));
    port->setRange(1, 65535);
    port->setValue(settings.value(kPortKey, kDefaultPort).toInt());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    auto* form = new QFormLayout(dialog);
    form->addRow(QStringLiteral("Host:"), host);
    form->addRow(QStringLiteral("Port:"), port);
    form->addRow(buttons);
    connect(dialog, &QDialog::accepted, this, [this, host, port] {
        const QString name = host->text().trimmed();
        if (name.isEmpty()) {
            return;
        }
        QSettings answers;
        answers.setValue(kHostKey, name);
        answers.setValue(kPortKey, port->value());
        ConnectTo(name, static_cast<quint16>(port->value()));
    });
    dialog->open();
}

void LiveController::ConnectTo(const QString& host, quint16 port) {
    if (loads_.Running() || parts_.exports.Running()) {
        return;
    }
    Disconnect();
    // The session's load replaces the file's: the followed file's bytes that are still being
    // decoded on the loader's thread come first, and its messages no longer come.
    StopFollowing();
    loads_.StopAndWait();

    // The log is named by the time of connection, in the folder of conf.ini's LOG_PATH.
    const QString name = live::CaptureLog::FileNameFor(QDateTime::currentDateTimeUtc());
    const QString logPath = QDir::toNativeSeparators(logDirectory_ + name);
    QDir().mkpath(QFileInfo(logPath).absolutePath());

    // The session's own store, shown from its first connection on.
    sessionStore_ = std::make_shared<decoding::RecordStore>();
    decoding::CaptureDecoder::Hooks hooks;
    // On the session's decoding thread, which writes the store: its count is every record.
    // The frames are kept while View -> "Show all frames" was ticked at the session's start.
    hooks.OnFrame = [this, store = sessionStore_.get()](const decoding::FrameEvent& event) {
        loads_.KeepFrame(event, store->RecordCount());
    };
    live::LivePipelineParts pass;
    pass.hooks = std::move(hooks);
    if (sidsSender_) {  // every frame heard goes to the SiDS server as well
        pass.listeners.push_back(share::ShareLiveFrames({}, *sidsSender_).OnHeard);
    }
    // With an archive named, what the session receives goes into it as well; the session's
    // load replaces a range of the archive that was shown.
    pass.archive = parts_.archive.LiveWriter(host, port);
    parts_.archive.Forget();
    pass.idleLimit = std::chrono::seconds(linkIdleLimitSeconds_);
    // This thread receives and logs; the records are decoded on the session's own thread.
    pass.decodeOnWorker = true;
    live::LivePipeline pipeline = live::BuildLivePipeline(*sessionStore_, std::move(pass));
    session_ = std::move(pipeline.session);
    archiveName_.clear();
    if (live::ArchiveWriter* archiveWriter = pipeline.archive) {
        archiveName_ = loading::ShownArchiveName(parts_.archive.ArchiveText());
        connect(archiveWriter, &live::ArchiveWriter::Failed, this, [this](const QString& text) {
            view_.setStatus(text);
            ShowArchive();
        });
        connect(archiveWriter, &live::ArchiveWriter::Recovered, this, &LiveController::ShowArchive);
    }
    // What the sender did before this session is not this session's.
    sidsStatus_.clear();
    if (sidsSender_) {
        sharedBefore_ = sidsSender_->Counts();
    }
    session_->Link().SetRetryFirstAttempt(true);
    sessionStarted_ = false;
    logPath_ = logPath;
    frameSeen_ = false;
    framesCounted_ = 0;
    frameCounts_.clear();
    connect(session_.get(), &live::LiveSession::Connected, this, [this] {
        if (!sessionStarted_) {
            // A new load, as Open starts one: the view of the previous one goes now.
            sessionStarted_ = true;
            connectedAt_ = clock_();
            loads_.ClearView(sessionStore_, elements_.showAllFrames->isChecked());
            loads_.ForgetLastRead();  // that file's records are no longer shown
            view_.setLoading(false);
            view_.startLoad(session_->LogPath());
            // A window that has charted nothing yet charts what a load of files starts with;
            // a quantity the operator chose stays.
            if (elements_.fieldSelectors->checkedButton() == nullptr) {
                view_.selectField(LoadController::kFieldShownAfterLoad);
            }
            // Ticking it would decode the log again under the session.
            elements_.showAllFrames->setEnabled(false);
            refresh_.KeepDue(healthTick_);
        }
        ShowSessionStatus();
    });
    connect(session_.get(), &live::LiveSession::ConnectionLost, this,
            [this](int seconds, const QString& reason) {
                // Before the first connection the tries go on as after a lost one.
                QString text = sessionStarted_
                                   ? QStringLiteral("Connection lost (%1) - retrying in %2 s")
                                         .arg(reason)
                                         .arg(seconds)
                                   : QStringLiteral("Cannot connect to %1 (%2) - retrying in %3 s")
                                         .arg(session_->Peer(), reason)
                                         .arg(seconds);
                if (!session_->LogError().isEmpty()) {
                    text +=
                        QStringLiteral("; the capture log failed: %1").arg(session_->LogError());
                }
                // Until the link is up again, whatever the line says meanwhile.
                linkPlace_->Show(
                    sessionStarted_ ? QStringLiteral("Link lost") : QStringLiteral("No link"), text,
                    StatusPlace::Look::Warning);
                SetLiveStatus(text);
            });
    connect(session_.get(), &live::LiveSession::ConnectFailed, this, [this](const QString& error) {
        // Disconnect writes its own summary; the reason is what the user needs to see.
        const QString text =
            QStringLiteral("Cannot connect to %1: %2").arg(session_->Peer(), error);
        Disconnect();
        view_.setStatus(text);
    });
    // The path is kept here: the log may fail as it is closed, when the session no longer
    // names it.
    connect(
        session_.get(), &live::LiveSession::LogFailed, this, [this, logPath](const QString& error) {
            view_.setStatus(
                QStringLiteral("The capture log %1 could not be written: %2").arg(logPath, error));
        });
    connect(session_.get(), &live::LiveSession::FramesDropped, this, [this](quint64 total) {
        view_.setStatus(QStringLiteral("Dropped a frame of more than 1 MiB from %1 (%2 so far)")
                            .arg(session_->Peer())
                            .arg(total));
    });
    connect(session_.get(), &live::LiveSession::DecodingStopped, this,
            [this](const QString& error) { view_.setStatus(error); });
    connect(session_.get(), &live::LiveSession::Decoded, this, &LiveController::SessionDecoded);

    QString error;
    if (!session_->Start(host, port, logPath, error)) {
        session_.reset();
        const QString text =
            QStringLiteral("The capture log %1 could not be written: %2").arg(logPath, error);
        view_.setStatus(text);
        ShowWarning(&window_, QStringLiteral("Error"), text);
        return;
    }
    elements_.disconnectAction->setEnabled(true);
    const QString connecting = QStringLiteral("Connecting to %1").arg(session_->Peer());
    linkPlace_->Show(QStringLiteral("Connecting"), connecting);
    ShowArchive();
    ShowSharing({});
    limitsPlace_->Clear();
    SetLiveStatus(connecting);
}

void LiveController::Disconnect() {
    if (!session_) {
        return;
    }
    // Everything received is decoded and shown before the summary counts it.
    session_->WaitForDecoding();
    if (sessionStarted_) {
        ShowGrowingRecords();
    }
    refresh_.Cancel(healthTick_);
    // The summary goes first: stopping closes the log, and a log that could not be written
    // to the end says so over it.
    QString summary = QStringLiteral("Disconnected from %1 - %2 frames, %3 records")
                          .arg(session_->Peer())
                          .arg(session_->ReceivedFrames())
                          .arg(session_->Records());
    if (!session_->LogError().isEmpty()) {
        summary += QStringLiteral("; the capture log failed: %1").arg(session_->LogError());
    }
    elements_.statusLine->SetText(summary);
    session_->Stop();
    // Stop has waited for the decoding: nothing writes the session's store any more, and the
    // window keeps it for as long as it shows it.
    sessionStore_.reset();
    // The session's states end with it; its summary and the messages say the rest.
    for (StatusPlace* place : {linkPlace_, archivePlace_, sharingPlace_, limitsPlace_}) {
        place->Clear();
    }
    if (const QString removed = session_->RemovedEmptyLog(); !removed.isEmpty()) {
        elements_.statusLine->SetText(
            summary + QStringLiteral("; the capture log %1 held nothing and was removed")
                          .arg(QFileInfo(removed).fileName()),
            StatusLine::Look::Plain,
            QStringLiteral("Removed: ") + QDir::toNativeSeparators(removed));
    }
    // The session goes after its signal handlers have returned.
    session_.release()->deleteLater();
    elements_.disconnectAction->setEnabled(false);
    elements_.showAllFrames->setEnabled(!loads_.Running());
    ChartCatchUp();
}

bool LiveController::EndSessionFirst(const QString& title, std::function<void()> then) {
    return AskToEndSession(title, QStringLiteral("Disconnect from %1 first?").arg(PeerName()),
                           QMessageBox::Yes, std::move(then));
}

bool LiveController::MayQuit(std::function<void()> then) {
    // What came before the question is in the log: the session closes it whole.
    return AskToEndSession(QStringLiteral("Exit"),
                           QStringLiteral("Disconnect from %1 and exit?").arg(PeerName()),
                           QMessageBox::No, std::move(then));
}

QString LiveController::PeerName() const {
    return session_ ? session_->Peer() : QString();
}

bool LiveController::AskToEndSession(const QString& title, const QString& text,
                                     QMessageBox::StandardButton preferred,
                                     std::function<void()> then) {
    if (!session_) {
        return true;
    }
    // One question at a time: a second command while it is open is not queued behind it.
    if (question_) {
        question_->raise();
        return false;
    }
    auto* box = new QMessageBox(QMessageBox::Question, title, text,
                                QMessageBox::Yes | QMessageBox::No, &window_);
    box->setDefaultButton(preferred);
    box->setAttribute(Qt::WA_DeleteOnClose);
    question_ = box;
    connect(box, &QDialog::finished, this, [this, box, then = std::move(then)](int) {
        if (box->clickedButton() != box->button(QMessageBox::Yes)) {
            return;
        }
        // The session may have ended by itself meanwhile; the command goes on either way.
        Disconnect();
        if (then) {
            then();
        }
    });
    box->open();
    return false;
}

void LiveController::SessionDecoded() {
    const std::uint64_t received = session_->ReceivedFrames();
    if (received != framesCounted_) {
        const auto now = clock_();
        framesCounted_ = received;
        lastFrameAt_ = now;
        frameSeen_ = true;
        // One count a second is enough for a rate over a minute.
        if (!frameCounts_.empty() && now - frameCounts_.back().first < std::chrono::seconds(1)) {
            frameCounts_.back().second = received;
        } else {
            frameCounts_.emplace_back(now, received);
        }
    }
    ShowGrowingRecordsSoon();
}

QString LiveController::HealthText(bool& warning, QString& shortText, QString& compactText) const {
    const auto now = clock_();
    // The frames of the last minute: the count now less the last count from before it.
    std::uint64_t before = 0;
    for (const auto& [when, count] : frameCounts_) {
        if (now - when < kRateWindow) {
            break;
        }
        before = count;
    }
    const std::uint64_t rate = framesCounted_ - before;
    QString text;
    if (frameSeen_) {
        const qint64 quiet = WholeSeconds(now - lastFrameAt_);
        warning = quiet > kQuietWarningSeconds;
        text = QStringLiteral("last frame %1 s ago").arg(quiet);
        shortText = QStringLiteral("%1/min, %2 s ago").arg(rate).arg(quiet);
        compactText = QStringLiteral("%1 s ago").arg(quiet);
    } else {
        warning = WholeSeconds(now - connectedAt_) > kQuietWarningSeconds;
        text = QStringLiteral("no frame yet");
        shortText = QStringLiteral("No frame yet");
        compactText = QStringLiteral("No frame");
    }
    return text + QStringLiteral(", %1 frames/min").arg(rate);
}

void LiveController::ShowSessionStatus() {
    if (!session_) {
        return;
    }
    // The places of the archive and of a limit event, whatever the link does meanwhile.
    ShowArchive();
    ShowLimitEvent();
    if (!session_->LogError().isEmpty()) {
        // Until Disconnect: the records shown stopped where the log did.
        SetLiveStatus(QStringLiteral("The capture log could not be written: %1 - nothing more "
                                     "is decoded (%2 records)")
                          .arg(session_->LogError())
                          .arg(session_->Records()),
                      true);
        return;
    }
    if (!session_->Link().IsConnected()) {
        return;  // connecting or retrying: said by the link's signals
    }
    // Frames older than the window no longer count.
    const auto now = clock_();
    while (frameCounts_.size() > 1 && now - frameCounts_[1].first >= kRateWindow) {
        frameCounts_.pop_front();
    }
    bool warning = false;
    QString shortHealth;
    QString compactHealth;
    const QString health = HealthText(warning, shortHealth, compactHealth);
    // The link's health, the archive, sharing and a limit event have places of their own, which
    // no message covers; the line says the counts and the log.
    linkPlace_->Show(shortHealth,
                     QStringLiteral("Connected to %1 - %2\nCapture log: %3")
                         .arg(session_->Peer(), health, QDir::toNativeSeparators(logPath_)),
                     warning ? StatusPlace::Look::Warning : StatusPlace::Look::Plain,
                     compactHealth);
    SetLiveStatus(QStringLiteral("Connected to %1 - %2 frames, %3 records, %4 rejected - %5")
                      .arg(session_->Peer())
                      .arg(session_->ReceivedFrames())
                      .arg(session_->Records())
                      .arg(session_->RejectedFrames())
                      .arg(QFileInfo(logPath_).fileName()));
}

void LiveController::ShowArchive() {
    const auto* writer = session_ ? session_->findChild<live::ArchiveWriter*>() : nullptr;
    if (writer == nullptr) {
        archivePlace_->Clear();
        return;
    }
    // A write that waits past the limit counts as failed until it returns: what it holds and
    // what queues behind it may never arrive.
    if (writer->Stalled()) {
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(writer->Waiting()).count();
        archivePlace_->Show(
            QStringLiteral("Archive failed"),
            QStringLiteral("The archive has not answered for %1 s; %2 frames of this pass wait "
                           "(the capture log goes on)\nArchive: %3")
                .arg(seconds)
                .arg(writer->FramesAdded() -
                     std::min(writer->FramesWritten(), writer->FramesAdded()))
                .arg(archiveName_),
            StatusPlace::Look::Warning, QStringLiteral("Archive!"));
        return;
    }
    // A failure stays until a write succeeds again.
    if (const QString error = writer->Error(); !error.isEmpty()) {
        archivePlace_->Show(QStringLiteral("Archive failed"),
                            error + QStringLiteral("\nArchive: ") + archiveName_,
                            StatusPlace::Look::Warning, QStringLiteral("Archive!"));
        return;
    }
    archivePlace_->Show(QStringLiteral("Archived %1").arg(writer->FramesWritten()),
                        QStringLiteral("%1 frames of this pass written into the archive %2")
                            .arg(writer->FramesWritten())
                            .arg(archiveName_),
                        StatusPlace::Look::Plain, QStringLiteral("Archive"));
}

void LiveController::ShowSharing(const QString& senderText) {
    if (!sidsSender_ || !session_) {
        sharingPlace_->Clear();
        return;
    }
    if (!senderText.isEmpty()) {
        sidsStatus_ = senderText;
    }
    const share::SenderCounts now = sidsSender_->Counts();
    const std::uint64_t sent = now.sent - sharedBefore_.sent;
    const std::uint64_t refused = now.refused - sharedBefore_.refused;
    const std::uint64_t lost =
        (now.failed - sharedBefore_.failed) + (now.dropped - sharedBefore_.dropped);
    // The sender's own words are the long text; a refusal or a loss stays in view until the
    // session ends, a server that does not answer until a frame goes through again.
    const bool retrying = !sidsSender_->State().trouble.isEmpty();
    QString text = QStringLiteral("SiDS %1 sent").arg(sent);
    if (refused > 0) {
        text = QStringLiteral("SiDS %1 refused").arg(refused);
    } else if (lost > 0) {
        text = QStringLiteral("SiDS %1 lost").arg(lost);
    } else if (retrying) {
        text = QStringLiteral("SiDS retrying");
    }
    const QString details =
        (sidsStatus_.isEmpty()
             ? QStringLiteral("Sharing with the SiDS server %1").arg(sidsSender_->Server())
             : sidsStatus_) +
        QStringLiteral("\nThis pass: %1 sent, %2 refused, %3 lost, %4 waiting")
            .arg(sent)
            .arg(refused)
            .arg(lost)
            .arg(now.pending);
    const bool wrong = refused > 0 || lost > 0 || retrying;
    sharingPlace_->Show(text, details,
                        wrong ? StatusPlace::Look::Warning : StatusPlace::Look::Plain,
                        wrong ? QStringLiteral("SiDS!") : QStringLiteral("SiDS"));
}

void LiveController::ShowLimitEvent() {
    const decoding::LimitEvent* newest = parts_.timeline.NewestOpen();
    if (newest == nullptr) {
        limitsPlace_->Clear();
        return;
    }
    // "Batt Volt red-low" of "Batt Volt red-low since 08:31:02 UTC".
    const QString since = NewestEventText(parts_.timeline);
    const qsizetype cut = since.indexOf(QStringLiteral(" since "));
    limitsPlace_->Show(cut > 0 ? since.left(cut) : since,
                       since + QStringLiteral("\nView -> Limit events lists them all"),
                       StatusPlace::Look::Warning, QStringLiteral("Limit!"));
}

void LiveController::SetLiveStatus(const QString& text, bool warning) {
    QString details;
    if (session_) {
        details = QStringLiteral("Capture log: ") + QDir::toNativeSeparators(logPath_);
    } else if (IsFollowing()) {
        details = QStringLiteral("Followed file: ") + QDir::toNativeSeparators(follower_->Path());
    }
    // The session's texts say the most important first; a followed file's path is cut in the
    // middle like other paths.
    elements_.statusLine->ShowStanding(text,
                                  warning ? StatusLine::Look::Warning : StatusLine::Look::Plain,
                                  details, session_ ? Qt::ElideRight : Qt::ElideMiddle);
}

void LiveController::ShowGrowingRecordsSoon() {
    refresh_.MarkDue(growingView_);
}

void LiveController::ShowGrowingRecords() {
    // Also when called directly: what was due is shown now.
    refresh_.Cancel(growingView_);
    parts_.timeline.CatchUp();  // before the status, which names the newest limit event
    if (session_) {
        ShowSessionStatus();
    } else {
        ShowFollowingStatus();
    }
    const std::size_t count = RecordsShown();
    loads_.TakeFrames();  // those of the records counted, and perhaps a few more
    QScrollBar* scroll = elements_.recordScroll;
    // At the last record (or before the first) the view moves on with the newest record.
    const bool atNewest = !scroll->isEnabled() || scroll->value() >= scroll->maximum();
    hexLog_.ShowStoredRecords();
    {
        const QSignalBlocker block(scroll);
        scroll->setRange(1, static_cast<int>(std::clamp<std::size_t>(count, 1, INT_MAX)));
        scroll->setEnabled(count > 0);
        if (atNewest) {
            scroll->setValue(scroll->maximum());
        }
    }
    if (count > 0) {
        if (atNewest) {
            view_.showRecordAtPosition();
        } else {
            view_.showCounter(scroll->value(), count);
        }
    }
    ChartFollow();
    if (chart_.Behind() && !refresh_.IsDue(chartCatchUp_)) {
        // What the chart's rate limit left behind, once that limit has passed.
        refresh_.MarkDueIn(chartCatchUp_, 250);
    }
}

bool LiveController::IsFollowing() const {
    return follower_ && follower_->IsFollowing();
}

void LiveController::SetFollowLastFile(bool on) {
    {
        const QSignalBlocker block(elements_.followAction);
        elements_.followAction->setChecked(on);
    }
    if (on) {
        StartFollowing();
    } else if (IsFollowing()) {
        // Bytes read already still go to the loader.
        const QString path = QDir::toNativeSeparators(follower_->Path());
        follower_->Stop();
        view_.setStatus(QStringLiteral("Stopped following %1").arg(path));
    }
}

void LiveController::StartFollowing() {
    if (!elements_.followAction->isChecked() || session_ || loads_.Running() ||
        loads_.LastReadPath().isEmpty()) {
        return;
    }
    if (!follower_) {
        follower_ = std::make_unique<live::FileFollower>();
        // The bytes are decoded off this thread; those that come while the decoder is busy
        // wait here and go next.
        connect(follower_.get(), &live::FileFollower::Appended, this,
                [this](const QByteArray& bytes) {
                    followedBytes_ += bytes;
                    DecodeFollowedBytes();
                });
        connect(follower_.get(), &live::FileFollower::Refused, this, [this](const QString& why) {
            const QString path = QDir::toNativeSeparators(loads_.LastReadPath());
            SetFollowLastFile(false);
            view_.setStatus(QStringLiteral("Follow last file stopped: %1 is %2").arg(path, why));
        });
        connect(follower_.get(), &live::FileFollower::Restarted, this, [this] {
            // Shrunk or replaced: the load is done again, and following goes on after it.
            follower_->Stop();
            QTimer::singleShot(0, this, [this] { view_.reloadChoice(); });
        });
    }
    follower_->Follow(loads_.LastReadPath(), static_cast<qint64>(loads_.LastFileBytes()));
    // The load's own last words (a failure, "no records") stay; a plain end says it follows.
    if (elements_.statusLine->text() == loads_.LastReadPath() ||
        elements_.statusLine->text() == QDir::toNativeSeparators(loads_.LastReadPath())) {
        ShowFollowingStatus();
    }
    follower_->Check();
}

void LiveController::ShowFollowingStatus() {
    if (!IsFollowing()) {
        return;
    }
    SetLiveStatus(QStringLiteral("Following %1 - %2 records")
                      .arg(QDir::toNativeSeparators(follower_->Path()))
                      .arg(RecordsShown()));
}

void LiveController::DecodeFollowedBytes() {
    if (followedBytes_.isEmpty() || loads_.Busy()) {
        return;
    }
    if (loads_.Continue(followedBytes_)) {
        followedBytes_.clear();
    }
}

void LiveController::StopFollowing() {
    if (follower_) {
        follower_->Stop();
    }
    followedBytes_.clear();
}

}  // namespace veltara::ui
