// The record shown: the value boxes of the field rows with their fitting fonts, their border
// and text in the colour of a threshold of limits.ini that the value is beyond, the tooltips
// naming that threshold, the selection's colour and the reception time of the record. Runs on the
// window's thread and reads only records that the window says are published.
#pragma once

#include <QColor>
#include <QObject>
#include <QSize>
#include <QString>
#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "decoding/field_table.h"
#include "decoding/limits.h"
#include "decoding/record_store.h"
#include "decoding/store_handle.h"
#include "ui/fitting_font.h"
#include "ui/form1_elements.h"

namespace veltara::ui {

class TrendChart;

// The colour that shows a limit state: the value box's border and text, the Limit events list.
QColor LimitStateColour(decoding::LimitState state);
// "red-low: below 7400 mV": the threshold a value in this state crossed; empty for None.
QString LimitCrossedText(const decoding::FieldLimits& limits, decoding::LimitState state,
                         const QString& unit);
// The reception time beside the record counter: "08:15:02 UTC", "no time" for a record
// without one.
QString RecordTimeText(std::string_view timeStamp);

class RecordPanel {
  public:
    // Everything given belongs to the window and outlives the panel; the limits may be read
    // in after the panel is made.
    RecordPanel(const Form1Elements& elements, const decoding::StoreHandle& records,
                const decoding::LimitTable& limits, TrendChart& chart, char decimalSeparator);

    // Captions and units of every field row.
    void SetFieldLabels();
    // Empty boxes, no tints, no record marked on the chart.
    void Clear();
    // Record i (1-based, published) in the boxes, with its tints, tooltips, reception time and
    // its mark on the chart.
    void Show(std::size_t i);
    // Field n is the selected one: its box takes the selection's colour or frame.
    void SetSelected(int n);
    // Ctrl+click on a field's selector (its caption or mark) calls handler(n) and leaves the
    // selection as it is: the window adds the field to the chart or takes it off.
    void OnCtrlClick(std::function<void(int n)> handler);
    // How values are written: the decimal separator of the user's locale.
    char DecimalSeparator() const { return decimalSeparator_; }

  private:
    // The value box's look: the selection's background; border and text in the colour of a
    // threshold the value is beyond.
    void ShowBoxLook(int n);
    // The tooltips of the selector (what the field is) and of the value box: which limit its
    // value is beyond.
    void ShowLimitTip(int n);
    void ShowRecordTime(std::string_view timeStamp);
    void SetValueText(std::size_t n, const QString& text);

    const Form1Elements& elements_;
    const decoding::StoreHandle& records_;
    const decoding::LimitTable& limits_;
    TrendChart& chart_;
    const char decimalSeparator_;
    std::unique_ptr<QObject> ctrlClicks_;
    int selected_ = 0;
    FittingFont valueFont_;
    std::array<QSize, decoding::kFieldCount> valueRooms_{};  // TextRoom of each value box
    // The state of each value box's value against its thresholds.
    std::array<decoding::LimitState, decoding::kFieldCount> boxStates_{};
};

}  // namespace veltara::ui
