#include "record_store.h"

#include <cstring>
#include <stdexcept>

namespace veltara::decoding {

RecordStore::RecordStore() = default;
RecordStore::~RecordStore() = default;

void RecordStore::StoreRecord(std::string_view timeStamp, std::span<const std::uint8_t> frame) {
    const auto log = LogBytesOf(frame);
    const std::size_t index = count_;  // 0-based slot of the new record
    if (index / kChunkRecords >= chunks_.size()) {
        chunks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(kChunkRecords * kStride));
    }
    std::uint8_t* slot = chunks_[index / kChunkRecords].get() + (index % kChunkRecords) * kStride;
    slot[0] = static_cast<std::uint8_t>(log.size());
    std::memcpy(slot + 1, log.data(), log.size());

    // A logger writes one time stamp per frame or fewer, so consecutive records often share it.
    const std::size_t lastBegin = stampEnds_.size() < 2 ? 0 : stampEnds_[stampEnds_.size() - 2];
    const bool same = !stampEnds_.empty() &&
                      std::string_view(stampChars_).substr(lastBegin) == timeStamp;
    if (!same) {
        stampChars_.append(timeStamp);
        stampEnds_.push_back(stampChars_.size());
    }
    stampOfRecord_.push_back(static_cast<std::uint32_t>(stampEnds_.size() - 1));
    ++count_;
}

void RecordStore::ResetStore() {
    // Swapping with empty containers gives the memory back, which clear() would not.
    decltype(chunks_)().swap(chunks_);
    decltype(stampOfRecord_)().swap(stampOfRecord_);
    std::string().swap(stampChars_);
    decltype(stampEnds_)().swap(stampEnds_);
    count_ = 0;
}

const std::uint8_t* RecordStore::Slot(std::size_t i) const {
    if (i < 1 || i > count_) {
        throw std::out_of_range("record number out of range");
    }
    const std::size_t index = i - 1;
    return chunks_[index / kChunkRecords].get() + (index % kChunkRecords) * kStride;
}

std::string_view RecordStore::TimeStamp(std::size_t i) const {
    Slot(i);
    const std::uint32_t k = stampOfRecord_[i - 1];
    const std::size_t begin = k == 0 ? 0 : stampEnds_[k - 1];
    return std::string_view(stampChars_).substr(begin, stampEnds_[k] - begin);
}

std::span<const std::uint8_t> RecordStore::LogBytes(std::size_t i) const {
    const std::uint8_t* slot = Slot(i);
    return {slot + 1, slot[0]};
}

double RecordStore::Value(std::size_t i, int n) const { return DecodeLogField(LogBytes(i), n); }

std::array<double, kFieldCount> RecordStore::Values(std::size_t i) const {
    std::array<double, kFieldCount> values{};
    const auto log = LogBytes(i);
    for (int n = 0; n < kFieldCount; ++n) {
        values[static_cast<std::size_t>(n)] = DecodeLogField(log, n);
    }
    return values;
}

TelemetryRecord RecordStore::Record(std::size_t i) const {
    return TelemetryRecord{std::string(TimeStamp(i)), Values(i)};
}

void RecordStore::AppendColumn(int n, std::size_t first, std::size_t last,
                               std::vector<double>& out) const {
    if (first < 1 || last > count_ || first > last) {
        return;
    }
    out.reserve(out.size() + (last - first + 1));
    for (std::size_t i = first; i <= last; ++i) {
        const std::uint8_t* slot =
            chunks_[(i - 1) / kChunkRecords].get() + ((i - 1) % kChunkRecords) * kStride;
        out.push_back(DecodeLogField({slot + 1, slot[0]}, n));
    }
}

}  // namespace veltara::decoding
