// The window during a live pass (File -> "Connect to TNC...") and while it follows a capture
// that another program is writing (File -> "Follow last file"). Both decode into the window's
// store through the same decoder as a file, and the view follows the newest record while the
// scroll bar is at the last one.
#include <QAction>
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
#include <chrono>
#include <climits>
#include <span>

#include "live/archive_writer.h"
#include "live/capture_log.h"
#include "live/file_follower.h"
#include "live/live_session.h"
#include "share/frame_tap.h"
#include "ui/archive_loads.h"
#include "ui/chart_column.h"
#include "ui/form1.h"
#include "ui/hex_log_model.h"
#include "ui/load_controller.h"
#include "ui/status_line.h"

namespace veltara::ui {

namespace {

constexpr auto kHostKey = "live/host";
constexpr auto kPortKey = "live/port";
constexpr auto kDefaultHost = "127.0.0.1";
constexpr int kDefaultPort = 8001;  // Dire Wolf's KISS port
// A message such as "... has been written" stays this long before the live status returns.
constexpr qint64 kMessageHoldMs = 3000;
// The view shows new records at most this often: well within what the eye follows, and a
// fiftieth of the work at a thousand frames a second.
constexpr qint64 kGrowingViewMs = 20;

}  // namespace

bool Form1::IsFollowing() const {
    return follower_ && follower_->IsFollowing();
}

void Form1::ConnectToTnc() {
    if (load_->Running()) {
        return;
    }
    QSettings settings;
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Connect to TNC"));
    auto* host = new QLineEdit(settings.value(kHostKey, kDefaultHost).toString(), &dialog);
    host->setObjectName(QStringLiteral("TncHost"));
    auto* port = new QSpinBox(&dialog);
    port->setObjectName(QStringLiteral("TncPort"));
    port->setRange(1, 65535);
    port->setValue(settings.value(kPortKey, kDefaultPort).toInt());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* form = new QFormLayout(&dialog);
    form->addRow(QStringLiteral("Host:"), host);
    form->addRow(QStringLiteral("Port:"), port);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted || host->text().trimmed().isEmpty()) {
        return;
    }
    settings.setValue(kHostKey, host->text().trimmed());
    settings.setValue(kPortKey, port->value());
    ConnectTo(host->text().trimmed(), static_cast<quint16>(port->value()));
}

void Form1::ConnectTo(const QString& host, quint16 port) {
    if (load_->Running() || IsExporting()) {
        return;
    }
    Disconnect();
    StopFollowing();
    // The session decodes into the store on this thread: the followed file's bytes that are
    // still being decoded on the loader's thread come first.
    followedBytes_.clear();
    load_->StopAndWait();

    // The log is named by the time of connection, in the folder of conf.ini's LOG_PATH.
    const QString name = live::CaptureLog::FileNameFor(QDateTime::currentDateTimeUtc());
    const QString logPath = QDir::toNativeSeparators(logDirectory_ + name);
    QDir().mkpath(QFileInfo(logPath).absolutePath());

    decoding::CaptureDecoder::Hooks hooks;
    hooks.OnFrame = [this](const decoding::FrameEvent& event) {
        if (load_->FramesKept()) {  // View -> "Show all frames" at the start of the session
            frames_.Add(event, store_.RecordCount());
        }
    };
    if (sidsSender_) {  // every frame heard goes to the SiDS server as well
        hooks = share::ShareLiveFrames(std::move(hooks), *sidsSender_);
    }
    // With an archive named, what the session receives goes into it as well.
    std::unique_ptr<live::ArchiveWriter> archiveWriter = archive_->LiveWriter(host, port);
    if (archiveWriter) {
        hooks = live::ArchiveLiveFrames(std::move(hooks), *archiveWriter);
    }
    live_ = std::make_unique<live::LiveSession>(store_, std::move(hooks));
    if (archiveWriter) {  // a child of the session: it goes after the session's decoder
        connect(archiveWriter.get(), &live::ArchiveWriter::Failed, this, &Form1::SetStatus);
        archiveWriter.release()->setParent(live_.get());
    }
    archive_->Forget();
    live_->Link().SetIdleLimit(std::chrono::seconds(linkIdleLimitSeconds_));
    liveStarted_ = false;
    connect(live_.get(), &live::LiveSession::Connected, this, [this] {
        if (!liveStarted_) {
            // A new load, as Open starts one: the view of the previous one goes now.
            liveStarted_ = true;
            load_->ClearView(elements_.showAllFrames->isChecked());
            load_->ForgetLastRead();  // the store no longer holds that file's records
            store_.ResetStore();
            SetLoading(false);
            currentInputPath_ = live_->LogPath();
            choice_.Replace({currentInputPath_});
            // Ticking it would decode the log again under the session.
            elements_.showAllFrames->setEnabled(false);
        }
        ShowConnectedStatus();
    });
    connect(
        live_.get(), &live::LiveSession::ConnectionLost, this,
        [this](int seconds, const QString& reason) {
            QString text =
                QStringLiteral("Connection lost (%1) - retrying in %2 s").arg(reason).arg(seconds);
            if (!live_->LogError().isEmpty()) {
                text += QStringLiteral("; the capture log failed: %1").arg(live_->LogError());
            }
            SetLiveStatus(text);
        });
    connect(live_.get(), &live::LiveSession::ConnectFailed, this, [this](const QString& error) {
        // Disconnect writes its own summary; the reason is what the user needs to see.
        const QString text = QStringLiteral("Cannot connect to %1: %2").arg(live_->Peer(), error);
        Disconnect();
        SetStatus(text);
    });
    // The path is kept here: the log may fail as it is closed, when the session no longer
    // names it.
    connect(
        live_.get(), &live::LiveSession::LogFailed, this, [this, logPath](const QString& error) {
            SetStatus(
                QStringLiteral("The capture log %1 could not be written: %2").arg(logPath, error));
        });
    connect(live_.get(), &live::LiveSession::FramesDropped, this, [this](quint64 total) {
        SetStatus(QStringLiteral("Dropped a frame of more than 1 MiB from %1 (%2 so far)")
                      .arg(live_->Peer())
                      .arg(total));
    });
    connect(live_.get(), &live::LiveSession::Decoded, this, &Form1::ShowGrowingRecordsSoon);

    QString error;
    if (!live_->Start(host, port, logPath, error)) {
        live_.reset();
        SetStatus(
            QStringLiteral("The capture log %1 could not be written: %2").arg(logPath, error));
        QMessageBox::warning(
            this, QStringLiteral("Error"),
            QStringLiteral("The capture log %1 could not be written: %2").arg(logPath, error));
        return;
    }
    elements_.MenuFileDisconnect->setEnabled(true);
    SetLiveStatus(QStringLiteral("Connecting to %1").arg(live_->Peer()));
}

void Form1::Disconnect() {
    if (!live_) {
        return;
    }
    if (growingView_.isActive()) {
        ShowGrowingRecords();
    }
    // The summary goes first: stopping closes the log, and a log that could not be written
    // to the end says so over it.
    QString summary = QStringLiteral("Disconnected from %1 - %2 frames, %3 records")
                          .arg(live_->Peer())
                          .arg(live_->ReceivedFrames())
                          .arg(live_->Records());
    if (!live_->LogError().isEmpty()) {
        summary += QStringLiteral("; the capture log failed: %1").arg(live_->LogError());
    }
    elements_.Text4->SetText(summary);
    live_->Stop();
    // The session goes after its signal handlers have returned.
    live_.release()->deleteLater();
    elements_.MenuFileDisconnect->setEnabled(false);
    elements_.showAllFrames->setEnabled(!load_->Running());
    chartColumn_->Update(selectedField_, elements_.Check1->isChecked(),
                         ChartColumn::Redraw::IfBehind);
}

void Form1::ShowConnectedStatus() {
    if (!live_) {
        return;
    }
    if (!live_->LogError().isEmpty()) {
        // Until Disconnect: the records shown stopped where the log did.
        SetLiveStatus(QStringLiteral("The capture log could not be written: %1 - nothing more "
                                     "is decoded (%2 records)")
                          .arg(live_->LogError())
                          .arg(live_->Records()));
        return;
    }
    const auto* archiveWriter = live_->findChild<live::ArchiveWriter*>();
    const QString archiveError = archiveWriter ? archiveWriter->Error() : QString();
    SetLiveStatus(QStringLiteral("Connected to %1 - %2 frames, %3 records")
                      .arg(live_->Peer())
                      .arg(live_->ReceivedFrames())
                      .arg(live_->Records()) +
                  (sidsStatus_.isEmpty() ? QString() : QStringLiteral(" - ") + sidsStatus_) +
                  (archiveError.isEmpty() ? QString() : QStringLiteral(" - ") + archiveError));
}

void Form1::SetLiveStatus(const QString& text) {
    if (statusShown_.isValid() && statusShown_.elapsed() < kMessageHoldMs) {
        return;
    }
    elements_.Text4->SetText(text);
}

bool Form1::EndLiveSessionFirst(const QString& title) {
    if (!live_) {
        return true;
    }
    const auto answer = QMessageBox::question(
        this, title, QStringLiteral("Disconnect from %1 first?").arg(live_->Peer()),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer != QMessageBox::Yes) {
        return false;
    }
    Disconnect();
    return true;
}

void Form1::ShowGrowingRecordsSoon() {
    if (growingView_.isActive()) {
        return;
    }
    const qint64 since = grownShown_.isValid() ? grownShown_.elapsed() : kGrowingViewMs;
    if (since >= kGrowingViewMs) {
        ShowGrowingRecords();
    } else {
        growingView_.start(static_cast<int>(kGrowingViewMs - since));
    }
}

void Form1::ShowGrowingRecords() {
    growingView_.stop();
    grownShown_.start();
    ShowConnectedStatus();
    const std::size_t count = RecordsShown();
    QScrollBar* scroll = elements_.HScroll1;
    // At the last record (or before the first) the view moves on with the newest record.
    const bool atNewest = !scroll->isEnabled() || scroll->value() >= scroll->maximum();
    hexLog_->ShowStoredRecords();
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
            ShowRecordAtScrollPosition();
        } else {
            ShowRecordCounter(scroll->value(), count);
        }
    }
    chartColumn_->Update(selectedField_, elements_.Check1->isChecked(),
                         ChartColumn::Redraw::WhenDue);
    if (chartColumn_->Behind() && !chartCatchUp_.isActive()) {
        chartCatchUp_.start();
    }
}

void Form1::SetFollowLastFile(bool on) {
    {
        const QSignalBlocker block(elements_.MenuFileFollow);
        elements_.MenuFileFollow->setChecked(on);
    }
    if (on) {
        StartFollowing();
    } else {
        StopFollowing();
    }
}

void Form1::StartFollowing() {
    if (!elements_.MenuFileFollow->isChecked() || live_ || load_->Running() ||
        load_->LastReadPath().isEmpty()) {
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
            const QString path = QDir::toNativeSeparators(load_->LastReadPath());
            SetFollowLastFile(false);
            SetStatus(QStringLiteral("Follow last file stopped: %1 is %2").arg(path, why));
        });
        connect(load_.get(), &LoadController::Continued, this, [this] {
            ShowGrowingRecordsSoon();
            DecodeFollowedBytes();
        });
        connect(follower_.get(), &live::FileFollower::Restarted, this, [this] {
            // Shrunk or replaced: the load is done again, and following goes on after it.
            follower_->Stop();
            QTimer::singleShot(0, this, [this] { DecodeList(choice_.Items()); });
        });
    }
    follower_->Follow(load_->LastReadPath(), static_cast<qint64>(load_->LastFileBytes()));
    follower_->Check();
}

void Form1::DecodeFollowedBytes() {
    if (followedBytes_.isEmpty() || load_->Busy()) {
        return;
    }
    if (load_->Continue(followedBytes_)) {
        followedBytes_.clear();
    }
}

void Form1::StopFollowing() {
    if (follower_) {
        follower_->Stop();
    }
}

}  // namespace veltara::ui
