// The capture files of the open command, in the order they are decoded.
#pragma once

#include <QString>
#include <QStringList>
#include <string>

namespace veltara::loading {

// The path as the system spells it, for the decoder. Qt reads a file name that is not valid
// UTF-8 with U+FFFD in place of the bytes it cannot read, and QFile::encodeName cannot give
// those bytes back; such a name is looked up, part by part, among the entries of its
// directory that Qt reads the same way. A name that matches none or several stays as encoded,
// and opening it fails plainly.
std::string NativePath(const QString& path);

// Why a capture must not be opened: "Not a regular file" for a pipe, a device, a socket or a
// directory (opening a FIFO would wait for a writer and freeze the window); empty for a
// regular file and for a path that does not exist, which opening reports itself.
QString NotACaptureReason(const std::string& nativePath);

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
