#include "ui/archive_loads.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSysInfo>
#include <QTimeZone>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "live/archive_writer.h"
#include "ui/load_controller.h"
#include "ui/open_archive_dialog.h"

namespace veltara::ui {

namespace {

// A quick archive answers before anything is shown; a slower one gets a dialog with Cancel.
constexpr qint64 kQuietLookupMs = 300;

// A station name as a piece of a file name.
QString FileNamePiece(const QString& text) {
    QString out;
    for (const QChar c : text) {
        out += c.isLetterOrNumber() || c == u'-' ? c : QChar(u'_');
    }
    return out;
}

}  // namespace

ArchiveLoads::ArchiveLoads(LoadController& load, QWidget* window, QMenu* menu, QAction* before,
                           Hooks hooks, QObject* parent)
    : QObject(parent),
      load_(load),
      window_(window),
      action_(new QAction(QStringLiteral("Open archive..."), window)),
      hooks_(std::move(hooks)),
      archive_(loading::ResolveArchiveText(QString(), QString())) {
    action_->setObjectName(QStringLiteral("MenuFileOpenArchive"));
    menu->insertAction(before, action_);
    connect(action_, &QAction::triggered, this, &ArchiveLoads::OpenDialog);
    connect(&load_, &LoadController::Finished, this, &ArchiveLoads::Finished);
    if (!hooks_.now) {
        hooks_.now = [] { return QDateTime::currentMSecsSinceEpoch(); };
    }
}

ArchiveLoads::~ArchiveLoads() = default;

void ArchiveLoads::Configure(const loading::StartupConfig& config) {
    station_ = config.station.trimmed();
    if (!fromCommandLine_ && !config.archive.trimmed().isEmpty()) {
        archive_ = loading::ResolveArchiveText(config.archive, config.archiveFolder);
        configured_ = true;
    }
}

void ArchiveLoads::SetArchive(const QString& text) {
    if (text.trimmed().isEmpty()) {
        return;
    }
    archive_ = loading::ResolveArchiveText(text, QString());
    configured_ = true;
    fromCommandLine_ = true;
}

QString ArchiveLoads::Station() const {
    if (!station_.isEmpty()) {
        return station_;
    }
    const QString host = QSysInfo::machineHostName();
    return host.isEmpty() ? QStringLiteral("unknown") : host;
}

void ArchiveLoads::OpenDialog() {
    if (load_.Running() || !hooks_.mayLoad(QStringLiteral("Open archive"))) {
        return;
    }
    // The stations are asked for off this thread: a server that does not answer must not
    // freeze the window. The question waits in a dialog that Cancel closes; Cancel ends the
    // question's wait as well (within a poll of its socket), so that no thread and no
    // connection outlive it.
    struct Lookup {
        std::mutex lock;
        bool done = false;
        QString problem;
        QStringList stations;
        std::atomic<bool> cancel{false};
    };
    auto lookup = std::make_shared<Lookup>();
    std::thread question([lookup, text = archive_] {
        QString problem;
        QStringList stations;
        if (const auto store = loading::OpenForReading(
                text, problem, [&lookup] { return lookup->cancel.load(); })) {
            try {
                for (const std::string& name : store->StationNames()) {
                    stations.append(QString::fromStdString(name));
                }
            } catch (const archive::ArchiveStopped&) {
                // cancelled: the answer is not read
            } catch (const archive::ArchiveError& e) {
                problem = QString::fromStdString(e.what());
            }
        }
        const std::lock_guard guard(lookup->lock);
        lookup->problem = problem;
        lookup->stations = stations;
        lookup->done = true;
    });
    const auto finished = [&lookup] {
        const std::lock_guard guard(lookup->lock);
        return lookup->done;
    };
    QElapsedTimer waited;
    waited.start();
    while (!finished() && waited.elapsed() < kQuietLookupMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!finished()) {
        QProgressDialog waiting(
            QStringLiteral("Opening the archive %1 ...").arg(loading::ShownArchiveName(archive_)),
            QStringLiteral("Cancel"), 0, 0, window_);
        waiting.setWindowTitle(QStringLiteral("Open archive"));
        waiting.setMinimumDuration(0);
        QTimer poll;
        connect(&poll, &QTimer::timeout, &waiting, [&] {
            if (finished()) {
                waiting.accept();
            }
        });
        poll.start(20);
        waiting.exec();
        if (!finished()) {
            lookup->cancel = true;
            question.join();
            return;
        }
    }
    question.join();
    const QString problem = lookup->problem;
    const QStringList stations = lookup->stations;
    if (!problem.isEmpty()) {
        hooks_.setStatus(problem);
        QMessageBox::warning(window_, QStringLiteral("Open archive"), problem);
        return;
    }
    OpenArchiveDialog dialog(loading::ShownArchiveName(archive_), stations, choice_, hooks_.now(),
                             window_);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    Load(dialog.Choice());
}

bool ArchiveLoads::Load(const loading::ArchiveChoice& choice) {
    if (load_.Running() || !hooks_.mayLoad(QStringLiteral("Open archive"))) {
        return false;
    }
    if (hooks_.beforeLoad) {
        hooks_.beforeLoad();
    }
    choice_ = choice;
    facts_ = std::make_shared<loading::ArchiveLoadFacts>();
    auto source =
        std::make_unique<loading::ArchiveRangeSource>(archive_, choice, hooks_.now(), facts_);
    name_ = source->Name();
    std::vector<std::unique_ptr<loading::CaptureSource>> sources;
    sources.push_back(std::move(source));
    if (!load_.Load(std::move(sources), {name_}, hooks_.keepFrames && hooks_.keepFrames())) {
        return false;
    }
    active_ = true;
    running_ = true;
    return true;
}

bool ArchiveLoads::Reload() {
    if (!active_) {
        return false;
    }
    Load(choice_);
    return true;
}

void ArchiveLoads::Finished(const loading::LoadResult& result) {
    if (!running_) {
        return;
    }
    running_ = false;
    // Following a file makes no sense for a range, and the name is no file.
    load_.ForgetLastRead();
    archive::Range range;
    bool found = true;
    {
        const std::lock_guard lock(facts_->lock);
        range = facts_->range;
        found = facts_->found;
    }
    // Exports are named after the range, also of a load that failed: never after the name
    // the progress showed.
    hooks_.setCurrentPath(ExportPath(range));
    if (!result.failures.isEmpty() || !result.message.isEmpty()) {
        return;  // the controller has said what went wrong
    }
    // What was read first, the archive last: a long path gives way in the status line.
    QString what = loading::ChoiceText(choice_);
    what[0] = what[0].toUpper();
    if (!choice_.station.isEmpty()) {
        what += QStringLiteral(", station ") + choice_.station;
    }
    const QString archive = QStringLiteral(" - archive ") + loading::ShownArchiveName(archive_);
    if (!found) {
        hooks_.setStatus(what + QStringLiteral(": the archive holds no frame with a time") +
                         archive);
        return;
    }
    // The counts first: a status line too narrow for all of it drops its middle.
    const std::uint64_t frames = result.totals.Frames() - result.totals.TimeStamps();
    QString text = QStringLiteral("%1: %2 frames, %3 records")
                       .arg(what)
                       .arg(frames)
                       .arg(result.totals.Records());
    if (result.cancelled) {
        text += QStringLiteral(" (loading stopped)");
    }
    if (range.fromMs || range.toMs) {
        text += QStringLiteral(", ") + loading::RangeText(range);
    }
    hooks_.setStatus(text + archive);
}

QString ArchiveLoads::ExportPath(const archive::Range& range) const {
    const auto time = [](std::optional<std::int64_t> ms, const char* none) {
        return ms ? QDateTime::fromMSecsSinceEpoch(*ms, QTimeZone::utc())
                        .toString(QStringLiteral("yyyyMMdd-HHmmss"))
                  : QString::fromLatin1(none);
    };
    QString name =
        QStringLiteral("archive_%1_%2").arg(time(range.fromMs, "start"), time(range.toMs, "end"));
    if (!range.station.empty()) {
        name += QStringLiteral("_") + FileNamePiece(QString::fromStdString(range.station));
    }
    QString folder = hooks_.exportFolder ? hooks_.exportFolder() : QString();
    if (folder.isEmpty()) {
        folder = QDir::homePath();
    }
    return QDir::toNativeSeparators(QDir(folder).filePath(name + QStringLiteral(".kss")));
}

std::unique_ptr<live::ArchiveWriter> ArchiveLoads::LiveWriter(const QString& host,
                                                              quint16 port) const {
    if (!configured_) {
        return nullptr;
    }
    return std::make_unique<live::ArchiveWriter>(
        archive_, Station().toStdString(),
        QStringLiteral("live %1:%2").arg(host).arg(port).toStdString());
}

}  // namespace veltara::ui
