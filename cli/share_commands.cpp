#include "cli/share_commands.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <string_view>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

#include "loading/startup_config.h"
#include "share/frame_tap.h"
#include "share/sids_form.h"
#include "share/sids_sender.h"
#include "share/sids_settings.h"

namespace veltara::cli {

namespace {

// Frames in flight and queued when share tops up the sender: well inside the sender's bound.
constexpr std::size_t kShareBatch = 1000;
// listen --share waits this long at its end for the frames still queued.
constexpr int kLiveDrainMs = 10000;
// How often share's progress line is redrawn on a terminal, and written to anything else.
constexpr int kTerminalProgressMs = 100;
constexpr int kLogProgressMs = 2000;

void Say(const QString& text) {
    std::fprintf(stderr, "veltara-tlm: %s\n", text.toLocal8Bit().constData());
}

bool StderrIsTerminal() {
#if defined(Q_OS_UNIX)
    return isatty(STDERR_FILENO) != 0;
#else
    return false;
#endif
}

// The event loop's application, made once; QCoreApplication keeps a reference to argc.
class Application {
  public:
    Application(int argc, const char* const* argv) : argc_(argc) {
        if (QCoreApplication::instance() == nullptr) {
            app_ = std::make_unique<QCoreApplication>(argc_, const_cast<char**>(argv));
        }
    }

  private:
    int argc_;
    std::unique_ptr<QCoreApplication> app_;
};

// conf.ini as the window reads it, then the options; nullopt with the problems said.
std::optional<share::SidsSettings> SettingsFor(const ShareOptions& options) {
    const loading::StartupConfig config = loading::ReadStartupConfig(
        loading::StandardConfigLocations(QCoreApplication::applicationDirPath()));
    if (!config.warning.isEmpty()) {
        Say(config.warning);
    }
    share::SidsSettingsText text{config.sidsUrl, config.callsign, config.latitude, config.longitude,
                                 config.noradId};
    const auto take = [](QString& into, const std::optional<std::string>& option) {
        if (option) {
            into = QString::fromStdString(*option);
        }
    };
    take(text.url, options.url);
    take(text.callsign, options.callsign);
    take(text.latitude, options.latitude);
    take(text.longitude, options.longitude);
    take(text.noradId, options.norad);
    if (text.url.isEmpty()) {
        Say(QStringLiteral("no SiDS server: set SIDS_URL in conf.ini or give --url"));
        return std::nullopt;
    }
    QStringList problems;
    auto settings = share::CheckSidsSettings(text, problems);
    if (!settings) {
        const QString where = config.configPath.isEmpty()
                                  ? QStringLiteral("no conf.ini found")
                                  : QStringLiteral("conf.ini: %1").arg(config.configPath);
        Say(QStringLiteral("nothing is sent: %1 (%2)")
                .arg(problems.join(QStringLiteral("; ")), where));
    }
    return settings;
}

// Lines on stderr with, under them, a progress line: on a terminal it is redrawn in place and
// a line said meanwhile takes its place first; elsewhere it is a line of its own, written as
// the count moves on, every few seconds at most.
class StderrLines {
  public:
    explicit StderrLines(bool terminal) : terminal_(terminal) {}

    void Say(const QString& text) {
        Clear();
        veltara::cli::Say(text);
        Draw();
    }

    void Progress(const QString& text) {
        if (text == progress_) {
            return;
        }
        progress_ = text;
        if (terminal_) {
            Clear();
            Draw();
        } else {
            veltara::cli::Say(text);
        }
    }

    // The progress line is done with: the terminal's cursor goes below it.
    void End() {
        if (terminal_ && shownWidth_ > 0) {
            std::fputs("\n", stderr);
            std::fflush(stderr);
        }
        shownWidth_ = 0;
        progress_.clear();
    }

  private:
    void Clear() {
        if (shownWidth_ > 0) {
            std::fprintf(stderr, "\r%*s\r", shownWidth_, "");
            shownWidth_ = 0;
        }
    }
    void Draw() {
        if (terminal_ && !progress_.isEmpty()) {
            const QByteArray line = progress_.toLocal8Bit();
            std::fputs(line.constData(), stderr);
            std::fflush(stderr);
            shownWidth_ = static_cast<int>(line.size());
        }
    }

    bool terminal_;
    QString progress_;
    int shownWidth_ = 0;  // of the progress line on the terminal; 0 when none is there
};

// Says on stderr what the sender says once: refusals of a new kind, a new trouble, its end.
void SayWhatTheSenderSays(share::SidsSender& sender, std::function<void(const QString&)> say) {
    QObject::connect(&sender, &share::SidsSender::Said, std::move(say));
}

// A frame of the pass with its reception time, kept until the whole pass is read.
struct TimedFrame {
    std::vector<std::uint8_t> ax25;
    qint64 millisecondsUtc = 0;
};

class LiveSharingSession final : public LiveSharing {
  public:
    LiveSharingSession(int argc, const char* const* argv) : app_(argc, argv) {}

    bool Start(const ShareOptions& options) {
        const auto settings = SettingsFor(options);
        if (!settings) {
            return false;
        }
        sender_ = std::make_unique<share::SidsSender>(*settings);
        SayWhatTheSenderSays(*sender_, [](const QString& line) { Say(line); });
        Say(QStringLiteral("sharing with %1").arg(share::ShownUrl(settings->url)));
        return true;
    }

    decoding::CaptureDecoder::Hooks Wrap(decoding::CaptureDecoder::Hooks hooks) override {
        return share::ShareLiveFrames(std::move(hooks), *sender_);
    }

    ~LiveSharingSession() override {
        if (!sender_) {
            return;  // Start found no server: nothing was shared
        }
        QEventLoop wait;
        QTimer::singleShot(kLiveDrainMs, &wait, &QEventLoop::quit);
        QObject::connect(sender_.get(), &share::SidsSender::Idle, &wait, &QEventLoop::quit);
        if (sender_->Counts().pending > 0) {
            wait.exec();
        }
        const share::SenderCounts c = sender_->Counts();
        Say(QStringLiteral("shared with %1: %2 sent, %3 refused, %4 failed, %5 dropped, %6 unsent")
                .arg(sender_->Server())
                .arg(c.sent)
                .arg(c.refused)
                .arg(c.failed)
                .arg(c.dropped)
                .arg(c.pending));
    }

  private:
    Application app_;
    std::unique_ptr<share::SidsSender> sender_;
};

}  // namespace

int RunShare(const std::vector<std::string>& captures, int argc, const char* const* argv,
             const ShareOptions& options) {
    Application app(argc, argv);
    const auto settings = SettingsFor(options);
    if (!settings) {
        return 2;
    }

    // The pass is read first: the frames and their times, in the order heard.
    int exitCode = 0;
    std::vector<TimedFrame> frames;
    std::uint64_t skipped = 0;
    {
        const auto hooks = share::TapFrames(
            {}, [&](std::span<const std::uint8_t> ax25, std::optional<qint64> millisecondsUtc) {
                if (millisecondsUtc) {
                    frames.push_back({{ax25.begin(), ax25.end()}, *millisecondsUtc});
                } else {
                    ++skipped;
                }
            });
        // Records are not what share is after; a sink that keeps none.
        struct NoSink final : decoding::RecordSink {
            void StoreRecord(std::string_view, std::span<const std::uint8_t>) override {}
        } sink;
        decoding::CaptureDecoder decoder(sink, hooks);
        for (const std::string& path : captures) {
            const auto result = decoder.DecodeCaptureFile(path);
            if (!result.opened || !result.error.empty()) {
                Say(QStringLiteral("cannot read %1: %2")
                        .arg(QString::fromStdString(path), QString::fromStdString(result.error)));
                exitCode = 1;
            }
        }
    }

    share::SenderOptions senderOptions;
    senderOptions.maxAttempts = 5;
    senderOptions.failRestWithFrame = true;
    share::SidsSender sender(*settings, senderOptions);
    StderrLines lines(StderrIsTerminal());
    SayWhatTheSenderSays(sender, [&lines](const QString& line) { lines.Say(line); });
    std::size_t next = 0;
    std::uint64_t notTried = 0;  // behind a frame that failed
    QEventLoop loop;
    const auto topUp = [&] {
        if (sender.Counts().failed > 0) {
            notTried += frames.size() - next;
            next = frames.size();
        }
        while (next < frames.size() && sender.Counts().pending < kShareBatch) {
            sender.Enqueue(frames[next].ax25, frames[next].millisecondsUtc);
            ++next;
        }
    };
    const auto showProgress = [&] {
        const share::SenderCounts c = sender.Counts();
        lines.Progress(QStringLiteral("sharing: %1 of %2 frames answered")
                           .arg(c.sent + c.refused + c.failed)
                           .arg(frames.size()));
    };
    // On a terminal the line follows the count closely; a log gets a line every few seconds.
    QTimer progressTimer;
    progressTimer.setInterval(StderrIsTerminal() ? kTerminalProgressMs : kLogProgressMs);
    QObject::connect(&progressTimer, &QTimer::timeout, showProgress);
    QObject::connect(&sender, &share::SidsSender::Progress, topUp);
    QObject::connect(&sender, &share::SidsSender::Idle, [&] {
        topUp();
        if (next >= frames.size() && sender.Counts().pending == 0) {
            loop.quit();
        }
    });
    Say(QStringLiteral("sharing %1 frames with %2")
            .arg(frames.size())
            .arg(share::ShownUrl(settings->url)));
    if (!frames.empty()) {
        topUp();
        progressTimer.start();
        loop.exec();
        progressTimer.stop();
        if (StderrIsTerminal()) {
            showProgress();  // the final count stays on the screen
        }
    }
    lines.End();
    const share::SenderCounts c = sender.Counts();
    std::printf(
        "SiDS server: %s\n  frames:   %zu\n  sent:     %llu\n  refused:  %llu\n"
        "  failed:   %llu\n  skipped:  %llu (no time stamp)\n",
        share::ShownUrl(settings->url).toLocal8Bit().constData(), frames.size(),
        static_cast<unsigned long long>(c.sent), static_cast<unsigned long long>(c.refused),
        static_cast<unsigned long long>(c.failed + notTried),
        static_cast<unsigned long long>(skipped));
    std::fflush(stdout);
    if (c.refused > 0 || c.failed > 0) {
        exitCode = 1;
    }
    return exitCode;
}

std::unique_ptr<LiveSharing> StartLiveSharing(int argc, const char* const* argv,
                                              const ShareOptions& options) {
    auto session = std::make_unique<LiveSharingSession>(argc, argv);
    if (!session->Start(options)) {
        return nullptr;
    }
    return session;
}

}  // namespace veltara::cli
