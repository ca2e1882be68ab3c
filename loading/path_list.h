// The capture files of the open command, in the order they are decoded.
#pragma once

#include <QStringList>

namespace veltara::loading {

// Case-insensitive alphabetical order; names that differ only in case keep a fixed order.
QStringList SortedForDecoding(QStringList paths);

// How the file dialog of the open command ended.
enum class DialogOutcome {
    Chosen,     // one or more files
    Cancelled,  // closed without a choice
    Failed,     // the dialog could not be shown
};

// The chosen paths, kept sorted. A new choice replaces them; a cancelled dialog keeps them, so
// that cancelling decodes the earlier choice again (operators use it to reload a pass).
class PathList {
  public:
    // What to decode after the dialog: the new choice, the kept choice, or nothing (an empty
    // list: the first cancel, or a failure) and then nothing must change.
    QStringList AfterDialog(DialogOutcome outcome, const QStringList& chosen);

    // Files chosen without the dialog (command line, dropped files).
    void Replace(const QStringList& paths);

    const QStringList& Items() const { return items_; }
    bool IsEmpty() const { return items_.isEmpty(); }

  private:
    QStringList items_;
};

}  // namespace veltara::loading
