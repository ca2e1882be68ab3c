#include "loading/startup_config.h"

#include <QDir>
#include <QFile>

namespace veltara::loading {

namespace {

// Only spaces: a tab is part of the key or value, as operators' files have always been read.
QByteArrayView TrimSpaces(QByteArrayView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == ' ') {
        ++begin;
    }
    while (end > begin && text[end - 1] == ' ') {
        --end;
    }
    return text.sliced(begin, end - begin);
}

void ApplyLine(StartupConfig& config, QByteArrayView line) {
    if (line.isEmpty() || line.front() == '#') {
        return;
    }
    const qsizetype eq = line.indexOf('=');
    if (eq < 0) {
        return;
    }
    const QByteArrayView key = TrimSpaces(line.first(eq));
    const QByteArrayView value = TrimSpaces(line.sliced(eq + 1));
    if (key.compare("IMAGE_PATH", Qt::CaseInsensitive) == 0) {
        config.ImageDirectory = AsDirectoryPrefix(QString::fromUtf8(value));
    } else if (key.compare("SCREENSHOT", Qt::CaseInsensitive) == 0) {
        config.SnapshotButtonShown = value.compare("YES", Qt::CaseInsensitive) == 0;
    }
}

}  // namespace

QString AsDirectoryPrefix(const QString& directory) {
    if (directory.isEmpty() || directory.endsWith(u'/') || directory.endsWith(u'\\')) {
        return directory;
    }
    return directory + u'/';
}

StartupConfig DefaultStartupConfig(const QString& programDirectory) {
    StartupConfig config;
    config.ImageDirectory = AsDirectoryPrefix(programDirectory);
    return config;
}

void ApplyConfigText(StartupConfig& config, QByteArrayView text) {
    qsizetype begin = 0;
    const qsizetype size = text.size();
    while (begin <= size) {
        qsizetype end = begin;
        while (end < size && text[end] != '\r' && text[end] != '\n') {
            ++end;
        }
        ApplyLine(config, text.sliced(begin, end - begin));
        if (end >= size) {
            break;
        }
        // CR LF is one line end; a lone CR or a lone LF is one as well.
        begin = end + ((text[end] == '\r' && end + 1 < size && text[end + 1] == '\n') ? 2 : 1);
    }
}

StartupConfig ReadStartupConfig(const QString& programDirectory) {
    StartupConfig config = DefaultStartupConfig(programDirectory);
    QFile file(QDir(programDirectory).filePath(QString::fromLatin1(kConfigFileName)));
    if (file.open(QIODevice::ReadOnly)) {
        ApplyConfigText(config, file.readAll());
    }
    return config;
}

}  // namespace veltara::loading
