#include "decoding/record_store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace veltara::decoding {

RecordStore::RecordStore() = default;

RecordStore::~RecordStore() {
    if (nextChunk_.valid()) {
        nextChunk_.wait();
    }
}

RecordStore::Chunk RecordStore::TakeChunk() {
    if (!nextChunk_.valid()) {
        return AllocateChunk(false);
    }
    Chunk chunk = nextChunk_.get();
    // A load that has used up a prepared chunk is a large one: keep one chunk ready from now
    // on, so that neither the records nor the time stamps wait for fresh memory.
    PrepareNextChunk();
    return chunk;
}

void RecordStore::PrepareNextChunk() {
    if (!nextChunk_.valid()) {
        nextChunk_ = std::async(std::launch::async, &RecordStore::AllocateChunk, true);
    }
}

void RecordStore::ChunkDeleter::operator()(std::uint8_t* p) const {
#if defined(__linux__)
    munmap(p, kChunkBytes);
#else
    delete[] p;
#endif
}

RecordStore::Chunk RecordStore::AllocateChunk(bool populate) {
#if defined(__linux__)
    // With populate, the pages are put in place by one call instead of a page fault per
    // 4 KiB as the records arrive.
    void* p = mmap(nullptr, kChunkBytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | (populate ? MAP_POPULATE : 0), -1, 0);
    if (p == MAP_FAILED) {
        throw std::bad_alloc();
    }
    return Chunk(static_cast<std::uint8_t*>(p));
#else
    static_cast<void>(populate);
    return Chunk(new std::uint8_t[kChunkBytes]);
#endif
}

RecordStore::StampRef RecordStore::StoreStamp(std::string_view timeStamp) {
    if (timeStamp.empty()) {
        return StampRef{};
    }
    // A logger writes one time stamp per frame or fewer, so consecutive records often share it.
    if (haveStamp_ && lastStamp_.length == timeStamp.size() &&
        std::memcmp(stampChunks_[lastStamp_.chunk].get() + lastStamp_.offset, timeStamp.data(),
                    timeStamp.size()) == 0) {
        return lastStamp_;
    }
    const std::size_t length = std::min(timeStamp.size(), kChunkBytes);
    if (kChunkBytes - stampUsed_ < length) {
        stampChunks_.push_back(TakeChunk());
        stampUsed_ = 0;
    }
    std::memcpy(stampChunks_.back().get() + stampUsed_, timeStamp.data(), length);
    if (stampUsed_ < kChunkBytes / 2 && stampUsed_ + length >= kChunkBytes / 2) {
        PrepareNextChunk();
    }
    lastStamp_ =
        StampRef{static_cast<std::uint32_t>(stampChunks_.size() - 1),
                 static_cast<std::uint32_t>(stampUsed_), static_cast<std::uint32_t>(length)};
    haveStamp_ = true;
    stampUsed_ += length;
    return lastStamp_;
}

void RecordStore::StoreRecord(std::string_view timeStamp, std::span<const std::uint8_t> frame) {
    const auto log = LogBytesOf(frame);
    const std::size_t index = count_;  // 0-based slot of the new record
    if (index / kChunkRecords >= recordChunks_.size()) {
        recordChunks_.push_back(TakeChunk());
    }
    std::uint8_t* slot = SlotAt(index);
    slot[0] = static_cast<std::uint8_t>(log.size());
    std::memcpy(slot + 1, log.data(), log.size());
    if (index % kChunkRecords == kChunkRecords / 2) {
        PrepareNextChunk();  // a load that fills half a chunk is likely to need another
    }
    const StampRef stamp = StoreStamp(timeStamp);
    std::memcpy(slot + kStampRefAt, &stamp, sizeof stamp);
    ++count_;
}

void RecordStore::ResetStore() {
    // Swapping with empty containers gives the memory back, which clear() would not.
    if (nextChunk_.valid()) {
        nextChunk_.wait();
        nextChunk_ = {};
    }
    std::vector<Chunk>().swap(recordChunks_);
    std::vector<Chunk>().swap(stampChunks_);
    stampUsed_ = kChunkBytes;
    haveStamp_ = false;
    count_ = 0;
}

std::uint8_t* RecordStore::SlotAt(std::size_t index) const {
    return recordChunks_[index / kChunkRecords].get() + (index % kChunkRecords) * kStride;
}

const std::uint8_t* RecordStore::Slot(std::size_t i) const {
    if (i < 1 || i > count_) {
        throw std::out_of_range("record number out of range");
    }
    return SlotAt(i - 1);
}

std::string_view RecordStore::TimeStamp(std::size_t i) const {
    StampRef stamp;
    std::memcpy(&stamp, Slot(i) + kStampRefAt, sizeof stamp);
    if (stamp.length == 0) {
        return {};
    }
    return {reinterpret_cast<const char*>(stampChunks_[stamp.chunk].get()) + stamp.offset,
            stamp.length};
}

std::span<const std::uint8_t> RecordStore::LogBytes(std::size_t i) const {
    const std::uint8_t* slot = Slot(i);
    return {slot + 1, slot[0]};
}

double RecordStore::Value(std::size_t i, int n) const {
    return DecodeLogField(LogBytes(i), n);
}

std::array<double, kFieldCount> RecordStore::Values(std::size_t i) const {
    return DecodeLogValues(LogBytes(i));
}

template <Rule R>
void RecordStore::ReadColumnAs(int n, std::size_t first, std::size_t last, double* out) const {
    const FieldInfo& f = FieldTable[static_cast<std::size_t>(n)];
    const auto at = static_cast<std::size_t>(f.source) - kLogFirstPosition;
    for (std::size_t index = first - 1; index < last;) {
        const std::size_t end = std::min(last, (index / kChunkRecords + 1) * kChunkRecords);
        for (const std::uint8_t* slot = SlotAt(index); index < end; ++index, slot += kStride) {
            *out++ = static_cast<double>(ReadRule<R>(slot + 1, slot[0], at)) / f.divisor;
        }
    }
}

template <Rule R>
void RecordStore::AppendColumnAs(int n, std::size_t first, std::size_t last,
                                 std::vector<double>& out) const {
    const std::size_t start = out.size();
    const std::size_t rows = last - first + 1;
    out.resize(start + rows);
    double* to = out.data() + start;
    // A column of a large load is read by two threads: the walk over the records is bound by
    // memory, and a second core nearly halves it.
    constexpr std::size_t kSplitRows = 1 << 17;
    if (rows < kSplitRows) {
        ReadColumnAs<R>(n, first, last, to);
        return;
    }
    const std::size_t half = rows / 2;
    auto lower =
        std::async(std::launch::async, [&] { ReadColumnAs<R>(n, first, first + half - 1, to); });
    ReadColumnAs<R>(n, first + half, last, to + half);
    lower.get();
}

void RecordStore::AppendColumn(int n, std::size_t first, std::size_t last,
                               std::vector<double>& out) const {
    if (first < 1 || last > count_ || first > last || n < 0 || n >= kFieldCount) {
        return;
    }
    WithRule(FieldTable[static_cast<std::size_t>(n)].rule,
             [&](auto rule) { AppendColumnAs<decltype(rule)::value>(n, first, last, out); });
}

}  // namespace veltara::decoding
