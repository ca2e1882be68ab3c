/*
 * Builds the start-up settings. StandardConfigLocations finds the program, user-configuration,
 * pictures and data folders; DefaultStartupConfig picks the image and log folders from them.
 * ReadStartupConfig then reads conf.ini from the program folder, else the user folder, and
 * ApplyConfigText overwrites the defaults key by key. Every problem found (an unreadable file, a
 * foreign folder, a bad number) is appended to one warning text, and reading goes on.
 * ReadSettingsFile and SettingsFilePath also serve limits.ini.
 */
#include "loading/startup_config.h"

#include "decoding/settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <algorithm>
#include <filesystem>
#include <string_view>

namespace veltara::loading {

namespace {

// A drive letter or a leading backslash makes a path absolute as well: conf.ini files are
// shared with Windows stations, and such a path must not be glued to a folder here.
bool IsAbsolutePathText(const QString& path) {
    // Only a letter and a colon are tested, so "c:pics" and "C:\x" both count as absolute, as do
    // "\\share" and "/var/log"; "pics" does not.
    return QDir::isAbsolutePath(path) || path.startsWith(u'\\') ||
           (path.size() >= 2 && path[0].isLetter() && path[1] == u':');
}

// A drive letter or a leading backslash names a folder of a Windows station: elsewhere it is no
// folder at all, and glued to the current one it would make a file named "c:\pics\veltara_...".
bool IsPathOfThisSystem(const QString& path) {
#if defined(Q_OS_WIN)
    (void)path;
    return true;
#else
    // Off Windows this refuses exactly the backslash and drive-letter texts that
    // IsAbsolutePathText accepts for Windows' sake, while a "/" path passes.
    return !path.startsWith(u'\\') && !(path.size() >= 2 && path[0].isLetter() && path[1] == u':');
#endif
}

void AddWarning(StartupConfig& config, const QString& text) {
    // The first warning stands alone; later ones follow after "; ", e.g. "a; b".
    config.warning += (config.warning.isEmpty() ? QString() : QStringLiteral("; ")) + text;
}

QString ResolvedDirectory(QByteArrayView value, const QString& configDirectory) {
    const QString path = QString::fromUtf8(value);
    if (IsAbsolutePathText(path)) {
        // Absolute texts are kept as written, not cleaned. Relative ones are resolved against
        // conf.ini's folder and cleaned: "logs/../img" under "/etc/v" gives "/etc/v/img/".
        return AsDirectoryPrefix(path);
    }
    return AsDirectoryPrefix(QDir::cleanPath(QDir(configDirectory).filePath(path)));
}

// Sets directory from a folder line of conf.ini; one that cannot be a folder here is said and
// leaves the folder as it was (the default, unless an earlier line set it).
void ApplyDirectory(StartupConfig& config, QString& directory, const char* key,
                    QByteArrayView value, const QString& configDirectory) {
    const QString path = QString::fromUtf8(value);
    // The warning names the folder still in use, in native separators, so the operator sees what
    // takes its place.
    if (!IsPathOfThisSystem(path)) {
        AddWarning(config,
                   QStringLiteral("conf.ini: %1 = %2 is no folder on this system; %3 "
                                  "is used")
                       .arg(QString::fromLatin1(key), path, QDir::toNativeSeparators(directory)));
        return;
    }
    directory = ResolvedDirectory(value, configDirectory);
}

constexpr int kMaxLinkIdleLimitSeconds = 86400;

bool IsSystemProgramFolder(const QString& directory) {
    // The canonical path resolves links and is empty for a missing folder. A link into /usr/bin
    // thus matches, and a folder that does not exist is never a system one.
    const QString canonical = QFileInfo(directory).canonicalFilePath();
    if (canonical.isEmpty()) {
        return false;
    }
    QStringList system{QStringLiteral("/usr/bin"), QStringLiteral("/usr/local/bin"),
                       QStringLiteral("/bin")};
#ifdef VELTARA_INSTALL_BINDIR
    system.append(QStringLiteral(VELTARA_INSTALL_BINDIR));
#endif
    return std::any_of(system.cbegin(), system.cend(), [&canonical](const QString& folder) {
        return QFileInfo(folder).canonicalFilePath() == canonical;
    });
}

bool IsWritableDirectory(const QString& directory) {
    const QFileInfo info(directory);
    // An empty program folder is never writable here, which keeps DefaultStartupConfig off the
    // portable choice.
    return !directory.isEmpty() && info.isDir() && info.isWritable();
}

void ApplySetting(StartupConfig& config, QByteArrayView key, QByteArrayView value,
                  const QString& configDirectory) {
    // Keys match in any case, and unknown keys are ignored without a warning. A repeated key
    // overwrites the earlier value, except for a refused folder or number, which keeps it.
    if (key.compare("IMAGE_PATH", Qt::CaseInsensitive) == 0) {
        ApplyDirectory(config, config.imageDirectory, "IMAGE_PATH", value, configDirectory);
    } else if (key.compare("LOG_PATH", Qt::CaseInsensitive) == 0) {
        ApplyDirectory(config, config.logDirectory, "LOG_PATH", value, configDirectory);
    } else if (key.compare("LINK_IDLE_LIMIT", Qt::CaseInsensitive) == 0) {
        bool ok = false;
        const int seconds = QString::fromUtf8(value).toInt(&ok);
        // From 0 to 86400 inclusive. "-1", "90000" or "1h" keep the earlier value and add a
        // warning.
        if (ok && seconds >= 0 && seconds <= kMaxLinkIdleLimitSeconds) {
            config.linkIdleLimitSeconds = seconds;
        } else {
            AddWarning(config, QStringLiteral("conf.ini: LINK_IDLE_LIMIT takes seconds from 0 "
                                              "to %1, not \"%2\"; the line is ignored")
                                   .arg(kMaxLinkIdleLimitSeconds)
                                   .arg(QString::fromUtf8(value)));
        }
    } else if (key.compare("SCREENSHOT", Qt::CaseInsensitive) == 0) {
        // Any value but YES, in any case, hides the button, an empty one too.
        config.snapshotButtonShown = value.compare("YES", Qt::CaseInsensitive) == 0;
    } else if (key.compare("SIDS_URL", Qt::CaseInsensitive) == 0) {
        config.sidsUrl = QString::fromUtf8(value);
    } else if (key.compare("CALLSIGN", Qt::CaseInsensitive) == 0) {
        config.callsign = QString::fromUtf8(value);
    } else if (key.compare("LATITUDE", Qt::CaseInsensitive) == 0) {
        config.latitude = QString::fromUtf8(value);
    } else if (key.compare("LONGITUDE", Qt::CaseInsensitive) == 0) {
        config.longitude = QString::fromUtf8(value);
    } else if (key.compare("NORAD_ID", Qt::CaseInsensitive) == 0) {
        config.noradId = QString::fromUtf8(value);
    } else if (key.compare("ARCHIVE", Qt::CaseInsensitive) == 0) {
        config.archive = QString::fromUtf8(value);
        // The folder of the conf.ini that named the archive is kept alongside it.
        config.archiveFolder = configDirectory;
    } else if (key.compare("STATION", Qt::CaseInsensitive) == 0) {
        config.station = QString::fromUtf8(value);
    }
}

}  // namespace

QString AsDirectoryPrefix(const QString& directory) {
    // An empty folder stays empty rather than becoming "/". "/tmp/x" becomes "/tmp/x/", and
    // "C:\pics\" is left as it is.
    if (directory.isEmpty() || directory.endsWith(u'/') || directory.endsWith(u'\\')) {
        return directory;
    }
    return directory + u'/';
}

ConfigLocations StandardConfigLocations(const QString& programDirectory) {
    ConfigLocations locations;
    locations.programDirectory = programDirectory;
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // With no generic configuration folder there is no user folder, and SettingsFilePath looks
    // only beside the program.
    if (!config.isEmpty()) {
        locations.userConfigDirectory =
            QDir(config).filePath(QString::fromLatin1(kConfigFolderName));
    }
    locations.picturesDirectory =
        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    locations.dataDirectory = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    locations.programInstalled = IsSystemProgramFolder(programDirectory);
    return locations;
}

StartupConfig DefaultStartupConfig(const ConfigLocations& locations) {
    // An installed program's folder (/usr/bin) is not the operator's: use their own folders.
    const bool portable =
        !locations.programInstalled && IsWritableDirectory(locations.programDirectory);
    const auto choose = [&](const QString& fallback) {
        return AsDirectoryPrefix(portable || fallback.isEmpty() ? locations.programDirectory
                                                                : fallback);
    };
    StartupConfig config;
    config.imageDirectory = choose(locations.picturesDirectory);
    config.logDirectory = choose(locations.dataDirectory);
    return config;
}

void ApplyConfigText(StartupConfig& config, QByteArrayView text, const QString& configDirectory) {
    const auto view = [](std::string_view t) {
        return QByteArrayView(t.data(), static_cast<qsizetype>(t.size()));
    };
    // The line number that ForEachSetting passes with each setting is not used here.
    decoding::ForEachSetting(std::string_view(text.data(), static_cast<std::size_t>(text.size())),
                             [&](std::string_view key, std::string_view value, std::size_t) {
                                 ApplySetting(config, view(key), view(value), configDirectory);
                             });
}

SettingsFileText ReadSettingsFile(const QString& path) {
    SettingsFileText result;
    const decoding::SettingsFileBytes file =
        decoding::ReadSettingsFile(std::filesystem::path(path.toStdU16String()));
    const QString shown = QDir::toNativeSeparators(path);
    switch (file.status) {
        case decoding::SettingsFileStatus::Missing:
            // No file gives no warning and read false: the caller keeps its defaults.
            return result;
        case decoding::SettingsFileStatus::NotRegular:
            result.warning = shown + QStringLiteral(": not a regular file, not read");
            return result;
        case decoding::SettingsFileStatus::Unreadable:
            result.warning =
                shown + QStringLiteral(" could not be read: ") + QString::fromStdString(file.error);
            return result;
        case decoding::SettingsFileStatus::Read:
            break;
    }
    // Cut text is still used, with read true and a warning. The limit shows in KiB, e.g. 64 for
    // kConfigSizeLimit 65536.
    result.text = QByteArray(file.text.data(), static_cast<qsizetype>(file.text.size()));
    if (file.cut) {
        result.warning = shown + QStringLiteral(
                                     " is longer than %1 KiB: only its first %1 KiB "
                                     "were read")
                                     .arg(kConfigSizeLimit / 1024);
    }
    result.read = true;
    return result;
}

QString SettingsFilePath(const ConfigLocations& locations, const QString& name) {
    QString path = QDir(locations.programDirectory).filePath(name);
    // Any entry of that name beside the program wins, even one that turns out unreadable. With no
    // user folder the program-folder path is returned even when nothing is there.
    if (!QFileInfo::exists(path) && !locations.userConfigDirectory.isEmpty()) {
        path = QDir(locations.userConfigDirectory).filePath(name);
    }
    return path;
}

StartupConfig ReadStartupConfig(const ConfigLocations& locations) {
    StartupConfig config = DefaultStartupConfig(locations);
    const QString path = SettingsFilePath(locations, QString::fromLatin1(kConfigFileName));
    const SettingsFileText file = ReadSettingsFile(path);
    // The read warning comes first; warnings from the settings are appended after it.
    config.warning = file.warning;
    if (!file.read) {
        return config;
    }
    // configPath stays empty unless a file was actually read.
    config.configPath = path;
    // The absolute folder of conf.ini, so relative folder lines do not depend on the current
    // folder.
    ApplyConfigText(config, file.text, QFileInfo(path).absolutePath());
    return config;
}

StartupConfig ReadStartupConfig(const QString& programDirectory) {
    const ConfigLocations locations = StandardConfigLocations(programDirectory);
    StartupConfig config = ReadStartupConfig(locations);
    // The pictures folder is made only when the image folder is still the pictures default and is
    // not the program folder. An IMAGE_PATH line or a portable setup creates nothing.
    if (!locations.picturesDirectory.isEmpty() &&
        config.imageDirectory == AsDirectoryPrefix(locations.picturesDirectory) &&
        AsDirectoryPrefix(locations.picturesDirectory) !=
            AsDirectoryPrefix(locations.programDirectory)) {
        QDir().mkpath(locations.picturesDirectory);
    }
    return config;
}

}  // namespace veltara::loading
