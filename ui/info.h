// The "Info" window: the program's name, maker and version. It is modeless and made once;
// every "Info" command brings the same window back to the front.
#pragma once

#include <QDialog>

class QLabel;

namespace veltara::ui {

class Info : public QDialog {
    Q_OBJECT

  public:
    explicit Info(QWidget* parent = nullptr);

    // Shows the window, centred on the screen when it was hidden, and brings it to the front.
    void Present();

    // "Version 0.2    (12 March 2014)"
    static QString VersionText();
};

}  // namespace veltara::ui
