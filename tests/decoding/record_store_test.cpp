#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "decoding/record_store.h"
#include "tests/support/frame_builder.h"

namespace veltara::decoding {
namespace {

using testing::TelemetryFrame;

TEST(RecordStore, GrowsWithTheData) {
    RecordStore store;
    constexpr std::uint32_t kCount = 70000;  // beyond 16-bit counts and one storage chunk
    for (std::uint32_t i = 1; i <= kCount; ++i) {
        const auto frame = TelemetryFrame().Put32(75, i).Put16(24, static_cast<std::uint16_t>(i));
        store.StoreRecord(i % 2 == 0 ? "even UTC" : "odd UTC", frame.Raw());
    }
    ASSERT_EQ(store.RecordCount(), kCount);
    for (const std::size_t i :
         {std::size_t{1}, std::size_t{65536}, std::size_t{65537}, std::size_t{kCount}}) {
        EXPECT_EQ(store.Value(i, 32), static_cast<double>(i));
        EXPECT_EQ(store.Value(i, 3), static_cast<double>(i % 65536));
        EXPECT_EQ(store.TimeStamp(i), i % 2 == 0 ? "even UTC" : "odd UTC");
    }
    std::vector<double> column;
    store.AppendColumn(32, 65535, 65538, column);
    EXPECT_EQ(column, (std::vector<double>{65535, 65536, 65537, 65538}));
    EXPECT_THROW(store.Values(kCount + 1), std::out_of_range);
    EXPECT_THROW(store.TimeStamp(0), std::out_of_range);

    RecordStore next;  // a new load's
    EXPECT_EQ(next.RecordCount(), 0u);
    EXPECT_THROW(next.Values(1), std::out_of_range);
    next.StoreRecord("", TelemetryFrame(82).Put32(75, 7).Raw());
    EXPECT_EQ(next.Value(1, 32), 7);
    EXPECT_THROW(next.TimeStamp(2), std::out_of_range);
    EXPECT_EQ(next.TimeStamp(1), "");
}

// Time stamps are kept in chunks of their own; a stamp that does not fit the rest of one
// starts the next, and every record still finds its own.
TEST(RecordStore, TimeStampsThatSpillIntoASecondChunkStayWithTheirRecords) {
    const auto stampOf = [](std::uint32_t i) {
        std::string text = "2026-03-14 08:15:02.250 UTC;" + std::to_string(i) + ";";
        text.resize(480 + i % 7,
                    static_cast<char>('a' + i % 26));  // near the longest a frame holds
        return text;
    };
    RecordStore store;
    std::vector<std::uint32_t> stampOfRecord;  // i of each record's stamp, in record order
    std::size_t stampBytes = 0;
    for (std::uint32_t i = 1; i <= 6000; ++i) {  // about 2.9 MB of distinct stamps
        // Every thousandth stamp is shared by two records, which store it once.
        for (int copy = 0; copy < (i % 1000 == 0 ? 2 : 1); ++copy) {
            store.StoreRecord(stampOf(i), TelemetryFrame().Put32(75, i).Raw());
            stampOfRecord.push_back(i);
        }
        stampBytes += stampOf(i).size();
    }
    ASSERT_EQ(store.RecordCount(), stampOfRecord.size());
    for (std::size_t n = 1; n <= store.RecordCount(); ++n) {
        const std::uint32_t i = stampOfRecord[n - 1];
        ASSERT_EQ(store.TimeStamp(n), stampOf(i)) << "record " << n;
        ASSERT_EQ(store.Value(n, 32), static_cast<double>(i)) << "record " << n;
    }
    EXPECT_GT(stampBytes, std::size_t{2} << 20) << "the stamps must need more than one chunk";
}

// One thread stores while another reads every record published so far: each record read is
// whole (its value and its own time stamp), across many chunks of records and of stamps. Run
// under ThreadSanitizer this also checks that reading never races with storing.
TEST(RecordStore, ARecordPublishedIsReadWholeWhileTheWriterGoesOn) {
    constexpr std::uint32_t kRecords = 60000;  // several chunks of records and of stamps
    const auto stampOf = [](std::uint32_t i) {
        return "2026-03-14 08:15:02.250 UTC;" + std::to_string(i) + std::string(40, 'x');
    };
    RecordStore store;
    std::atomic<bool> done = false;
    std::thread writer([&] {
        for (std::uint32_t i = 1; i <= kRecords; ++i) {
            store.StoreRecord(stampOf(i), TelemetryFrame().Put32(75, i).Raw());
        }
        done = true;
    });
    std::size_t reads = 0;
    std::size_t seen = 0;
    for (bool last = false; !last;) {
        last = done.load();
        const std::size_t published = store.RecordCount();
        ASSERT_GE(published, seen);
        for (std::size_t n = seen + 1; n <= published; n += 97) {
            ASSERT_EQ(store.Value(n, 32), static_cast<double>(n)) << "record " << n;
            ASSERT_EQ(store.TimeStamp(n), stampOf(static_cast<std::uint32_t>(n)));
            ++reads;
        }
        if (published > 0) {
            std::vector<double> column;
            store.AppendColumn(32, 1, published, column);
            ASSERT_EQ(column.size(), published);
            ASSERT_EQ(column.back(), static_cast<double>(published));
        }
        seen = published;
    }
    writer.join();
    EXPECT_EQ(store.RecordCount(), std::size_t{kRecords});
    EXPECT_GT(reads, std::size_t{0});
}

TEST(RecordStore, ALargeColumnComesWholeAndInOrderAfterWhatTheVectorHeld) {
    // Large ranges are read in parts; every record must land in its own place.
    RecordStore store;
    constexpr std::uint32_t kCount = 200001;
    for (std::uint32_t i = 1; i <= kCount; ++i) {
        store.StoreRecord("", TelemetryFrame().Put32(75, i).Raw());
    }
    for (const auto& [first, last] :
         {std::pair<std::size_t, std::size_t>{1, kCount}, {3, 150001}, {70000, 70001}}) {
        std::vector<double> column{-1.0};
        store.AppendColumn(32, first, last, column);
        ASSERT_EQ(column.size(), last - first + 2) << first << ".." << last;
        EXPECT_EQ(column.front(), -1.0);
        for (std::size_t k = 1; k < column.size(); ++k) {
            ASSERT_EQ(column[k], static_cast<double>(first + k - 1)) << first << ".." << last;
        }
    }
}

struct MemoryCase {
    std::size_t chunkLimit;
    bool stamps;  // a time stamp of its own for every record, or none
};

void PrintTo(const MemoryCase& c, std::ostream* os) {
    *os << c.chunkLimit << (c.chunkLimit == 1 ? " chunk" : " chunks")
        << (c.stamps ? " with time stamps" : " without time stamps");
}

class RecordStoreOutOfMemory : public ::testing::TestWithParam<MemoryCase> {};

// Fills the store until it refuses a record; returns the number of records stored.
std::size_t FillUntilRefused(RecordStore& store, bool stamps) {
    for (std::uint32_t i = 1; i < 10'000'000; ++i) {
        const auto frame = TelemetryFrame().Put32(75, i);
        try {
            store.StoreRecord(stamps ? "2026-03-14 08:15:02." + std::to_string(i) + " UTC" : "",
                              frame.Raw());
        } catch (const std::bad_alloc&) {
            return i - 1;
        }
    }
    ADD_FAILURE() << "the store never ran out of memory";
    return 0;
}

TEST_P(RecordStoreOutOfMemory, KeepsEveryRecordBeforeTheOneThatFoundNoMemory) {
    const MemoryCase c = GetParam();
    RecordStore store(c.chunkLimit);
    const std::size_t stored = FillUntilRefused(store, c.stamps);
    ASSERT_EQ(store.RecordCount(), stored);
    // One chunk more holds more records: the limit, not something else, stopped the store.
    RecordStore larger(c.chunkLimit + 1);
    EXPECT_GT(FillUntilRefused(larger, c.stamps), stored);

    for (std::size_t i = 1; i <= stored; ++i) {
        ASSERT_EQ(store.Value(i, 32), static_cast<double>(i)) << "record " << i;
        ASSERT_EQ(store.TimeStamp(i),
                  c.stamps ? "2026-03-14 08:15:02." + std::to_string(i) + " UTC" : "");
    }
    std::vector<double> column;
    if (stored > 0) {
        store.AppendColumn(32, 1, stored, column);
        EXPECT_EQ(column.size(), stored);
        EXPECT_EQ(column.back(), static_cast<double>(stored));
    }
    // Refused again, and nothing half-stored shows.
    EXPECT_THROW(store.StoreRecord("x UTC", TelemetryFrame().Raw()), std::bad_alloc);
    EXPECT_EQ(store.RecordCount(), stored);

    RecordStore next(c.chunkLimit);
    next.StoreRecord("", TelemetryFrame().Put32(75, 9).Raw());  // needs a single chunk
    EXPECT_EQ(next.RecordCount(), 1u);
    EXPECT_EQ(next.Value(1, 32), 9);
}

INSTANTIATE_TEST_SUITE_P(Limits, RecordStoreOutOfMemory,
                         ::testing::Values(MemoryCase{1, true},   // no room for a time stamp
                                           MemoryCase{1, false},  // one chunk of records
                                           MemoryCase{2, true}, MemoryCase{4, true},
                                           MemoryCase{5, false}));

}  // namespace
}  // namespace veltara::decoding
