/*
 * Maps Qt paths back to the bytes the system spells them with, refuses non-regular files, sorts
 * paths for decoding, and keeps the open command's path list. NativePath scans directories through
 * UniqueEntryReadAs only for path parts that contain U+FFFD and do not exist as encoded.
 */
#include "loading/path_list.h"

#include <QFile>
#include <algorithm>
#include <filesystem>

namespace veltara::loading {

namespace fs = std::filesystem;

namespace {

// The one entry of directory whose name Qt decodes to name, or an empty path.
fs::path UniqueEntryReadAs(const fs::path& directory, const QString& name) {
    fs::path found;
    std::error_code ec;
    // An empty directory means the current one, for relative paths. An iteration error ends the
    // scan and returns whatever was found before it.
    for (fs::directory_iterator it(directory.empty() ? fs::path(".") : directory, ec), end;
         !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (QFile::decodeName(QByteArray::fromStdString(entry)) == name) {
            if (!found.empty()) {
                return {};  // two names Qt reads alike: which one was meant cannot be told
            }
            found = entry;
        }
    }
    return found;
}

}  // namespace

std::string NativePath(const QString& path) {
    const std::string encoded = QFile::encodeName(path).toStdString();
#ifdef Q_OS_UNIX
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link spelled this way still counts as
    // existing and is used as it is.
    if (!path.contains(QChar::ReplacementCharacter) ||
        fs::exists(fs::symlink_status(encoded, ec))) {
        return encoded;
    }
    // The leading slash is kept by hand because the split with SkipEmptyParts drops it, along with
    // doubled slashes.
    fs::path native = path.startsWith(u'/') ? fs::path("/") : fs::path();
    for (const QString& part : path.split(u'/', Qt::SkipEmptyParts)) {
        const fs::path spelled = native / QFile::encodeName(part).toStdString();
        if (!part.contains(QChar::ReplacementCharacter) ||
            fs::exists(fs::symlink_status(spelled, ec))) {
            native = spelled;
            continue;
        }
        const fs::path entry = UniqueEntryReadAs(native, part);
        // One part that cannot be resolved gives up on the whole path, and the plain encoding goes
        // back.
        if (entry.empty()) {
            return encoded;
        }
        native /= entry;
    }
    return native.string();
#else
    return encoded;
#endif
}

QString NotACaptureReason(const std::string& nativePath) {
    std::error_code ec;
    const auto status = fs::status(nativePath, ec);
    // fs::status follows links, so a link to a regular file passes. A status error also gives no
    // reason, leaving the failure to the open.
    if (ec || !fs::exists(status) || fs::is_regular_file(status)) {
        return {};
    }
    return QStringLiteral("Not a regular file");
}

QStringList SortedForDecoding(QStringList paths) {
    std::stable_sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) {
        const int folded = QString::compare(a, b, Qt::CaseInsensitive);
        // Equal when case is folded, the case-sensitive order decides: "b", "a", "A" sort to "A",
        // "a", "b", since 'A' comes before 'a'.
        return folded != 0 ? folded < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
    });
    return paths;
}

QStringList PathList::AfterDialog(DialogOutcome outcome, const QStringList& chosen) {
    switch (outcome) {
        case DialogOutcome::Chosen:
            // A choice of nothing is treated like a failure: nothing to decode, and the kept paths
            // stay.
            if (chosen.isEmpty()) {
                return {};
            }
            Replace(chosen);
            return items_;
        case DialogOutcome::Cancelled:
            // On the first cancel items_ is still empty, so nothing is decoded.
            return items_;
        case DialogOutcome::Failed:
            break;
    }
    return {};
}

void PathList::Replace(const QStringList& paths) {
    items_ = SortedForDecoding(paths);
}

}  // namespace veltara::loading
