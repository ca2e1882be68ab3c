/*
 * Serves the frame log's lines to a list view and formats each one only when the view asks for it.
 * Without a frame list, row r shows stored record r+1. With a frame list, row r shows frame r: an
 * accepted frame shows its stored record's bytes, and any other frame shows its reason. rows_
 * changes only in SetFrames, Clear and ShowStoredRecords, so data, RecordOfRow and RowOfRecord
 * never reach past the rows last announced to the view.
 */
#include "ui/hex_log_model.h"

#include <QColor>
#include <algorithm>
#include <climits>
#include <string>

#include "decoding/capture_decoder.h"
#include "decoding/conversions.h"
#include "ui/frame_list.h"

namespace veltara::ui {

namespace {
// The text colour of rejected frames' lines, and the cue that their tooltip explains.
const QColor kNotStored(150, 150, 150);
}  // namespace

HexLogModel::HexLogModel(const decoding::StoreHandle& records, QObject* parent)
    : QAbstractListModel(parent), records_(records) {}

int HexLogModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

QVariant HexLogModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_) {
        return {};
    }
    const auto row = static_cast<std::size_t>(index.row());
    // Accepted frames and store-only rows both read the record store, and both give display text
    // only.
    if (frames_ == nullptr || frames_->At(row).outcome == decoding::FrameOutcome::Accepted) {
        if (role != Qt::DisplayRole) {
            return {};
        }
        // In store mode row 0 maps to record 1. The bounds check below leaves a row empty if its
        // record is not in the store.
        const std::size_t record = frames_ == nullptr ? row + 1 : frames_->At(row).record;
        const decoding::RecordStore& store = records_.Store();
        if (record < 1 || record > store.RecordCount()) {
            return {};
        }
        return QString::fromStdString(decoding::FormatHexLogLine(store.LogBytes(record)));
    }
    const FrameList::Row frame = frames_->At(row);
    const bool rejected = decoding::IsRejection(frame.outcome);
    switch (role) {
        case Qt::DisplayRole: {
            std::string line(decoding::ReasonText(frame.outcome));
            line += ": ";
            // Time stamps and bad lines hold text, so their bytes are shown as Latin-1 characters;
            // every other frame's bytes are written in hex.
            if (frame.kind == decoding::FrameKind::TimeStamp ||
                frame.outcome == decoding::FrameOutcome::BadLine) {
                line.append(frame.bytes.begin(), frame.bytes.end());
                return QString::fromLatin1(line);
            }
            line += decoding::FormatHexLogLine(frame.bytes);
            return QString::fromStdString(line);
        }
        // Only rejections are greyed and given a tooltip; a frame with any other outcome keeps the
        // default look.
        case Qt::ForegroundRole:
            return rejected ? QVariant(kNotStored) : QVariant();
        case Qt::ToolTipRole:
            return rejected ? QStringLiteral("Not stored: ") +
                                  QString::fromLatin1(decoding::ReasonText(frame.outcome))
                            : QVariant();
        default:
            return {};
    }
}

void HexLogModel::SetFrames(const FrameList* frames) {
    beginResetModel();
    frames_ = frames;
    rows_ = Available();
    endResetModel();
}

int HexLogModel::Available() const {
    const std::size_t available =
        frames_ != nullptr ? frames_->Size() : records_.Store().RecordCount();
    // Qt counts rows in int, so the count is clamped; beyond INT_MAX the last entries get no row.
    return static_cast<int>(std::min<std::size_t>(available, INT_MAX));
}

void HexLogModel::Clear() {
    // With nothing shown there is nothing to reset, so clearing an empty log sends the view no
    // signal.
    if (rows_ == 0) {
        return;
    }
    beginResetModel();
    rows_ = 0;
    endResetModel();
}

void HexLogModel::ShowStoredRecords() {
    const int stored = Available();
    if (stored == rows_) {
        return;
    }
    // When fewer rows are available than are shown, the view is reset rather than told which rows
    // went.
    if (stored < rows_) {
        beginResetModel();
        rows_ = stored;
        endResetModel();
        return;
    }
    // For example, with 10 rows shown and 15 available, rows 10 to 14 are announced as inserted,
    // and the view keeps its place.
    beginInsertRows(QModelIndex(), rows_, stored - 1);
    rows_ = stored;
    endInsertRows();
}

std::size_t HexLogModel::RecordOfRow(int row) const {
    if (row < 0 || row >= rows_) {
        return 0;
    }
    const auto r = static_cast<std::size_t>(row);
    if (frames_ == nullptr) {
        return r + 1;
    }
    const FrameList::Row frame = frames_->At(r);
    // A frame that was not accepted has no record, so it gives 0, the same as a row out of range.
    return frame.outcome == decoding::FrameOutcome::Accepted ? frame.record : 0;
}

int HexLogModel::RowOfRecord(std::size_t i) const {
    if (i < 1) {
        return -1;
    }
    const std::size_t row = frames_ == nullptr ? i - 1 : frames_->RowOfRecord(i);
    // A row at or past rows_, not yet shown, gives -1, just as record 0 does.
    return row < static_cast<std::size_t>(rows_) ? static_cast<int>(row) : -1;
}

}  // namespace veltara::ui
