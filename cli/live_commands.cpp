/*
 * Runs the two commands that keep reading until stopped. Listen decodes frames received over a
 * live connection, also storing them in an archive when one is named, and Follow decodes the bytes
 * appended to a growing file. Both build an EventLoop, which creates the Qt application if none
 * exists and polls for a stop request, then connect the session's or follower's signals to stderr
 * messages and exit codes before running the loop. A signal that means the command cannot go on
 * sets exitCode to 1 and leaves the loop. The output is flushed after each decoded chunk so
 * results appear as they arrive.
 */
#include "cli/live_commands.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <QCoreApplication>
#include <QString>
#include <QTimer>

#include "cli/stop_signal.h"
#include "cli/tlm_commands.h"
#include "live/archive_writer.h"
#include "live/file_follower.h"
#include "live/live_pipeline.h"
#include "live/live_session.h"

namespace veltara::cli {

namespace {

// A stop request is noticed within about 0.1 s.
constexpr int kSignalPollMs = 100;

// Host names and paths come from the operator and the file system: escaped as every message.
void Say(const QString& text) {
    const std::string shown = TerminalText(text.toLocal8Bit().toStdString());
    // %.*s takes its length from shown, so the text needs no terminator.
    std::fprintf(stderr, "veltara-tlm: %.*s\n", static_cast<int>(shown.size()), shown.data());
}

// The paths as the system gave them, not as QString would re-encode them.
QString PathText(const std::string& path) {
    return QString::fromLocal8Bit(path);
}

// A word of a command line that a POSIX shell takes as it is shown.
std::string ShellWord(const std::string& word) {
    // An empty word is never plain, so it comes out as '' and still counts as one word.
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
               std::string_view("_./:=@%+,-").find(c) != std::string_view::npos;
    });
    if (plain) {
        return word;
    }
    std::string quoted(1, '\'');
    for (const char c : word) {
        if (c == '\'') {
            // A single quote closes the quoting, adds an escaped quote and reopens it: it's
            // becomes 'it'\''s'.
            quoted.append("'\\''");
        } else {
            quoted.push_back(c);
        }
    }
    quoted.push_back('\'');
    return quoted;
}

// What the archive of a listen lacks of the frames it was given, said at the end with the
// command that brings them in from the log; false when it lacks nothing. A write that has not
// returned within the writer's end wait (a locked file, a server that does not answer) counts
// as failed: whatever it would still store, the operator has to know now.
bool SayWhatTheArchiveLacks(live::ArchiveWriter& archive, const ListenTarget& target) {
    const bool answered = archive.Flush(live::ArchiveWriter::kEndWait);
    const std::uint64_t added = archive.FramesAdded();
    // Clamping written to added keeps added - written from wrapping below zero.
    const std::uint64_t written = std::min(archive.FramesWritten(), added);
    if (answered && written == added) {
        return false;
    }
    QString text;
    // The timeout prefix is added only when the flush did not come back in time.
    if (!answered) {
        text =
            QStringLiteral("the archive did not answer within %1 s: ")
                .arg(std::chrono::duration_cast<std::chrono::seconds>(live::ArchiveWriter::kEndWait)
                         .count());
    }
    // Without a capture log there is no command to suggest, only the count.
    if (target.log.empty()) {
        Say(text + QStringLiteral("the archive lacks %1 of the %2 frames received, and no "
                                  "capture log keeps them")
                       .arg(added - written)
                       .arg(added));
        return true;
    }
    // This gives a line such as veltara-tlm import --archive 'my archive' --station X log.cap,
    // with each word quoted only when needed.
    std::string command("veltara-tlm import --archive ");
    command.append(ShellWord(target.archive));
    if (!target.station.empty()) {
        command.append(" --station ").append(ShellWord(target.station));
    }
    command.append(" ").append(ShellWord(target.log));
    Say(text + QStringLiteral("the archive lacks %1 of the %2 frames of the capture log %3; "
                              "`%4` brings them in")
                   .arg(added - written)
                   .arg(added)
                   .arg(PathText(target.log), PathText(command)));
    return true;
}

// The event loop of a command that runs until stopped; a second one reuses the first.
class EventLoop {
  public:
    // argc_ is a member because QCoreApplication keeps a reference to the argc it is given, so
    // that value must live as long as the application.
    EventLoop(int argc, const char* const* argv) : argc_(argc) {
        // A second EventLoop in the same process reuses the existing application instead of
        // creating another.
        if (QCoreApplication::instance() == nullptr) {
            app_ = std::make_unique<QCoreApplication>(argc_, const_cast<char**>(argv));
        }
        CatchStopSignals();
        QObject::connect(&signalPoll_, &QTimer::timeout, [] {
            if (StopRequested()) {
                QCoreApplication::quit();
            }
        });
        signalPoll_.start(kSignalPollMs);
    }
    // A stop requested before Run returns 0 at once without entering the loop.
    int Run() { return StopRequested() ? 0 : QCoreApplication::exec(); }

  private:
    int argc_;
    std::unique_ptr<QCoreApplication> app_;
    QTimer signalPoll_;
};

}  // namespace

int Listen(int argc, const char* const* argv, const ListenTarget& target,
           decoding::RecordSink& sink, decoding::CaptureDecoder::Hooks hooks, OutputFile& output,
           const std::function<bool()>& done) {
    EventLoop loop(argc, argv);
    live::LivePipelineParts parts;
    parts.hooks = std::move(hooks);
    parts.idleLimit = std::chrono::seconds(target.idleLimitSeconds);
    if (!target.archive.empty()) {
        // The archive writer is given "live host:port" as the label of this listen.
        parts.archive = std::make_unique<live::ArchiveWriter>(
            target.archive, target.station,
            "live " + target.host + ":" + std::to_string(target.port));
    }
    live::LivePipeline pipeline = live::BuildLivePipeline(sink, std::move(parts));
    live::LiveSession& session = *pipeline.session;
    live::ArchiveWriter* const archive = pipeline.archive;
    // archive is null when no archive was named, so every use of it is guarded.
    if (archive != nullptr) {
        // Passing archive as the context object drops the connection when the writer is destroyed.
        QObject::connect(archive, &live::ArchiveWriter::Failed, archive,
                         [](const QString& text) { Say(text); });
        QObject::connect(archive, &live::ArchiveWriter::Recovered, archive,
                         [] { Say(QStringLiteral("the archive is written again")); });
    }
    // A write that waits for the archive past its limit is said once, and its end.
    QTimer archiveWatch;
    if (archive) {
        QObject::connect(
            &archiveWatch, &QTimer::timeout, archive, [archive, stalled = false]() mutable {
                if (!stalled && archive->Stalled()) {
                    stalled = true;
                    Say(QStringLiteral("the archive has not answered for %1 s (the "
                                       "capture log goes on)")
                            .arg(
                                std::chrono::duration_cast<std::chrono::seconds>(archive->Waiting())
                                    .count()));
                } else if (stalled && archive->Waiting().count() == 0) {
                    stalled = false;
                    Say(QStringLiteral("the archive answers again"));
                }
            });
        // The archive is checked once a second.
        archiveWatch.start(1000);
    }
    int exitCode = 0;
    QObject::connect(&session, &live::LiveSession::Connected,
                     [&session] { Say(QStringLiteral("connected to %1").arg(session.Peer())); });
    QObject::connect(
        &session, &live::LiveSession::ConnectionLost, [](int seconds, const QString& reason) {
            Say(QStringLiteral("connection lost (%1) - retrying in %2 s").arg(reason).arg(seconds));
        });
    QObject::connect(&session, &live::LiveSession::ConnectFailed,
                     [&session, &exitCode](const QString& error) {
                         Say(QStringLiteral("cannot connect to %1: %2").arg(session.Peer(), error));
                         // exitCode is set here as well as passed to exit, because Listen ignores
                         // what Run returns.
                         exitCode = 1;
                         QCoreApplication::exit(1);
                     });
    QObject::connect(
        &session, &live::LiveSession::LogFailed, [&target, &exitCode](const QString& error) {
            Say(QStringLiteral("cannot write %1: %2").arg(PathText(target.log), error));
            exitCode = 1;
            QCoreApplication::exit(1);
        });
    QObject::connect(&session, &live::LiveSession::DecodingStopped,
                     [&exitCode](const QString& error) {
                         Say(error);
                         exitCode = 1;
                         QCoreApplication::exit(1);
                     });
    // total is the count of frames dropped so far, not just this one.
    QObject::connect(&session, &live::LiveSession::FramesDropped, [&session](quint64 total) {
        Say(QStringLiteral("dropped a frame of more than 1 MiB from %1 (%2 so far)")
                .arg(session.Peer())
                .arg(total));
    });
    // After each decoded chunk the output is flushed; a failed output ends the command with 1, and
    // done() lets the caller end it with 0.
    QObject::connect(&session, &live::LiveSession::Decoded, [&output, &done, &exitCode] {
        output.FlushNow();
        if (output.Failed()) {
            exitCode = 1;  // the reason is said as the output is closed
            QCoreApplication::exit(1);
        } else if (done()) {
            QCoreApplication::quit();
        }
    });
    QString error;
    // A failed Start returns before the loop, and its error is reported as a failure to write the
    // capture log.
    if (!session.Start(QString::fromStdString(target.host), target.port, PathText(target.log),
                       error)) {
        Say(QStringLiteral("cannot write %1: %2").arg(PathText(target.log), error));
        return 1;
    }
    // Anything written before the first frame, such as a header, appears at once.
    output.FlushNow();
    // Run's own return is ignored; the handlers above set exitCode.
    loop.Run();
    session.Stop();
    // An archive that lacks frames makes the exit code 1, even when everything else went well.
    if (archive && SayWhatTheArchiveLacks(*archive, target)) {
        exitCode = 1;
    }
    if (const QString removed = session.RemovedEmptyLog(); !removed.isEmpty()) {
        Say(QStringLiteral("the capture log %1 held nothing and was removed").arg(removed));
    }
    // A last flush writes whatever the end of the session produced.
    output.FlushNow();
    return exitCode;
}

int Follow(int argc, const char* const* argv, const FollowedFile& file,
           decoding::CaptureDecoder& decoder, OutputFile& output) {
    EventLoop loop(argc, argv);
    output.FlushNow();
    live::FileFollower follower;
    const QString path = PathText(file.path);
    // When the file shrinks or is replaced, the decoder's current file is ended and a new one
    // begun before the bytes are read again from the start.
    QObject::connect(&follower, &live::FileFollower::Restarted, [&decoder, &path] {
        Say(QStringLiteral("%1 became shorter or was replaced: reading it from the start")
                .arg(path));
        decoder.EndFile();
        decoder.BeginFile();
    });
    QObject::connect(
        &follower, &live::FileFollower::Appended, [&decoder, &output](const QByteArray& bytes) {
            // The QByteArray's bytes are viewed as uint8_t without copying, and only for the
            // length of the Feed call.
            decoder.Feed(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                   static_cast<std::size_t>(bytes.size())));
            output.FlushNow();
        });
    int exitCode = 0;
    QObject::connect(&follower, &live::FileFollower::Refused,
                     [&path, &exitCode](const QString& reason) {
                         Say(QStringLiteral("cannot follow %1: %2").arg(path, reason));
                         exitCode = 1;
                         QCoreApplication::exit(1);
                     });
    // Reading starts at file.offset rather than at the start of the file.
    follower.Follow(path, static_cast<qint64>(file.offset));
    // Check runs at once, so a refusal can be reported before the loop starts; then the loop is
    // skipped and exitCode is returned as it stands.
    follower.Check();
    if (follower.IsFollowing()) {
        loop.Run();
    }
    return exitCode;
}

}  // namespace veltara::cli
