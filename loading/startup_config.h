// conf.ini: the optional settings file, read once at start-up.
//
// Where: the conf.ini beside the program is read first, so that a portable copy carries its
// own settings; when there is none, $XDG_CONFIG_HOME/veltara/conf.ini (the user's
// configuration folder).
//
// One setting per line, "KEY = value". Lines end in CR, LF or CR LF; a UTF-8 byte-order mark
// before the first line is skipped. An empty line or one whose first character is "#" is a
// comment; a line without "=" is ignored. Key and value are trimmed of spaces (not tabs). Keys
// are compared without regard to case; unknown keys are ignored and the last line of a key
// wins. Only the first kConfigSizeLimit bytes are read: a longer file is cut at its last line
// end within them and reported.
//
//   IMAGE_PATH = /home/op/pictures/    directory of the snapshot pictures; a relative one is
//                                      taken from the folder of conf.ini, not from the working
//                                      directory (the trailing separator is optional)
//                                      A Windows folder (c:\pics, \\server\pics) where
//                                      the program does not run on Windows is said in the
//                                      warning and the default folder is kept.
//   LOG_PATH = logs                    directory of the live capture logs, the same rules
//   LINK_IDLE_LIMIT = 120              seconds without a byte after which a live connection is
//                                      dropped and taken up again; 0 (the default) never
//   SCREENSHOT = yes                   "yes" in any case shows the snapshot button, anything
//                                      else hides it
//   SIDS_URL, CALLSIGN, LATITUDE,      sharing received frames with a SiDS server (see
//   LONGITUDE, NORAD_ID                share/sids_settings.h), kept as written
//   ARCHIVE = archive.sqlite           the mission archive: a path or sqlite:PATH (a relative
//                                      path is taken from the folder of conf.ini), or a
//                                      PostgreSQL connection string (postgresql://...)
//   STATION = Graz-1                   the name this station's receptions are archived under;
//                                      default: the host name
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "decoding/settings_file.h"

namespace veltara::loading {

struct StartupConfig {
    // Prefix of the snapshot file names: a directory with its trailing separator.
    QString imageDirectory;
    // Prefix of the live capture log names, as imageDirectory. The default folder in the
    // application data may not exist yet: the log writer creates it when it first writes.
    QString logDirectory;
    bool snapshotButtonShown = true;
    // A live connection that receives nothing this long is taken up again; 0: never.
    int linkIdleLimitSeconds = 0;
    // The SiDS keys as written; empty when a key is not there.
    QString sidsUrl;
    QString callsign;
    QString latitude;
    QString longitude;
    QString noradId;
    // ARCHIVE as written (empty: none) and the folder of the conf.ini that named it, from
    // which a relative path is taken; STATION as written.
    QString archive;
    QString archiveFolder;
    QString station;
    // The conf.ini that was read; empty when there was none.
    QString configPath;
    // Something about conf.ini the operator should know (too long, unreadable); the window
    // shows it in its status line. Empty when all went well.
    QString warning;
};

inline constexpr const char* kConfigFileName = "conf.ini";
// The folder under the user's configuration folder ($XDG_CONFIG_HOME) that holds conf.ini.
inline constexpr const char* kConfigFolderName = "veltara";
inline constexpr qsizetype kConfigSizeLimit = static_cast<qsizetype>(decoding::kSettingsSizeLimit);

// The folders the start-up settings depend on. The standard ones come from the system;
// tests give their own.
struct ConfigLocations {
    QString programDirectory;
    QString userConfigDirectory;  // looked in when the program's folder has no conf.ini
    QString picturesDirectory;    // pictures when the program's folder is not writable
    QString dataDirectory;        // logs when the program's folder is not writable
    // The program lies in a system folder (/usr/bin...), which is no place for pictures or
    // logs even where it is writable, as it is for root.
    bool programInstalled = false;
};

// The program's folder and the user's standard folders (configuration, pictures, application
// data) as QStandardPaths gives them; installed when the program's folder is the install
// folder of this build or a system one.
ConfigLocations StandardConfigLocations(const QString& programDirectory);

// The settings without a conf.ini: pictures and logs go to the program's folder when it is
// writable and not installed (a portable copy), else to the user's pictures and application
// data folders.
StartupConfig DefaultStartupConfig(const ConfigLocations& locations);

// Applies the lines of a conf.ini text in order; relative directories are taken from
// configDirectory, the folder of the conf.ini.
void ApplyConfigText(StartupConfig& config, QByteArrayView text, const QString& configDirectory);

// Where a settings file of that name is looked for: the program's folder, else the user's
// configuration folder (the first that has one).
QString SettingsFilePath(const ConfigLocations& locations, const QString& name);

// A settings file read by the rules of decoding/settings_file.h: a regular file only, at most
// kConfigSizeLimit bytes and then whole lines only. `read` is false when there was nothing to
// read; `warning` says what the operator should know (not a file, unreadable, cut short).
struct SettingsFileText {
    bool read = false;
    QByteArray text;
    QString warning;
};
SettingsFileText ReadSettingsFile(const QString& path);

// Defaults, then the first conf.ini found (see above).
StartupConfig ReadStartupConfig(const ConfigLocations& locations);
// The same with the standard locations; a default pictures folder that does not exist yet is
// created, so that the first snapshot of a new user has somewhere to go.
StartupConfig ReadStartupConfig(const QString& programDirectory);

// A directory text as a file-name prefix: a separator appended unless it ends in one; an
// empty text stays empty.
QString AsDirectoryPrefix(const QString& directory);

}  // namespace veltara::loading
