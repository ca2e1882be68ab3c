/*
 * Keeps one compact Entry per frame in row chunks of 65536 entries. The shown bytes of frames that
 * were not stored are copied into byte chunks of 1 MiB, and Entry::at addresses them. Add(event)
 * turns a decoder event into a Row, Add(row) packs it, and At unpacks a Row whose bytes point into
 * those chunks. RowOfRecord is a binary search, so rows must be added with record numbers that
 * never fall.
 */
#include "ui/frame_list.h"

#include <algorithm>
#include <limits>
#include <string>

#include "decoding/field_table.h"

namespace veltara::ui {

void FrameList::Clear() {
    // Give the memory back: a list of every frame of a big load is a hundred megabytes.
    std::vector<std::vector<Entry>>().swap(rows_);
    std::vector<std::vector<std::uint8_t>>().swap(bytes_);
    size_ = 0;
}

void FrameList::Add(const decoding::FrameEvent& event, std::size_t recordCount) {
    Row row;
    row.record = recordCount;
    row.kind = event.kind;
    row.outcome = event.outcome;
    if (event.outcome != decoding::FrameOutcome::Accepted) {
        const std::string lineText = "line " + std::to_string(event.line);
        if (event.outcome == decoding::FrameOutcome::BadLine) {  // an export line, shown by number
            row.bytes =
                std::span(reinterpret_cast<const std::uint8_t*>(lineText.data()), lineText.size());
            Add(row);  // before lineText goes
            return;
        }
        if (event.kind == decoding::FrameKind::TimeStamp) {
            if (!event.frame.bytes.empty()) {
                row.bytes = event.frame.bytes.subspan(1);  // the text after the command byte
            }
        } else {
            row.bytes = decoding::LogBytesOf(event.frame.bytes);
        }
    }
    Add(row);
}

void FrameList::Add(const Row& row) {
    Entry entry;
    entry.record = static_cast<std::uint32_t>(
        std::min<std::size_t>(row.record, std::numeric_limits<std::uint32_t>::max()));
    entry.kind = static_cast<std::uint8_t>(row.kind);
    entry.outcome = row.outcome;
    if (row.outcome != decoding::FrameOutcome::Accepted) {
        const std::span<const std::uint8_t> shown =
            row.bytes.first(std::min(row.bytes.size(), decoding::kLogBytesMax));
        // A new chunk starts when the bytes would not fit, so no row's bytes straddle two chunks.
        // With chunk 2 holding 100 bytes, the next row gets at = 2 * 1048576 + 100 = 2097252.
        if (bytes_.empty() || bytes_.back().size() + shown.size() > kBytesChunk) {
            bytes_.emplace_back().reserve(kBytesChunk);
        }
        std::vector<std::uint8_t>& chunk = bytes_.back();
        entry.at = (bytes_.size() - 1) * kBytesChunk + chunk.size();
        entry.length = static_cast<std::uint8_t>(shown.size());
        chunk.insert(chunk.end(), shown.begin(), shown.end());
    }
    // A row n lives at rows_[n / 65536][n % 65536]; a full chunk is never grown, only followed by
    // a new one.
    if (rows_.empty() || rows_.back().size() == kRowsChunk) {
        rows_.emplace_back().reserve(kRowsChunk);
    }
    rows_.back().push_back(entry);
    ++size_;
}

// Rows go through At and Add, so their bytes are copied into this list's chunks; record numbers
// are kept as they are.
void FrameList::Append(const FrameList& other) {
    for (std::size_t row = 0; row < other.Size(); ++row) {
        Add(other.At(row));
    }
}

FrameList::Row FrameList::At(std::size_t row) const {
    const Entry& entry = EntryAt(row);
    Row out;
    out.kind = static_cast<decoding::FrameKind>(entry.kind);
    out.outcome = entry.outcome;
    out.record = entry.record;
    if (entry.outcome != decoding::FrameOutcome::Accepted) {
        const std::vector<std::uint8_t>& chunk = bytes_[entry.at / kBytesChunk];
        out.bytes =
            std::span<const std::uint8_t>(chunk).subspan(entry.at % kBytesChunk, entry.length);
    }
    return out;
}

std::size_t FrameList::RowOfRecord(std::size_t i) const {
    // Rows before record i's frame count fewer than i records; its own and the later ones i or
    // more, and only its own is a stored frame with exactly i.
    std::size_t first = 0;
    std::size_t count = size_;
    while (count > 0) {
        // This is a lower bound for the first row whose record is i or more. With records 0, 1, 1,
        // 2 and i = 1 it ends at row 1; with i = 3 it ends at Size().
        const std::size_t half = count / 2;
        if (EntryAt(first + half).record < i) {
            first += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    if (first == size_ || EntryAt(first).record != i ||
        EntryAt(first).outcome != decoding::FrameOutcome::Accepted) {
        return size_;
    }
    return first;
}

}  // namespace veltara::ui
