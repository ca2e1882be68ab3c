// A warning that the operator must see, shown window-modal without waiting for it to be read:
// the caller goes on at once, and no second event loop runs on the window's thread.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QWidget>

namespace veltara::ui {

inline void ShowWarning(QWidget* parent, const QString& title, const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

}  // namespace veltara::ui
