// A frame as a station heard it: the one event that every source of frames makes (a capture
// file, an export, a live link) and every sink of them subscribes to (the archive, sharing).
// KISS bytes stay where files and sockets are read and written; past the decoder a frame is
// this.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "decoding/kiss_type.h"

namespace veltara::decoding {

struct HeardFrame {
    // The frame without its KISS type byte (the AX.25 frame), whole.
    std::span<const std::uint8_t> bytes;
    // The reception time: the time stamp current when it was heard, as milliseconds since
    // 1970-01-01 UTC where its text says one, and the text itself ("" without a stamp).
    std::optional<std::int64_t> millisecondsUtc;
    std::string_view stampText;
    KissType type;
    // What it came from (a file's path, "live HOST:PORT"); may be empty.
    std::string_view source;
    // Where its KISS frame starts in the stream or file (counted from where reading began),
    // and the line of an export file (0 in a KISS capture).
    std::uint64_t offset = 0;
    std::uint64_t line = 0;
    // The decoder stored it as a telemetry record of the satellite.
    bool record = false;
};

using HeardFrameSink = std::function<void(const HeardFrame&)>;

}  // namespace veltara::decoding
