// The busy cursor for as long as the object lives: a load, or a CSV file of a million
// records, takes a second or two.
#pragma once

#include <QApplication>

namespace veltara::ui {

class WaitCursor {
  public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace veltara::ui
