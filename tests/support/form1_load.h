// A load of capture files runs off the window's thread: these start one through the window and
// run the event loop until the window shows its end.
#pragma once

#include <QStringList>
#include <QTest>

#include "ui/form1.h"

namespace veltara::testing {

// Returns false when the load has not ended within the time (a test then fails on it).
inline bool WaitForLoad(const ui::Form1& form, int timeoutMs = 60000) {
    return QTest::qWaitFor([&] { return !form.IsLoading(); }, timeoutMs);
}

inline bool LoadAndWait(ui::Form1& form, const QStringList& paths) {
    form.LoadCaptureFiles(paths);
    return WaitForLoad(form);
}

// Write CSV File runs off the window's thread too.
inline bool WaitForCsv(const ui::Form1& form, int timeoutMs = 60000) {
    return QTest::qWaitFor([&] { return !form.IsExporting(); }, timeoutMs);
}

}  // namespace veltara::testing
