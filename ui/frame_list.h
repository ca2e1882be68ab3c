// Every frame of a load, for the frame log's "Show all frames": whether it was stored and, if
// not, why, and the bytes its log line shows. A stored frame's bytes stay in the record store;
// the others keep what their line shows (at most one log line's worth each).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "decoding/capture_decoder.h"

namespace veltara::ui {

class FrameList {
  public:
    struct Row {
        decoding::FrameKind kind = decoding::FrameKind::Other;
        decoding::FrameOutcome outcome = decoding::FrameOutcome::Accepted;
        // A stored frame's record number; for any other frame the number of records before it.
        std::size_t record = 0;
        // Of a frame that was not stored: the text of a time-stamp frame, "line N" of a bad
        // line of an export, else the bytes from position 18 on.
        std::span<const std::uint8_t> bytes;
    };

    void Clear();
    // recordCount: the records stored so far, this frame's included.
    void Add(const decoding::FrameEvent& event, std::size_t recordCount);
    void Add(const Row& row);
    // Every row of other after those here.
    void Append(const FrameList& other);

    std::size_t Size() const { return size_; }
    Row At(std::size_t row) const;
    // The row of record i (1-based); Size() when the list does not hold it.
    std::size_t RowOfRecord(std::size_t i) const;

  private:
    struct Entry {
        std::uint64_t at = 0;  // chunk * kBytesChunk + offset in bytes_
        std::uint32_t record = 0;
        std::uint8_t length = 0;
        std::uint8_t kind = 0;  // a decoding::FrameKind
        decoding::FrameOutcome outcome = decoding::FrameOutcome::Accepted;
    };
    // Fixed chunks, never moved once filled: a list of millions of frames grows without
    // copying what it holds, and without touching twice the memory it ends up with.
    static constexpr std::size_t kRowsChunk = std::size_t{1} << 16;
    static constexpr std::size_t kBytesChunk = std::size_t{1} << 20;

    const Entry& EntryAt(std::size_t row) const {
        return rows_[row / kRowsChunk][row % kRowsChunk];
    }

    std::vector<std::vector<Entry>> rows_;
    std::vector<std::vector<std::uint8_t>> bytes_;
    std::size_t size_ = 0;
};

}  // namespace veltara::ui
