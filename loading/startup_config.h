// conf.ini: the optional settings file beside the program, read once at start-up.
//
// One setting per line, "KEY = value". Lines end in CR, LF or CR LF. An empty line or one whose
// first character is "#" is a comment; a line without "=" is ignored. Key and value are trimmed
// of spaces (not tabs). Keys are compared without regard to case; unknown keys are ignored and
// the last line of a key wins.
//
//   IMAGE_PATH = /home/op/pictures/    directory of the snapshot pictures (kept as written;
//                                      the trailing separator is optional)
//   SCREENSHOT = yes                   "yes" in any case shows the snapshot button, anything
//                                      else hides it
#pragma once

#include <QByteArrayView>
#include <QString>

namespace veltara::loading {

struct StartupConfig {
    // Prefix of the snapshot file names: a directory with its trailing separator, or empty
    // for the current directory.
    QString ImageDirectory;
    bool SnapshotButtonShown = true;
};

inline constexpr const char* kConfigFileName = "conf.ini";

// The settings without a conf.ini: pictures go to the program's directory.
StartupConfig DefaultStartupConfig(const QString& programDirectory);

// Applies the lines of a conf.ini text in order.
void ApplyConfigText(StartupConfig& config, QByteArrayView text);

// Defaults, then conf.ini of programDirectory if it can be read.
StartupConfig ReadStartupConfig(const QString& programDirectory);

// A directory text as a file-name prefix: a separator appended unless it ends in one; an
// empty text stays empty.
QString AsDirectoryPrefix(const QString& directory);

}  // namespace veltara::loading
