// veltara-decoder: the window program. Capture files named on the command line are opened as
// if they had been chosen in the Open dialog.
#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QIcon>
#include <QStringList>
#include <QTimer>
#include <cstdio>

#include "decoding/limits.h"
#include "loading/startup_config.h"
#include "ui/archive_loads.h"
#include "ui/form1.h"
#include "veltara_version.h"

namespace {

void Describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral(
        "VeltaraSat-1 Telemetry Decoder: opens KISS capture files of the satellite and shows "
        "its housekeeping telemetry record by record and as a trend chart.\n"
        "Qt's own options are taken as well: -platform NAME, -style NAME, -geometry WxH+X+Y, "
        "-reverse, -qwindowtitle TITLE..."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(QCommandLineOption(
        QStringLiteral("archive"),
        QStringLiteral("The mission archive of File -> \"Open archive...\", which live sessions "
                       "write into as well: a path or sqlite:PATH (SQLite), or a PostgreSQL "
                       "connection string (postgresql://USER@HOST/DB; the password comes from "
                       "~/.pgpass or PGPASSWORD). Default: ARCHIVE of conf.ini, else "
                       "~/.local/share/veltara/archive.sqlite, which live sessions do not "
                       "write into."),
        QStringLiteral("URL")));
    parser.addPositionalArgument(
        QStringLiteral("files"),
        QStringLiteral("Capture files to open, decoded in name order as one sequence."),
        QStringLiteral("[files...]"));
}

// A folder from conf.ini as the terminal may show it: control characters (C0, DEL, C1) as
// \xNN, so that a crafted LOG_PATH can neither recolour the terminal nor forge lines.
QString TerminalText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F)) {
            out += QStringLiteral("\\x%1").arg(static_cast<unsigned>(u), 2, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out;
}

// The files the window reads and writes, with the paths they have on this machine.
QString FilesHelp() {
    namespace loading = veltara::loading;
    const loading::ConfigLocations where =
        loading::StandardConfigLocations(QCoreApplication::applicationDirPath());
    const auto shown = [](const QString& path) {
        return TerminalText(QDir::toNativeSeparators(path));
    };
    const QString name = QString::fromLatin1(loading::kConfigFileName);
    const loading::StartupConfig config = loading::ReadStartupConfig(where);
    QString text = QStringLiteral("\nFiles:\n");
    text += QStringLiteral("  %1\n      read first: settings of a portable copy\n")
                .arg(shown(QDir(where.programDirectory).filePath(name)));
    text += QStringLiteral("  %1\n      read when the program's folder has none\n")
                .arg(shown(QDir(where.userConfigDirectory).filePath(name)));
    text += QStringLiteral(
        "      keys: IMAGE_PATH (folder of the snapshot pictures), LOG_PATH (folder of the\n"
        "      live capture logs), SCREENSHOT (\"yes\" shows the snapshot button S),\n"
        "      LINK_IDLE_LIMIT (seconds of silence after which a live connection is taken\n"
        "      up again, 0 never), ARCHIVE (the mission archive that live sessions are\n"
        "      written into and File -> Open archive reads, see --archive), STATION (the\n"
        "      name live sessions are archived under, default the host name), SIDS_URL\n"
        "      (the SiDS server live frames are shared with, http or https; none: nothing\n"
        "      is sent), CALLSIGN (the station's call sign sent with every frame),\n"
        "      LATITUDE and LONGITUDE (the station's place in decimal degrees, north and\n"
        "      east positive), NORAD_ID (the satellite's NORAD catalogue number); a\n"
        "      relative folder or archive path is taken from the folder of conf.ini\n");
    const QString limits = QString::fromLatin1(veltara::decoding::kLimitsFileName);
    text += QStringLiteral("  %1\n  %2\n")
                .arg(shown(QDir(where.programDirectory).filePath(limits)),
                     shown(QDir(where.userConfigDirectory).filePath(limits)));
    text += QStringLiteral(
        "      looked for on its own, in the same order as conf.ini: per field caption up\n"
        "      to four thresholds: red low, yellow low, yellow high, red high\n");
    text += QStringLiteral("  %1\n      snapshot pictures (veltara_NAME.bmp and .png)\n")
                .arg(shown(config.imageDirectory));
    text += QStringLiteral("  %1\n      live capture logs\n").arg(shown(config.logDirectory));
    text += QStringLiteral(
        "      (both default to the program's folder when it is writable and not a system\n"
        "      folder such as /usr/bin, else to the user's pictures folder and the\n"
        "      application data folder)\n");
    return text;
}

QStringList Arguments(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    return arguments;
}

}  // namespace

int main(int argc, char** argv) {
    // The organisation names the folder of the user's settings and data: ~/.config/veltara,
    // ~/.local/share/veltara/veltara-decoder.
    QCoreApplication::setOrganizationName(QString::fromLatin1(veltara::loading::kConfigFolderName));
    QCoreApplication::setApplicationName(QStringLiteral("veltara-decoder"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELTARA_VERSION_TEXT));

    // Help and version are answered on the terminal, also where no display exists. Anything
    // else waits for QApplication, which first takes its own options (-platform...) away.
    {
        QCommandLineParser parser;
        Describe(parser);
        (void)parser.parse(Arguments(argc, argv));
        if (parser.isSet(QStringLiteral("help")) && !parser.isSet(QStringLiteral("help-all"))) {
            QCoreApplication textOnly(argc, argv);
            const QByteArray text = (parser.helpText() + FilesHelp()).toLocal8Bit();
            std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
            return 0;
        }
        if (parser.isSet(QStringLiteral("help-all")) || parser.isSet(QStringLiteral("version"))) {
            QCoreApplication textOnly(argc, argv);
            parser.process(textOnly);  // prints and exits
            return 1;
        }
    }

    QApplication app(argc, argv);
    // Ties the window to its menu entry and icon when installed (Wayland asks for it): the
    // id of packaging/org.veltara.Decoder.desktop and of its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.veltara.Decoder"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.veltara.Decoder")));
    QCommandLineParser parser;
    Describe(parser);
    parser.process(app);

    veltara::ui::Form1 window;
    window.Archive().SetArchive(parser.value(QStringLiteral("archive")));
    window.show();
    const QStringList files = parser.positionalArguments();
    if (!files.isEmpty()) {
        // Once the window is up, so that it paints while the files load.
        QTimer::singleShot(0, &window, [&window, files] { window.LoadCaptureFiles(files); });
    }
    return QApplication::exec();
}
