// The records of one load: every accepted telemetry frame, numbered from 1.
//
// A record keeps the time stamp that was current when its frame arrived and the frame's bytes
// from position 18 (the packet type) up to position 148 or the frame's end. The 34 values are
// decoded from those bytes when asked for, so a record never shows anything of another frame
// and a million records fit in about 170 MB.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <future>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decoding/field_table.h"
#include "decoding/worker.h"

namespace veltara::decoding {

// Receives every accepted telemetry frame from the decoder.
class RecordSink {
  public:
    virtual ~RecordSink() = default;
    // frame[0] is the command byte (position 1); the frame holds at least
    // kMinTelemetryLength bytes.
    virtual void StoreRecord(std::string_view timeStamp, std::span<const std::uint8_t> frame) = 0;
};

// Threads: a store belongs to one load, and that load's decoding (a load's job, a live pass's
// decoder) is its only writer. Any thread may read records 1..N where N is a count the writer
// has published: one RecordCount() returned, or one the writer handed over after storing.
// Records are published in order, and what a published record holds, and the chunks and chunk
// tables it lives in, never move or change while the store lives. A store is never emptied: a
// new load builds a new one, and readers share a store (StoreHandle) so that it lives until the
// last of them lets go. The store's own worker prepares memory and reads halves of large
// columns for whoever asked.
class RecordStore final : public RecordSink {
  public:
    static constexpr std::size_t kNoChunkLimit = std::numeric_limits<std::size_t>::max();
    // chunkLimit: how many 2 MiB chunks of memory the store may hold; beyond them storing
    // fails as if the system had no memory left.
    explicit RecordStore(std::size_t chunkLimit = kNoChunkLimit);
    ~RecordStore() override;
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    // Throws std::bad_alloc when there is no memory for the record; the store then still holds
    // every record before it, unchanged.
    void StoreRecord(std::string_view timeStamp, std::span<const std::uint8_t> frame) override;

    // The records published so far: a reader on another thread may read every one of them.
    std::size_t RecordCount() const { return count_.load(std::memory_order_acquire); }

    // Record numbers i are 1-based: 1 <= i <= RecordCount().
    std::string_view TimeStamp(std::size_t i) const;
    std::span<const std::uint8_t> LogBytes(std::size_t i) const;
    double Value(std::size_t i, int n) const;
    std::array<double, kFieldCount> Values(std::size_t i) const;

    // Field n of records first..last (inclusive, 1-based) appended to out.
    void AppendColumn(int n, std::size_t first, std::size_t last, std::vector<double>& out) const;

  private:
    // Records and time stamps live in chunks of 2 MiB that are never moved or copied as the
    // store grows. Each chunk is aligned to 2 MiB and offered to the system for a huge page:
    // a million records then fault in about a hundred pages instead of forty thousand, which
    // used to take most of a load's time.
    static constexpr std::size_t kChunkBytes = std::size_t{2} << 20;
    struct ChunkDeleter {
        void operator()(std::uint8_t* p) const;
    };
    using Chunk = std::unique_ptr<std::uint8_t[], ChunkDeleter>;
    // Chunks by number, in pages of a fixed size that never move either: a reader may look up
    // a published record's chunk while the writer adds the next one, which a growing vector
    // would move under it.
    class ChunkTable {
      public:
        std::size_t Size() const { return size_; }
        std::uint8_t* At(std::size_t k) const {
            return pages_[k / kPageChunks][k % kPageChunks].get();
        }
        // Throws std::bad_alloc when the table is full (2 TiB of chunks).
        void Add(Chunk chunk);

      private:
        static constexpr std::size_t kPageChunks = 1024;
        std::array<std::unique_ptr<Chunk[]>, 1024> pages_;
        std::size_t size_ = 0;  // the writer's
    };
    // Throws std::bad_alloc when the system has no memory for it.
    static Chunk AllocateChunk(bool populate);
    // Once a chunk is half full the next one is made ready on the worker, so that the
    // system's work of providing fresh memory overlaps with decoding; small loads never
    // start its thread. Throws std::bad_alloc beyond the chunk limit or without memory.
    Chunk TakeChunk();
    void PrepareNextChunk();

    // A record's slot: the length of its kept bytes, the bytes, then where its time stamp is.
    struct StampRef {
        std::uint32_t chunk;
        std::uint32_t offset;
        std::uint32_t length;
    };
    static constexpr std::size_t kStampRefAt = 1 + kLogBytesMax;
    static constexpr std::size_t kStride = kStampRefAt + sizeof(StampRef);
    static constexpr std::size_t kChunkRecords = kChunkBytes / kStride;

    // The slot of 0-based record index, and of 1-based record number i (checked).
    std::uint8_t* SlotAt(std::size_t index) const;
    const std::uint8_t* Slot(std::size_t i) const;
    template <Rule R>
    void ReadColumnAs(int n, std::size_t first, std::size_t last, double* out) const;
    template <Rule R>
    void AppendColumnAs(int n, std::size_t first, std::size_t last, std::vector<double>& out) const;
    StampRef StoreStamp(std::string_view timeStamp);

    std::size_t chunkLimit_;
    // The prepared chunk belongs to the future until TakeChunk takes it.
    std::future<Chunk> nextChunk_;
    ChunkTable recordChunks_;
    ChunkTable stampChunks_;
    std::size_t stampUsed_ = kChunkBytes;  // bytes used of the last stamp chunk
    StampRef lastStamp_{};
    bool haveStamp_ = false;
    // Stored with release after the record is complete: the publication readers rely on.
    std::atomic<std::size_t> count_ = 0;
    // Prepares chunks and reads halves of large columns. Declared last so that it stops before
    // the chunks and the future it fills go.
    mutable Worker worker_{1, 2};
};

}  // namespace veltara::decoding
