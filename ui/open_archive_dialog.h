// File -> "Open archive...": which time range of the mission archive to load (last pass, last
// 24 hours, last 7 days, everything, or From/To in UTC) and which station's receptions (all, or
// one the archive knows).
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "loading/archive_source.h"

class QButtonGroup;
class QComboBox;
class QDateTimeEdit;
class QPushButton;

namespace veltara::ui {

class OpenArchiveDialog final : public QDialog {
    Q_OBJECT

  public:
    // archiveName: as the window shows it; stations: those the archive knows; initial: the
    // choice shown first (From/To of another choice start at the last 24 hours before nowMs).
    OpenArchiveDialog(const QString& archiveName, const QStringList& stations,
                      const loading::ArchiveChoice& initial, std::int64_t nowMs,
                      QWidget* parent = nullptr);

    loading::ArchiveChoice Choice() const;

  private:
    void UpdateEnabled();

    QButtonGroup* presets_ = nullptr;
    QDateTimeEdit* from_ = nullptr;
    QDateTimeEdit* to_ = nullptr;
    QComboBox* station_ = nullptr;
    QPushButton* open_ = nullptr;
};

}  // namespace veltara::ui
