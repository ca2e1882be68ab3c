// The frames a decoder hears, as heard, for sharing: every data frame (telemetry or not) with
// the reception time of the time stamp before it. Time-stamp frames, frames spoilt by an
// escape, bad lines of an export and frames too long to be kept whole are not passed on.
#pragma once

#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "decoding/capture_decoder.h"

namespace veltara::share {

class SidsSender;

// ax25: the frame without its KISS command byte; millisecondsUtc: nullopt when no time stamp
// with a time came before it.
using HeardFrame =
    std::function<void(std::span<const std::uint8_t> ax25, std::optional<qint64> millisecondsUtc)>;

// hooks, which still get everything they got, with onFrame called for each frame heard.
decoding::CaptureDecoder::Hooks TapFrames(decoding::CaptureDecoder::Hooks hooks,
                                          HeardFrame onFrame);

// For a live pass: every frame heard goes to sender; one without a time stamp goes with the
// time of the system clock, which is when it was received.
decoding::CaptureDecoder::Hooks ShareLiveFrames(decoding::CaptureDecoder::Hooks hooks,
                                                SidsSender& sender);

}  // namespace veltara::share
