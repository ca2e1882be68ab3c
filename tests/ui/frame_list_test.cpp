// The list of every frame of a load behind "Show all frames": rows in stream order, the
// record of each stored frame and the row of each record, across the list's storage chunks.
#include <QTest>
#include <cstdint>
#include <vector>

#include "decoding/capture_decoder.h"
#include "ui/frame_list.h"

using veltara::decoding::FrameEvent;
using veltara::decoding::FrameKind;
using veltara::decoding::FrameOutcome;
using veltara::decoding::KissFrame;
using veltara::ui::FrameList;

class FrameListTest : public QObject {
    Q_OBJECT

  private slots:
    void RowsAndRecordsMatchAcrossChunks();
};

void FrameListTest::RowsAndRecordsMatchAcrossChunks() {
    // Per record: a time stamp, the record, and after every third record another station's
    // frame; enough frames for several chunks of rows and of bytes.
    constexpr std::size_t kRecords = 90000;
    FrameList list;
    std::vector<std::uint8_t> stamp(40, 'x');
    stamp[0] = 9;
    std::vector<std::uint8_t> other(148);
    for (std::size_t k = 0; k < other.size(); ++k) {
        other[k] = static_cast<std::uint8_t>(k);
    }
    std::vector<std::uint8_t> telemetry(148, 0);
    std::size_t records = 0;
    std::vector<std::size_t> rowOfRecord(kRecords + 1);
    for (std::size_t i = 1; i <= kRecords; ++i) {
        list.Add(FrameEvent{KissFrame{0, stamp.size(), stamp, false}, FrameKind::TimeStamp,
                            FrameOutcome::TimeStamp},
                 records);
        ++records;
        rowOfRecord[i] = list.Size();
        list.Add(FrameEvent{KissFrame{0, telemetry.size(), telemetry, false}, FrameKind::Telemetry,
                            FrameOutcome::Accepted},
                 records);
        if (i % 3 == 0) {
            list.Add(FrameEvent{KissFrame{0, other.size(), other, false}, FrameKind::Other,
                                FrameOutcome::Source},
                     records);
        }
    }
    QCOMPARE(list.Size(), kRecords * 2 + kRecords / 3);
    for (const std::size_t i : {std::size_t{1}, std::size_t{2}, std::size_t{32768},
                                std::size_t{32769}, std::size_t{65536}, kRecords}) {
        const std::size_t row = rowOfRecord[i];
        QCOMPARE(list.RowOfRecord(i), row);
        QCOMPARE(list.At(row).record, i);
        QCOMPARE(list.At(row).outcome, FrameOutcome::Accepted);
        QVERIFY(list.At(row).bytes.empty());  // the store holds a record's bytes
        const FrameList::Row before = list.At(row - 1);
        QCOMPARE(before.kind, FrameKind::TimeStamp);
        QCOMPARE(before.record, i - 1);
        QCOMPARE(before.bytes.size(), stamp.size() - 1);  // the text after the command byte
        QCOMPARE(before.bytes.front(), std::uint8_t{'x'});
    }
    // Another station's frame keeps the bytes from position 18 on, whichever chunk it is in.
    for (const std::size_t i : {std::size_t{3}, std::size_t{60000}, kRecords}) {
        const FrameList::Row frame = list.At(rowOfRecord[i] + 1);
        QCOMPARE(frame.outcome, FrameOutcome::Source);
        QCOMPARE(frame.record, i);
        QCOMPARE(frame.bytes.size(), std::size_t{131});
        QCOMPARE(frame.bytes.front(), std::uint8_t{17});
        QCOMPARE(frame.bytes.back(), std::uint8_t{147});
    }
    QCOMPARE(list.RowOfRecord(0), list.Size());
    QCOMPARE(list.RowOfRecord(kRecords + 1), list.Size());
    list.Clear();
    QCOMPARE(list.Size(), std::size_t{0});
    QCOMPARE(list.RowOfRecord(1), std::size_t{0});
}

QTEST_APPLESS_MAIN(FrameListTest)
#include "frame_list_test.moc"
