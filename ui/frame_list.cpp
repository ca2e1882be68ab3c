#include "ui/frame_list.h"

#include <algorithm>
#include <limits>

#include "decoding/field_table.h"

namespace veltara::ui {

void FrameList::Clear() {
    // Give the memory back: a list of every frame of a big load is tens of megabytes.
    std::vector<Entry>().swap(rows_);
    std::vector<std::uint8_t>().swap(bytes_);
}

void FrameList::Add(const decoding::FrameEvent& event, std::size_t recordCount) {
    Entry entry;
    entry.record = static_cast<std::uint32_t>(
        std::min<std::size_t>(recordCount, std::numeric_limits<std::uint32_t>::max()));
    entry.kind = static_cast<std::uint8_t>(event.kind);
    entry.outcome = event.outcome;
    if (event.outcome != decoding::FrameOutcome::Accepted) {
        std::span<const std::uint8_t> shown;
        if (event.kind == decoding::FrameKind::TimeStamp) {
            if (!event.frame.bytes.empty()) {
                shown = event.frame.bytes.subspan(1);  // the text after the command byte
            }
        } else {
            shown = decoding::LogBytesOf(event.frame.bytes);
        }
        shown = shown.first(std::min(shown.size(), decoding::kLogBytesMax));
        entry.at = bytes_.size();
        entry.length = static_cast<std::uint8_t>(shown.size());
        bytes_.insert(bytes_.end(), shown.begin(), shown.end());
    }
    rows_.push_back(entry);
}

FrameList::Row FrameList::At(std::size_t row) const {
    const Entry& entry = rows_[row];
    Row out;
    out.kind = static_cast<decoding::FrameKind>(entry.kind);
    out.outcome = entry.outcome;
    out.record = entry.record;
    out.bytes = std::span<const std::uint8_t>(bytes_).subspan(entry.at, entry.length);
    return out;
}

std::size_t FrameList::RowOfRecord(std::size_t i) const {
    // Rows before record i's frame count fewer than i records; its own and the later ones i or
    // more, and only its own is a stored frame with exactly i.
    const auto it = std::partition_point(rows_.begin(), rows_.end(),
                                         [i](const Entry& entry) { return entry.record < i; });
    if (it == rows_.end() || it->record != i || it->outcome != decoding::FrameOutcome::Accepted) {
        return rows_.size();
    }
    return static_cast<std::size_t>(it - rows_.begin());
}

}  // namespace veltara::ui
