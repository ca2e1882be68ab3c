// The window's side of the mission archive: File -> "Open archive..." (a load of a time range
// through the window's load controller, like Open: the same view, chart and exports), Reload of
// that range, and the writer that archives what a live session receives.
//
// The archive is the one of --archive on the command line, else conf.ini ARCHIVE, else the
// default SQLite file. Live sessions write into it only when one was named (--archive or
// ARCHIVE), under conf.ini STATION or else the host name.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "decoding/worker.h"
#include "loading/archive_source.h"
#include "loading/capture_loader.h"
#include "loading/startup_config.h"

class QAction;
class QMenu;
class QProgressDialog;
class QWidget;

namespace veltara::live {
class ArchiveWriter;
}  // namespace veltara::live

namespace veltara::ui {

class LoadController;

class ArchiveLoads final : public QObject {
    Q_OBJECT

  public:
    struct Hooks {
        // Whether a load may start now (no load or export running; a live session ended,
        // asking first); title names the command for that question. When it is to be asked,
        // false, and then() runs once the session has ended on the operator's Yes.
        std::function<bool(const QString& title, std::function<void()> then)> mayLoad;
        // Right before the load starts: what a load of files ends first (following a file).
        std::function<void()> beforeLoad;
        std::function<void(const QString& text)> setStatus;
        // The file that exports are named after (Write CSV File, snapshots).
        std::function<void(const QString& path)> setCurrentPath;
        // Where such a file is placed: a folder.
        std::function<QString()> exportFolder;
        // View -> "Show all frames" is on.
        std::function<bool()> keepFrames;
        // The time now, ms since 1970 UTC (tests fix it).
        std::function<std::int64_t()> now;
    };

    // The entry goes into menu before the action `before`.
    ArchiveLoads(LoadController& load, QWidget* window, QMenu* menu, QAction* before, Hooks hooks,
                 QObject* parent = nullptr);
    ~ArchiveLoads() override;

    // conf.ini ARCHIVE and STATION.
    void Configure(const loading::StartupConfig& config);
    // --archive on the command line: wins over conf.ini.
    void SetArchive(const QString& text);

    // The archive loads and dialogs read (with the default when none was named).
    const std::string& ArchiveText() const { return archive_; }
    // Whether an archive was named (conf.ini ARCHIVE or --archive).
    bool Configured() const { return configured_; }
    QString Station() const;
    QAction* Action() const { return action_; }

    // File -> "Open archive...": asks the archive for its stations off the window's thread and
    // returns at once; the dialog opens (window-modal) when the answer is in. A slow answer is
    // waited for in a progress dialog whose Cancel ends the question.
    void OpenDialog();
    // Whether the stations are being asked for (the dialog has not opened yet).
    bool Asking() const { return lookup_ != nullptr; }
    // Loads a choice without the dialog.
    bool Load(const loading::ArchiveChoice& choice);
    // Loads the last range again (a relative one up to now); false when the view holds none.
    bool Reload();
    // Another load (files, a live session) replaces the archive's range.
    void Forget() { active_ = false; }

    // For a live session with the modem at host:port: the writer that archives what it
    // receives, or null when no archive was named.
    std::unique_ptr<live::ArchiveWriter> LiveWriter(const QString& host, quint16 port) const;

  private:
    // One question for the stations: filled by its job on lookups_, read on the window's
    // thread only after the job's queued answer has arrived (the hand-over orders the two).
    struct Lookup;
    void Answered(const std::shared_ptr<Lookup>& lookup);
    void ShowWaiting(const std::shared_ptr<Lookup>& lookup);
    void CloseWaiting();
    void Finished(const loading::LoadResult& result);
    // Where exports of a range go: "<folder>/archive_<from>_<to>[_station].kss".
    QString ExportPath(const archive::Range& range) const;

    LoadController& load_;
    QWidget* window_;
    QAction* action_;
    Hooks hooks_;
    std::string archive_;
    bool configured_ = false;
    bool fromCommandLine_ = false;
    QString station_;
    loading::ArchiveChoice choice_;
    bool active_ = false;
    bool running_ = false;  // the controller's load is ours
    QString name_;          // of the source being loaded
    std::shared_ptr<loading::ArchiveLoadFacts> facts_;
    std::shared_ptr<Lookup> lookup_;     // the question under way; null when none is
    QPointer<QProgressDialog> waiting_;  // its progress dialog, once it is shown
    // Runs the questions for stations; owned here and declared last, so that it is joined (a
    // question cancelled first) before anything a question's answer reaches goes.
    decoding::Worker lookups_{1, 4};
};

}  // namespace veltara::ui
