#include "loading/path_list.h"

#include <algorithm>

namespace veltara::loading {

QStringList SortedForDecoding(QStringList paths) {
    std::stable_sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) {
        const int folded = QString::compare(a, b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
    });
    return paths;
}

QStringList PathList::AfterDialog(DialogOutcome outcome, const QStringList& chosen) {
    switch (outcome) {
        case DialogOutcome::Chosen:
            if (chosen.isEmpty()) {
                return {};
            }
            Replace(chosen);
            return items_;
        case DialogOutcome::Cancelled:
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
