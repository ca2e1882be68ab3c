// The frames a decoder hears, as heard, for sharing: every data frame (telemetry or not, on
// any KISS port) with the reception time of the time stamp before it. The decoder's HeardFrame
// (decoding/heard_frame.h) is the subscription: time stamps, a modem's other commands, frames
// spoilt by an escape, bad lines of an export and frames too long to be kept whole are none.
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
using OnHeardFrame =
    std::function<void(std::span<const std::uint8_t> ax25, std::optional<qint64> millisecondsUtc)>;

// hooks, which still get everything they got, with onFrame called for each frame heard.
decoding::CaptureDecoder::Hooks TapFrames(decoding::CaptureDecoder::Hooks hooks,
                                          OnHeardFrame onFrame);

// For a live pass: every frame heard goes to sender; one without a time stamp goes with the
// time of the system clock, which is when it was received.
decoding::CaptureDecoder::Hooks ShareLiveFrames(decoding::CaptureDecoder::Hooks hooks,
                                                SidsSender& sender);

}  // namespace veltara::share
