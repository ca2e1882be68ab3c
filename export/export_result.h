// What an export step reports back to the window: the file it was about, and why it failed.
#pragma once

#include <QString>

namespace veltara::exports {

struct ExportResult {
    bool ok = false;
    QString path;
    // Why the step failed, fit for a message box. Empty when it succeeded, unless the step did
    // its job but left something undone that the user may want to know about.
    QString error;
};

// A failed step: "<what> <path>: <reason>", "unknown error" where the system gave no reason.
inline ExportResult Failed(const QString& path, const QString& what, const QString& reason) {
    return {false, path,
            QStringLiteral("%1 %2: %3")
                .arg(what, path, reason.isEmpty() ? QStringLiteral("unknown error") : reason)};
}

}  // namespace veltara::exports
