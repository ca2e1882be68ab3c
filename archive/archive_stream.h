// The reading side as a capture: the frames of a range become the KISS stream that a logger
// would have written for them, a time-stamp frame before each frame whose time differs from
// the one before, so that the same capture decoder turns them into the same records as the
// original files.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "decoding/capture_decoder.h"

namespace veltara::archive {

class ArchiveStream {
  public:
    // Appends the time-stamp frame where needed and the frame (KISS command byte 0).
    void Append(const StoredFrame& frame, std::vector<std::uint8_t>& out);

  private:
    std::optional<std::int64_t> lastMs_;
    bool lastPrecise_ = false;
    std::string lastStampText_;
    bool first_ = true;
};

// Decodes the frames of a range, in time order, as one file of the decoder's load. `cont` is
// asked between blocks of frames; false stops the reading.
decoding::FileResult DecodeArchiveRange(Archive& archive, const Range& range,
                                        decoding::CaptureDecoder& decoder,
                                        const std::function<bool()>& cont = {});

}  // namespace veltara::archive
