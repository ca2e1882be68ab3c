/*
 * Builds the dialog in which the user picks what part of an archive to open: a preset time range,
 * or a From/To span in UTC, and a station or all of them. The constructor lays out the radio
 * buttons, the two date-time edits and the station list, then connects them to UpdateEnabled.
 * UpdateEnabled keeps the edits and the Open button in step with the current selection. Choice
 * reads the dialog's state back into an ArchiveChoice once it has been accepted.
 */
#include "ui/open_archive_dialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTimeZone>
#include <QVBoxLayout>

namespace veltara::ui {

namespace {

constexpr std::int64_t kDayMs = std::int64_t{24} * 60 * 60 * 1000;

// Makes an edit that shows and returns UTC, to the minute. The given time is cut down to a whole
// minute, so 90 500 ms becomes 60 000.
QDateTimeEdit* UtcEdit(std::int64_t ms, const QString& name, QWidget* parent) {
    auto* edit = new QDateTimeEdit(parent);
    edit->setObjectName(name);
    edit->setTimeSpec(Qt::UTC);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    edit->setCalendarPopup(true);
    // Room for the whole text beside the popup's arrow, which the size hint leaves out.
    edit->setMinimumWidth(
        edit->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00")) +
        edit->style()->pixelMetric(QStyle::PM_ScrollBarExtent) * 2 + 16);
    // Whole minutes, as shown.
    edit->setDateTime(QDateTime::fromMSecsSinceEpoch(ms - ms % 60000, QTimeZone::utc()));
    return edit;
}

}  // namespace

OpenArchiveDialog::OpenArchiveDialog(const QString& archiveName, const QStringList& stations,
                                     const loading::ArchiveChoice& initial, std::int64_t nowMs,
                                     QWidget* parent)
    : QDialog(parent) {
    using loading::ArchivePreset;
    setObjectName(QStringLiteral("OpenArchiveDialog"));
    setWindowTitle(QStringLiteral("Open archive"));

    auto* archive = new QLabel(QStringLiteral("Archive: %1").arg(archiveName), this);
    archive->setObjectName(QStringLiteral("ArchiveName"));
    archive->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* range = new QGroupBox(QStringLiteral("Time range"), this);
    auto* grid = new QGridLayout(range);
    presets_ = new QButtonGroup(this);
    // Each radio button's id in the group is the integer value of its preset, so checkedId
    // converts straight back to an ArchivePreset in Choice.
    const struct {
        ArchivePreset preset;
        const char* text;
        const char* name;
    } rows[] = {
        {ArchivePreset::LastPass, "Last pass", "LastPass"},
        {ArchivePreset::Last24Hours, "Last 24 hours", "Last24Hours"},
        {ArchivePreset::Last7Days, "Last 7 days", "Last7Days"},
        {ArchivePreset::Everything, "Everything", "Everything"},
        {ArchivePreset::Between, "From/To (UTC):", "Between"},
    };
    int row = 0;
    for (const auto& r : rows) {
        auto* button = new QRadioButton(QString::fromLatin1(r.text), range);
        button->setObjectName(QString::fromLatin1(r.name));
        presets_->addButton(button, static_cast<int>(r.preset));
        // The Between button spans only one column, which leaves column 1 of its row free for the
        // From edit. Every other button spans all three columns.
        grid->addWidget(button, row++, 0, 1, r.preset == ArchivePreset::Between ? 1 : 3);
    }
    // With no stored range, To is now and From is one day before To.
    const std::int64_t to = initial.toMs.value_or(nowMs);
    from_ = UtcEdit(initial.fromMs.value_or(to - kDayMs), QStringLiteral("From"), range);
    to_ = UtcEdit(to, QStringLiteral("To"), range);
    auto* dash = new QLabel(QStringLiteral("to"), range);
    // row has already passed the last button, so row - 1 is the Between row. The "to" label and
    // the To edit go on the row below it.
    grid->addWidget(from_, row - 1, 1);
    auto* toRow = new QHBoxLayout;
    toRow->addWidget(dash);
    toRow->addWidget(to_);
    grid->addLayout(toRow, row, 1);
    // The button is checked before idToggled is connected, so UpdateEnabled does not run before
    // open_ is assigned.
    presets_->button(static_cast<int>(initial.preset))->setChecked(true);

    station_ = new QComboBox(this);
    station_->setObjectName(QStringLiteral("Station"));
    // "All stations" carries an empty string as its data, so choosing it gives Choice an empty
    // station.
    station_->addItem(QStringLiteral("All stations"), QString());
    for (const QString& name : stations) {
        station_->addItem(name, name);
    }
    // A stored station that is not in the list leaves the first entry, "All stations", selected.
    if (const int at = station_->findData(initial.station); at >= 0) {
        station_->setCurrentIndex(at);
    }
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Station:"), station_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Open"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(archive);
    layout->addWidget(range);
    layout->addLayout(form);
    layout->addWidget(buttons);

    open_ = buttons->button(QDialogButtonBox::Ok);
    connect(presets_, &QButtonGroup::idToggled, this, [this] { UpdateEnabled(); });
    connect(from_, &QDateTimeEdit::dateTimeChanged, this, [this] { UpdateEnabled(); });
    connect(to_, &QDateTimeEdit::dateTimeChanged, this, [this] { UpdateEnabled(); });
    // Applies the enabled state for the initial selection, since no signal has fired yet.
    UpdateEnabled();
}

void OpenArchiveDialog::UpdateEnabled() {
    const bool between = presets_->checkedId() == static_cast<int>(loading::ArchivePreset::Between);
    from_->setEnabled(between);
    to_->setEnabled(between);
    // From/To is the time from From up to To: empty unless To is later.
    open_->setEnabled(!between || from_->dateTime() < to_->dateTime());
}

// fromMs and toMs are set only for Between and stay unset for every other preset. They are UTC
// milliseconds, in whole minutes as edited.
loading::ArchiveChoice OpenArchiveDialog::Choice() const {
    loading::ArchiveChoice choice;
    choice.preset = static_cast<loading::ArchivePreset>(presets_->checkedId());
    if (choice.preset == loading::ArchivePreset::Between) {
        choice.fromMs = from_->dateTime().toMSecsSinceEpoch();
        choice.toMs = to_->dateTime().toMSecsSinceEpoch();
    }
    choice.station = station_->currentData().toString();
    return choice;
}

}  // namespace veltara::ui
