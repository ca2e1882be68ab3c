// The frame log: one line per stored record, the bytes of its frame from position 18 in hex;
// or, with a frame list, one line per frame of the load, those that were not stored greyed and
// led by the reason. Lines are formatted when the view asks for them, so a load of a million
// frames costs no text at all until someone scrolls through it.
#pragma once

#include <QAbstractListModel>
#include <cstddef>

#include "decoding/record_store.h"
#include "decoding/store_handle.h"

namespace veltara::ui {

class FrameList;

class HexLogModel final : public QAbstractListModel {
    Q_OBJECT
  public:
    // records (and frames, when given) belong to the window and outlive the model.
    explicit HexLogModel(const decoding::StoreHandle& records, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Lists every frame of frames, or only the stored records when frames is null.
    void SetFrames(const FrameList* frames);

    // Call when a new load begins, before the view asks for its rows.
    void Clear();
    // Shows the records (or frames) decoded since the last call. The rows follow the store
    // only here, so the view never asks for a record that a running load has not yet reported.
    void ShowStoredRecords();

    // The record a row shows; 0 for a frame that was not stored.
    std::size_t RecordOfRow(int row) const;
    // The row of record i; -1 when no row shows it.
    int RowOfRecord(std::size_t i) const;

  private:
    int Available() const;

    const decoding::StoreHandle& records_;
    const FrameList* frames_ = nullptr;
    int rows_ = 0;
};

}  // namespace veltara::ui
