#include "decoding/record_store.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#include <unistd.h>
#define VELTARA_HAVE_MMAP 1
#endif

namespace veltara::decoding {

namespace {

// Fresh zeroed memory of `bytes` (a multiple of `align`, a power of two), aligned to `align`;
// nullptr when the system has none. With populate the pages are put in place now rather than
// by a fault per page as they are first written.
std::uint8_t* MapAligned(std::size_t bytes, std::size_t align, bool populate) {
#ifdef VELTARA_HAVE_MMAP
    // Map more than needed and give back the ends, so the block starts on an alignment
    // boundary, as a huge page needs.
    const std::size_t span = bytes + align;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        return nullptr;
    }
    auto* base = static_cast<std::uint8_t*>(raw);
    const auto address = reinterpret_cast<std::uintptr_t>(base);
    const std::size_t head = (align - address % align) % align;
    if (head > 0) {
        munmap(base, head);
    }
    if (span - head > bytes) {
        munmap(base + head + bytes, span - head - bytes);
    }
    std::uint8_t* p = base + head;
#ifdef MADV_HUGEPAGE
    madvise(p, bytes, MADV_HUGEPAGE);  // a hint: without huge pages the memory works the same
#endif
    if (populate) {
        bool populated = false;
#ifdef MADV_POPULATE_WRITE
        populated = madvise(p, bytes, MADV_POPULATE_WRITE) == 0;
#endif
        if (!populated) {  // an older system: a write per page does the same
            const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
            for (std::size_t at = 0; at < bytes; at += page) {
                static_cast<volatile std::uint8_t*>(p)[at] = 0;
            }
        }
    }
    return p;
#else
    static_cast<void>(populate);
    void* p = ::operator new (bytes, std::align_val_t{align}, std::nothrow);
    if (p != nullptr) {
        std::memset(p, 0, bytes);
    }
    return static_cast<std::uint8_t*>(p);
#endif
}

void UnmapAligned(std::uint8_t* p, std::size_t bytes, std::size_t align) {
#ifdef VELTARA_HAVE_MMAP
    static_cast<void>(align);
    munmap(p, bytes);
#else
    static_cast<void>(bytes);
    ::operator delete (p, std::align_val_t{align});
#endif
}

}  // namespace

RecordStore::RecordStore(std::size_t chunkLimit) : chunkLimit_(chunkLimit) {}

RecordStore::~RecordStore() = default;

RecordStore::Chunk RecordStore::TakeChunk() {
    if (recordChunks_.Size() + stampChunks_.Size() >= chunkLimit_) {
        throw std::bad_alloc();
    }
    // A chunk still being prepared is not waited for: on a busy machine the worker may not get
    // a core for a while, and mapping a chunk here costs less than that wait. The prepared
    // one serves the next call.
    if (!nextChunk_.valid() ||
        nextChunk_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        return AllocateChunk(false);
    }
    Chunk chunk = nextChunk_.get();  // rethrows the worker's std::bad_alloc
    // A load that has used up a prepared chunk is a large one: keep one chunk ready from now
    // on, so that neither the records nor the time stamps wait for fresh memory.
    PrepareNextChunk();
    return chunk;
}

void RecordStore::PrepareNextChunk() {
    if (!nextChunk_.valid()) {
        nextChunk_ = worker_.Submit([] { return AllocateChunk(true); });
    }
}

void RecordStore::ChunkDeleter::operator()(std::uint8_t* p) const {
    UnmapAligned(p, kChunkBytes, kChunkBytes);
}

RecordStore::Chunk RecordStore::AllocateChunk(bool populate) {
    std::uint8_t* p = MapAligned(kChunkBytes, kChunkBytes, populate);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return Chunk(p);
}

RecordStore::StampRef RecordStore::StoreStamp(std::string_view timeStamp) {
    if (timeStamp.empty()) {
        return StampRef{};
    }
    // A logger writes one time stamp per frame or fewer, so consecutive records often share it.
    if (haveStamp_ && lastStamp_.length == timeStamp.size() &&
        std::memcmp(stampChunks_.At(lastStamp_.chunk) + lastStamp_.offset, timeStamp.data(),
                    timeStamp.size()) == 0) {
        return lastStamp_;
    }
    const std::size_t length = std::min(timeStamp.size(), kChunkBytes);
    if (kChunkBytes - stampUsed_ < length) {
        stampChunks_.Add(TakeChunk());
        stampUsed_ = 0;
    }
    std::memcpy(stampChunks_.At(stampChunks_.Size() - 1) + stampUsed_, timeStamp.data(), length);
    if (stampUsed_ < kChunkBytes / 2 && stampUsed_ + length >= kChunkBytes / 2) {
        PrepareNextChunk();
    }
    lastStamp_ =
        StampRef{static_cast<std::uint32_t>(stampChunks_.Size() - 1),
                 static_cast<std::uint32_t>(stampUsed_), static_cast<std::uint32_t>(length)};
    haveStamp_ = true;
    stampUsed_ += length;
    return lastStamp_;
}

void RecordStore::StoreRecord(std::string_view timeStamp, std::span<const std::uint8_t> frame) {
    const auto log = LogBytesOf(frame);
    // 0-based slot of the new record; only this thread changes the count.
    const std::size_t index = count_.load(std::memory_order_relaxed);
    if (index / kChunkRecords >= recordChunks_.Size()) {
        recordChunks_.Add(TakeChunk());
    }
    std::uint8_t* slot = SlotAt(index);
    slot[0] = static_cast<std::uint8_t>(log.size());
    std::memcpy(slot + 1, log.data(), log.size());
    if (index % kChunkRecords == kChunkRecords / 2) {
        PrepareNextChunk();  // a load that fills half a chunk is likely to need another
    }
    const StampRef stamp = StoreStamp(timeStamp);
    std::memcpy(slot + kStampRefAt, &stamp, sizeof stamp);
    count_.store(index + 1, std::memory_order_release);
}

void RecordStore::ChunkTable::Add(Chunk chunk) {
    const std::size_t page = size_ / kPageChunks;
    if (page >= pages_.size()) {
        throw std::bad_alloc();
    }
    if (!pages_[page]) {
        pages_[page] = std::make_unique<Chunk[]>(kPageChunks);
    }
    pages_[page][size_ % kPageChunks] = std::move(chunk);
    ++size_;
}

std::uint8_t* RecordStore::SlotAt(std::size_t index) const {
    return recordChunks_.At(index / kChunkRecords) + (index % kChunkRecords) * kStride;
}

const std::uint8_t* RecordStore::Slot(std::size_t i) const {
    if (i < 1 || i > RecordCount()) {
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
    return {reinterpret_cast<const char*>(stampChunks_.At(stamp.chunk)) + stamp.offset,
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
    // The worker may be busy preparing a chunk; rather than queue behind more than that, the
    // whole column is then read here.
    auto lower = worker_.TrySubmit([&] { ReadColumnAs<R>(n, first, first + half - 1, to); });
    if (!lower) {
        ReadColumnAs<R>(n, first, last, to);
        return;
    }
    ReadColumnAs<R>(n, first + half, last, to + half);
    lower->get();
}

void RecordStore::AppendColumn(int n, std::size_t first, std::size_t last,
                               std::vector<double>& out) const {
    if (first < 1 || last > RecordCount() || first > last || n < 0 || n >= kFieldCount) {
        return;
    }
    WithRule(FieldTable[static_cast<std::size_t>(n)].rule,
             [&](auto rule) { AppendColumnAs<decltype(rule)::value>(n, first, last, out); });
}

}  // namespace veltara::decoding
