#include "ui/archive_loads.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSysInfo>
#include <QTimeZone>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <mutex>

#include "live/archive_writer.h"
#include "ui/load_controller.h"
#include "ui/open_archive_dialog.h"

namespace veltara::ui {

namespace {

// A quick archive answers before anything is shown; a slower one gets a dialog with Cancel.
constexpr int kQuietLookupMs = 300;

// A station name as a piece of a file name.
QString FileNamePiece(const QString& text) {
    QString out;
    for (const QChar c : text) {
        out += c.isLetterOrNumber() || c == u'-' ? c : QChar(u'_');
    }
    return out;
}

}  // namespace

struct ArchiveLoads::Lookup {
    std::atomic<bool> cancel{false};
    QString problem;
    QStringList stations;
};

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

ArchiveLoads::~ArchiveLoads() {
    // A question under way is ended before lookups_ joins it: no job stays inside libpq or
    // SQLite past the window.
    if (lookup_) {
        lookup_->cancel = true;
    }
}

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
    if (lookup_) {
        // One question at a time: the one under way opens the dialog when it is answered.
        if (waiting_) {
            waiting_->raise();
        }
        return;
    }
    if (load_.Running() ||
        !hooks_.mayLoad(QStringLiteral("Open archive"), [this] { OpenDialog(); })) {
        return;
    }
    // The stations are asked for off this thread: a server that does not answer must not
    // freeze the window. Cancel ends the question's wait (within a poll of its socket), so
    // that no connection outlives it.
    auto lookup = std::make_shared<Lookup>();
    const auto submitted = lookups_.TrySubmit([this, lookup, text = archive_] {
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
        lookup->problem = problem;
        lookup->stations = stations;
        // Dropped with this object if it goes first: its destructor joins this job before.
        QMetaObject::invokeMethod(
            this, [this, lookup] { Answered(lookup); }, Qt::QueuedConnection);
    });
    if (!submitted) {
        // Only cancelled questions to a server that still holds them fill the queue.
        hooks_.setStatus(
            QStringLiteral("Open archive: the archive still winds up earlier "
                           "questions; try again in a moment"));
        return;
    }
    lookup_ = lookup;
    QTimer::singleShot(kQuietLookupMs, this, [this, lookup] {
        if (lookup_ == lookup) {
            ShowWaiting(lookup);
        }
    });
}

void ArchiveLoads::ShowWaiting(const std::shared_ptr<Lookup>& lookup) {
    auto* waiting = new QProgressDialog(
        QStringLiteral("Opening the archive %1 ...").arg(loading::ShownArchiveName(archive_)),
        QStringLiteral("Cancel"), 0, 0, window_);
    waiting->setObjectName(QStringLiteral("OpenArchiveWaiting"));
    waiting->setWindowTitle(QStringLiteral("Open archive"));
    waiting->setMinimumDuration(0);
    const auto cancel = [this, lookup] {
        if (lookup_ != lookup) {
            return;
        }
        // The job ends by itself once it sees the flag; its answer is then ignored.
        lookup->cancel = true;
        lookup_.reset();
        CloseWaiting();
    };
    // Cancel and the window's close button say canceled, Escape says rejected.
    connect(waiting, &QProgressDialog::canceled, this, cancel);
    connect(waiting, &QDialog::rejected, this, cancel);
    waiting_ = waiting;
    waiting->open();
}

void ArchiveLoads::CloseWaiting() {
    if (QProgressDialog* waiting = waiting_) {
        waiting_ = nullptr;
        waiting->disconnect(this);
        waiting->hide();
        waiting->deleteLater();
    }
}

void ArchiveLoads::Answered(const std::shared_ptr<Lookup>& lookup) {
    if (lookup_ != lookup) {
        return;  // cancelled
    }
    lookup_.reset();
    CloseWaiting();
    if (!lookup->problem.isEmpty()) {
        hooks_.setStatus(lookup->problem);
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Open archive"),
                                    lookup->problem, QMessageBox::Ok, window_);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return;
    }
    auto* dialog = new OpenArchiveDialog(loading::ShownArchiveName(archive_), lookup->stations,
                                         choice_, hooks_.now(), window_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] { Load(dialog->Choice()); });
    dialog->open();
}

bool ArchiveLoads::Load(const loading::ArchiveChoice& choice) {
    if (load_.Running() ||
        !hooks_.mayLoad(QStringLiteral("Open archive"), [this, choice] { Load(choice); })) {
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
