// Places and sizes of the main window's elements. Geometry is kept in twips (1/1440 inch, 15
// per device-independent pixel) as the window was drawn, and converted in one place.
#pragma once

#include <QRect>
#include <array>

#include "decoding/field_table.h"

namespace veltara::ui::layout {

constexpr int kTwipsPerPixel = 15;

constexpr int Px(int twips) {
    return twips / kTwipsPerPixel;
}
constexpr QRect Twips(int left, int top, int width, int height) {
    return QRect(Px(left), Px(top), Px(width), Px(height));
}

// Client area below the menu bar.
constexpr QRect kClientArea = Twips(0, 0, 10665, 9195);

// The three groups of field rows.
constexpr QRect kStatusGroup = Twips(120, 120, 3375, 3375);
constexpr QRect kPowerGroup = Twips(3600, 120, 3375, 3375);
constexpr QRect kPayloadGroup = Twips(7080, 120, 3495, 3375);

// Chart group and what it holds (relative to the group).
constexpr QRect kChartGroup = Twips(120, 3600, 10455, 5055);
constexpr QRect kChart = Twips(120, 240, 10215, 4695);
constexpr QRect kBarBox = Twips(9840, 4680, 375, 255);

// Bottom bar.
constexpr int kBottomTop = 8760;
constexpr QRect kSnapshotButton = Twips(120, kBottomTop, 495, 315);
constexpr QRect kStatusLine = Twips(720, kBottomTop, 7455, 285);
constexpr QRect kRecordCounter = Twips(8160, kBottomTop, 975, 285);
constexpr QRect kRecordScrollBar = Twips(9240, kBottomTop, 1335, 375);

// The frame log that View -> "Frame Log" shows below the client area: the reception time of
// the record shown and the frames' bytes.
constexpr int kFrameLogHeight = 152;
constexpr QRect kTimeStampLabel = QRect(8, 4, 695, 17);
constexpr QRect kHexLog = Twips(45, 360, 10575, 1815);

// The window's three groups of field rows, and Hidden for the field that has no row.
enum class Group { Status, Power, Payload, Hidden };

// Where each field's row sits: its group and the row's top in twips within the group. Field 1
// ("Power Mode") has no visible row.
struct FieldRow {
    Group group;
    int top;
};

// clang-format off
constexpr std::array<FieldRow, decoding::kFieldCount> kFieldRows = {{
    {Group::Status, 360},   // 0 Time
    {Group::Hidden, 1800},  // 1 Power Mode
    {Group::Status, 840},   // 2 Sat Mode
    {Group::Power, 1560},   // 3 Solar V1
    {Group::Power, 1320},   // 4 Solar V2
    {Group::Power, 360},    // 5 Solar V3
    {Group::Power, 600},    // 6 Solar Curr
    {Group::Power, 840},    // 7 Batt Volt
    {Group::Power, 1080},   // 8 SC
    {Group::Payload, 2280}, // 9 Temp BC1
    {Group::Payload, 2520}, // 10 Temp BC2
    {Group::Payload, 2760}, // 11 Temp BC3
    {Group::Payload, 3000}, // 12 Temp OB
    {Group::Payload, 600},  // 13 Batt Temp1
    {Group::Payload, 360},  // 14 Batt Temp2
    {Group::Payload, 840},  // 15 Latchup50V1
    {Group::Payload, 1080}, // 16 Latchup50V2
    {Group::Payload, 1320}, // 17 Latchup50V3
    {Group::Payload, 1560}, // 18 Latchup33V1
    {Group::Payload, 1800}, // 19 Latchup33V2
    {Group::Payload, 2040}, // 20 Latchup33V3
    {Group::Status, 2520},  // 21 Reset
    {Group::Status, 2760},  // 22 Bootcount
    {Group::Status, 1080},  // 23 SwErrors
    {Group::Status, 1320},  // 24 PPTMode
    {Group::Power, 3000},   // 25 Channel Stat
    {Group::Power, 2760},   // 26 OpCounter
    {Group::Status, 1560},  // 27 MSP430 Temp
    {Group::Status, 2040},  // 28 TimeCount1
    {Group::Status, 1800},  // 29 TimeCount2
    {Group::Status, 2280},  // 30 TimeCount3
    {Group::Power, 2040},   // 31 RSSI
    {Group::Power, 2280},   // 32 Bytes RX
    {Group::Power, 2520},   // 33 Bytes TX
}};
// clang-format on

struct RowGeometry {
    QRect selector;
    QRect value;
    QRect unit;
    bool valueRightAligned = false;
    bool unitShown = true;
};

// Field n's row within its group. The hidden row of field 1 is laid out as a "Power" row.
constexpr RowGeometry FieldRowGeometry(int n) {
    const FieldRow row = kFieldRows[static_cast<std::size_t>(n)];
    const bool payload = row.group == Group::Payload;
    int selectorWidth = 1815;
    if (n == 0) {
        selectorWidth = 1095;
    } else if (n == 25 || (n >= 10 && n <= 20)) {
        selectorWidth = 1935;
    }
    int valueLeft = payload ? 2160 : 2040;
    int valueWidth = 735;
    if (n == 0) {
        valueLeft = 1320;
        valueWidth = 1815;
    } else if (n == 25) {
        valueWidth = 855;
    }
    RowGeometry g;
    g.selector = Twips(120, row.top, selectorWidth, 255);
    g.value = Twips(valueLeft, row.top, valueWidth, 285);
    g.unit = Twips(payload ? 3000 : 2880, row.top, 375, 255);
    g.valueRightAligned = n == 0 || n == 1;
    // These unit labels lie outside the window's visible area.
    g.unitShown = !(n == 0 || n == 1 || n == 2 || n == 21 || n == 23 || n == 26 || n == 28);
    return g;
}

}  // namespace veltara::ui::layout
