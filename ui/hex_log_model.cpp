#include "ui/hex_log_model.h"

#include <algorithm>
#include <climits>

#include "decoding/conversions.h"

namespace veltara::ui {

HexLogModel::HexLogModel(const decoding::RecordStore& store, QObject* parent)
    : QAbstractListModel(parent), store_(store) {}

int HexLogModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

QVariant HexLogModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows_) {
        return {};
    }
    const auto record = static_cast<std::size_t>(index.row()) + 1;
    if (record > store_.RecordCount()) {
        return {};
    }
    return QString::fromStdString(decoding::FormatHexLogLine(store_.LogBytes(record)));
}

void HexLogModel::Clear() {
    if (rows_ == 0) {
        return;
    }
    beginResetModel();
    rows_ = 0;
    endResetModel();
}

void HexLogModel::ShowStoredRecords() {
    const int stored = static_cast<int>(std::min<std::size_t>(store_.RecordCount(), INT_MAX));
    if (stored == rows_) {
        return;
    }
    if (stored < rows_) {
        beginResetModel();
        rows_ = stored;
        endResetModel();
        return;
    }
    beginInsertRows(QModelIndex(), rows_, stored - 1);
    rows_ = stored;
    endInsertRows();
}

}  // namespace veltara::ui
