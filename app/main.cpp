// veltara-decoder: the window program. Capture files named on the command line are opened as
// if they had been chosen in the Open dialog.
#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include "ui/form1.h"

namespace {

void Describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral(
        "VeltaraSat-1 Telemetry Decoder: opens KISS capture files of the satellite and shows "
        "its housekeeping telemetry record by record and as a trend chart."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("files"),
        QStringLiteral("Capture files to open, decoded in name order as one sequence."),
        QStringLiteral("[files...]"));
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
    QCoreApplication::setOrganizationName(QStringLiteral("VeltaraSat"));
    QCoreApplication::setApplicationName(QStringLiteral("veltara-decoder"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELTARA_VERSION_TEXT));

    // Help and version are answered on the terminal, also where no display exists. Anything
    // else waits for QApplication, which first takes its own options (-platform...) away.
    {
        QCommandLineParser parser;
        Describe(parser);
        (void)parser.parse(Arguments(argc, argv));
        if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all")) ||
            parser.isSet(QStringLiteral("version"))) {
            QCoreApplication textOnly(argc, argv);
            parser.process(textOnly);  // prints and exits
            return 1;
        }
    }

    QApplication app(argc, argv);
    QCommandLineParser parser;
    Describe(parser);
    parser.process(app);

    veltara::ui::Form1 window;
    window.show();
    const QStringList files = parser.positionalArguments();
    if (!files.isEmpty()) {
        // Once the window is up, so that it paints while the files load.
        QTimer::singleShot(0, &window, [&window, files] { window.LoadCaptureFiles(files); });
    }
    return QApplication::exec();
}
