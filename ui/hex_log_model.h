// The frame log: one line per stored record, the bytes of its frame from position 18 in hex.
// Lines are formatted when the view asks for them, so a load of a million frames costs no
// text at all until someone scrolls through it.
#pragma once

#include <QAbstractListModel>

#include "decoding/record_store.h"

namespace veltara::ui {

class HexLogModel final : public QAbstractListModel {
    Q_OBJECT
  public:
    explicit HexLogModel(const decoding::RecordStore& store, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Call before the store is emptied.
    void Clear();
    // Shows the records stored since the last call. The rows follow the store only here, so
    // the view never asks for a record that a running load has not yet reported.
    void ShowStoredRecords();

  private:
    const decoding::RecordStore& store_;
    int rows_ = 0;
};

}  // namespace veltara::ui
