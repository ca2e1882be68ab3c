// The window's exports: "Write CSV File", the snapshot button "S" and the Info window.
#include "form1.h"

#include <QLineEdit>

namespace veltara::ui {

void Form1::WriteCsv() {
    setStatus(QStringLiteral("Write CSV File is not available yet"));
}

void Form1::SaveSnapshot() {
    setStatus(QStringLiteral("Snapshots are not available yet"));
}

void Form1::ShowInfo() {
    setStatus(QStringLiteral("Info is not available yet"));
}

}  // namespace veltara::ui
